#pragma once
// Reading scene files into the scene model with assimp (FBX, binary and ASCII, OBJ, and every other format
// assimp reads).
//
// assimp reads the file with the reader of its format, triangulates it (points and lines are left out), joins
// identical vertices and validates what it read; nothing else is changed (no scaling, handedness change, UV
// flip or baked transforms). What it gives becomes a new model scene:
// - Nodes: assimp's node tree below the scene's root node, names kept. The helper nodes that stand for one
//   node's pivots and offsets ("<name>_$AssimpFbx$_<part>") collapse into that node: the geometric
//   translation, rotation and scaling helpers make its geometric transform, the others fold into its local
//   transform, and the inverse geometric helpers above its children are dropped (children do not inherit the
//   geometric transform). Local and geometric transforms are kept as translation, Euler angles and scaling.
// - Meshes: the assimp meshes of one node become one model mesh. Its control points are assimp's vertices,
//   its polygons assimp's triangles; normals and the first UV set are given by control point when all of the
//   meshes have them; a material element by polygon indexes the node's materials, added in order of first use.
// - Skins: a mesh with bones gets one skin with a cluster per bone name, linked to the first node of that
//   name; the cluster's transform matrix is the mesh node's global transform, its link matrix the one the
//   bone's offset matrix implies. Link nodes without attribute become skeleton nodes.
// - Blend shapes: a mesh with morph targets gets one blend shape with a channel per target name, whose target
//   shapes are the targets of that name in order (assimp names a channel's in-between shapes after the
//   channel), at even full weights up to 100; a target without a name (glTF) is a channel of its own, "target
//   <index>". A part of the mesh without a target keeps its own vertices there. The morph channels of an
//   animation key the channels' weights ("DeformPercent", percent) on its layer: an FBX channel those of one
//   mesh of its node, another format's those of every mesh of its node; keys that reach no channel are named
//   in a warning of the scene's.
// - Materials: Phong when the file gives a specular colour or a shininess, Lambert otherwise; colours come
//   multiplied by their factors (the factors stay 1), with the shininess exponent; the file textures of the
//   emissive, ambient, diffuse and specular colours are connected to those colours, one texture object per
//   file name, named as the file names it.
// - Lights and cameras go to the first node of their name that carries nothing else. Light types: point 0,
//   directional 1, spot 2, area 3 (other kinds are left out); the colour is assimp's; a spot light's cone
//   angles in degrees.
// - Animations: one stack per animation, in order, each with one layer; a node's keys become keys of its
//   local translation, rotation and scaling curves at every time one of its channels has a key. The first
//   stack becomes the scene's current stack.
// - Global settings: the axis system and unit from the file's metadata ("UpAxis", "UpAxisSign", "FrontAxis",
//   "FrontAxisSign", "CoordAxis", "CoordAxisSign", "UnitScaleFactor"), the time mode from "FrameRate" with
//   "CustomFrameRate". A file without them, or whose numbers name no frame or no positive unit, keeps the
//   defaults: Y up, odd parity, right-handed, centimetres, 30 frames per second. Nothing is converted here.
//
// What assimp leaves out of an FBX file (poses, vertex-cache deformers, light curves) is then read from the
// file's own records and added (fbxrecordimport.h); what that reader cannot take is named in the scene's
// warnings (Scene::GetImportWarnings) and the read keeps what assimp gave.
//
// Every index and count taken from assimp is checked before use; a failed check fails the read. Every file that
// assimp opens (the file, an OBJ file's material libraries, textures it looks at) goes through a file system of
// ours: read only, regular files only, examined through the open descriptor, so that a folder, a FIFO or a
// device named by a file is refused at once instead of being waited on; each refused file is named in the
// scene's warnings. An OBJ file's material library is checked before assimp reads it: a library whose first
// statement does not begin a material ("newmtl") fails the read, because assimp's reader would write a texture
// statement there through a material that does not exist. An FBX file in which a model is its own ancestor
// fails the read before assimp sees it (its reader would follow the loop until the stack runs out), as does one
// with a model that has a property of the time type "KTime" (its converter stops the process on it).
#include <cstddef>
#include <functional>
#include <string>

namespace orvel::fbx
{
class Manager;
class Scene;

// Told how far a read has come: percent (0 to 100) and what is being done.
using ReadProgress = std::function<void(float percent, const char* status)>;

// True when assimp has a reader for the extension ("fbx", ".obj"; case does not matter).
bool HasSceneReader(const std::string& extension);

// Reads the file with the reader of its extension (files it refers to, such as an OBJ file's material
// library, are read from beside it) into a new scene "Scene" of the manager. Null, with assimp's or the
// check's message in `error`, when the file cannot be read or a material library is refused.
Scene* ReadSceneFile(Manager* manager, const std::string& path, const ReadProgress& progress, std::string& error);

// The same for bytes in memory, read as a file with the extension `format` ("": assimp recognises the format
// from the bytes). No other file is opened, so an OBJ file's material libraries are left out.
Scene* ReadSceneFromMemory(Manager* manager, const void* data, size_t size, const std::string& format,
                           const ReadProgress& progress, std::string& error);
} // namespace orvel::fbx
