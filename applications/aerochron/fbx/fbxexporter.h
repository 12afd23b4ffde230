#pragma once
// Writing scenes of the model to files: the registry of writer formats, the exporter that writes one scene
// to one file, and the scene writer that the provider's Save uses.
//
//   Exporter exporter(manager, "IOSRoot");
//   if (exporter.Initialize("clouds.fbx", format, manager->GetIOSettings()))   // opens the file
//       exporter.Export(scene);                                                 // writes it, or removes it
//
// The registry holds one writer: ASCII FBX 7.5 ("FBX ascii (*.fbx)"), which is also the native format. What
// it writes of a scene (fbxasciiwriter.cpp): the global settings (axis system, unit, time mode), the nodes
// below the root with their local and geometric transforms and shading, the meshes they carry (control
// points, polygons, UV and material elements; normals are not written), and their Lambert and Phong
// materials. Other attributes, deformers, animation, poses and textures are not written, and no medium is
// embedded: the I/O settings are recorded on the manager's settings and change nothing.
#include <cstdio>
#include <memory>
#include <string>

namespace orvel::base
{
class AtomicFileWriter;
}

namespace orvel::fbx
{
class Manager;
class Scene;
class IOSettings;

// The writer formats, numbered from 0 in registry order.
class WriterRegistry
{
public:
    static int GetWriterFormatCount();
    static int GetNativeWriterFormat();
    // False for a number outside the registry.
    static bool WriterIsFBX(int format);
    // "" for a number outside the registry.
    static const char* GetWriterFormatDescription(int format);
};

// The version of the files the writers write: 7.5.0.
void GetFileFormatVersion(int& major, int& minor, int& revision);

// Writes the scene as ASCII FBX 7.5 to an open file. False, with the reason in `error`, when a write fails.
bool WriteAsciiFbx(const Scene& scene, std::FILE* file, std::string& error);

// Writes one scene to one file, whole or not at all: Initialize creates a temporary beside the file, and
// only an export that succeeds puts it in place. An export that fails, or an exporter that is destroyed
// without exporting, removes the temporary and leaves an older file as it was.
class Exporter
{
public:
    Exporter(Manager* manager, const char* name);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    const std::string& GetName() const { return name; }
    // Prepares the file for writing in a format of the registry; the settings are kept for the export.
    // False, with the reason in GetErrorString, when the format is not one of the registry or the file
    // cannot be created.
    bool Initialize(const char* fileName, int format, IOSettings* settings);
    // Writes the scene and puts the file in place. False, with the reason, and the file as it was before
    // (none when there was none), when the exporter was not initialized, the scene is null or a write fails.
    bool Export(Scene* scene);
    // The reason of the last failure ("" when nothing failed).
    const std::string& GetErrorString() const { return error; }

private:
    void Discard();

    Manager* manager = nullptr;
    std::string name;
    std::string fileName;
    std::unique_ptr<orvel::base::AtomicFileWriter> file;
    int format = -1;
    IOSettings* settings = nullptr;
    std::string error;
};

// The scene writer: writes the scene to the file with an exporter named "IOSRoot". A format below 0 or
// beyond the registry asks for the first FBX writer whose description contains "ascii" (the native format
// when none does). The export settings go on the manager's I/O settings ("Export|AdvOptGrp|Fbx|..."; the
// embedded-media one is `embedMedia`). Prints on the C standard output the version of the file format, or
// why the exporter could not be initialized or the export failed. True when the scene was written.
bool WriteScene(Manager* manager, Scene* scene, const char* fileName, int format = -1, bool embedMedia = false);
} // namespace orvel::fbx
