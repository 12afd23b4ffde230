#pragma once
// What assimp leaves out of an FBX file, read from the file's own records (fbxrecords.h) into the scene that
// was built from assimp's reading of the same file:
// - Poses ("Pose" objects): one pose per record, in file order, named as the file names it; a bind pose when
//   its type is "BindPose". Each entry ("PoseNode": "Node" id and a 16-number "Matrix", row after row with the
//   translation in the fourth row) goes to the scene node of that model's name; entries of nodes the scene
//   does not have are left out. The matrices are global ones.
// - Vertex-cache deformers ("Deformer" objects of class "VertexCacheDeformer") on the mesh of the model
//   their geometry belongs to, with "Active" and "Channel", and their cache ("Cache" object) with
//   "CacheFileName", "CacheAbsoluteFileName" and "CacheFileType" (1 point cache 2, 2 the per-channel cache
//   format with its description file). A relative file name is taken from the scene file's folder. When the
//   scene's mesh has other control points than the file's geometry (assimp splits and joins them), each
//   control point plays the cache point of the file's first control point at the same position.
// - Light animation: the curves of every animated property of a light ("Color" with its channels X, Y, Z,
//   "InnerAngle", ...) on the layer of the stack of the same name; a stack that assimp left out (it keeps only
//   stacks that move nodes or morph targets) is added, with one layer and the file's local time span. Keys
//   keep their times and values; a key marked constant stays constant, every other key is linear.
// - Blend-shape full weights ("FullWeights" of "BlendShapeChannel" deformers): the weights at which the
//   scene's channel of that name, on the mesh of the model the blend shape's geometry belongs to, reaches its
//   targets, when it has as many targets (assimp gives the targets but not their weights).
// Objects are found by their ids and connections ("C" records "OO" and "OP"); models by their name, as the
// first scene node of that name.
#include "applications/aerochron/fbx/fbxrecords.h"
#include <cstddef>
#include <string>
#include <vector>

namespace orvel::fbx
{
class Scene;

// Adds the records above to the scene. `folder` is the scene file's folder ("" when the bytes were not read
// from a file).
void AddRecordsAssimpLeavesOut(Scene* scene, const std::vector<Record>& top, const std::string& folder);

// The records whose arrays the additions read; the others are passed over unread.
const RecordReadOptions& RecordsAssimpLeavesOut();

// The records of a file, read for the additions before assimp reads the file (the file's bytes are then no
// longer needed).
struct LeftOutRecords
{
    // Whether the bytes are an FBX file, and whether its records were read.
    bool fbx = false;
    bool read = false;
    std::vector<Record> top;
    // What the reader left out or why it refused the file (Scene::AddImportWarning).
    std::vector<std::string> warnings;
    // What in the file assimp's reader would not come through, in words; "" for nothing: a model that is its
    // own ancestor (FindModelLoop; of an ASCII file whose records do not read, found from the words of its
    // models and connections), or a model with a property of the time type (FindModelTimeProperty; of such
    // a text, from the words of its model blocks).
    std::string readerStops;
};
LeftOutRecords ReadRecordsAssimpLeavesOut(const void* data, size_t size);

// A model that is its own ancestor through the file's connections ("C" records from a model to a model of any
// type but the property connection "OP": assimp's reader takes every other type as "OO"), described in words;
// "" when there is none. assimp's reader follows such a loop without end.
std::string FindModelLoop(const std::vector<Record>& top);

// A model whose properties hold one of the time type ("KTime"), in words; "" when there is none. assimp's
// reader stops the process on such a model (an assertion of its converter).
std::string FindModelTimeProperty(const std::vector<Record>& top);

// Adds read records as above, with their warnings.
void AddRecordsAssimpLeavesOut(Scene* scene, const LeftOutRecords& records, const std::string& folder);

// Reads the records of FBX bytes and adds them as above. Nothing of what assimp read depends on this: records
// that the reader cannot take are left out, and a file whose records it refuses adds nothing; each is named in
// a warning of the scene's (Scene::AddImportWarning). Bytes that are no FBX file add nothing and no warning.
void AddRecordsAssimpLeavesOut(Scene* scene, const void* data, size_t size, const std::string& folder);
} // namespace orvel::fbx
