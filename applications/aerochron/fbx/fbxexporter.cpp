// The writer registry, the exporter and the scene writer.
#include "applications/aerochron/fbx/fbxexporter.h"
#include "applications/aerochron/fbx/fbxobject.h"
#include "applications/aerochron/fbx/fbxscene.h"
#include "platform/base/atomicfile.h"

#include <cerrno>
#include <cstring>

namespace orvel::fbx
{
namespace
{
// One row of the registry. The function pointer lets Export run a writer without knowing its
// format.
struct WriterFormat
{
    const char* description;
    bool isFbx;
    bool (*write)(const Scene& scene, std::FILE* file, std::string& error);
};

// A row's position is its format number, so reordering the rows changes what callers' numbers
// mean. GetNativeWriterFormat returns 0 and thus depends on the native writer staying first.
const WriterFormat kWriters[] = {
    {"FBX ascii (*.fbx)", true, &WriteAsciiFbx},
};
constexpr int kWriterCount = int(sizeof(kWriters) / sizeof(kWriters[0]));

bool IsWriter(int format)
{
    return format >= 0 && format < kWriterCount;
}
} // namespace

int WriterRegistry::GetWriterFormatCount()
{
    return kWriterCount;
}

int WriterRegistry::GetNativeWriterFormat()
{
    return 0;
}

bool WriterRegistry::WriterIsFBX(int format)
{
    // The range test comes first, so a number outside the table is never used to index it.
    return IsWriter(format) && kWriters[format].isFbx;
}

const char* WriterRegistry::GetWriterFormatDescription(int format)
{
    return IsWriter(format) ? kWriters[format].description : "";
}

void GetFileFormatVersion(int& major, int& minor, int& revision)
{
    major = 7;
    minor = 5;
    revision = 0;
}

Exporter::Exporter(Manager* m, const char* n) : manager(m), name(n ? n : "") {}

Exporter::~Exporter()
{
    // Opened and never exported: the empty file goes too.
    Discard();
}

void Exporter::Discard()
{
    // Does nothing without a file, which lets the destructor, Initialize and Export call it in any
    // state.
    if (!file)
        return;
    file->Abandon();
    file.reset();
}

bool Exporter::Initialize(const char* name_, int format_, IOSettings* settings_)
{
    // A second Initialize drops the file of the first one, so an exporter holds at most one
    // pending file.
    Discard();
    error.clear();
    fileName = name_ ? name_ : "";
    // The format and the name are checked before the writer is created, so a bad argument leaves
    // nothing on disk.
    if (!IsWriter(format_))
    {
        error = "Writer format " + std::to_string(format_) + " is not a registered writer";
        return false;
    }
    if (fileName.empty())
    {
        error = "No file name";
        return false;
    }
    file = std::make_unique<orvel::base::AtomicFileWriter>(fileName);
    if (!file->IsOpen())
    {
        error = "Cannot create \"" + fileName + "\": " + file->GetError();
        // Without this reset, Export would take the failed writer for an initialized one, as it
        // tests only the pointer.
        file.reset();
        return false;
    }
    // Stored only after IsWriter has accepted it and the file is open; Export relies on this when
    // it indexes the table unchecked.
    format = format_;
    settings = settings_;
    return true;
}

bool Exporter::Export(Scene* scene)
{
    if (!file)
    {
        error = "The exporter was not initialized";
        return false;
    }
    if (!scene)
    {
        error = "No scene to export";
        // A null scene also uses up the initialization: a later Export needs a new Initialize.
        Discard();
        return false;
    }
    error.clear();
    bool written = kWriters[format].write(*scene, file->GetFile(), error);
    if (!written)
        file->Fail(error);
    // Commit runs only when the writer succeeded, so a partly written scene doesn't replace an
    // older file. A failed commit turns the result to false.
    if (written && !file->Commit())
    {
        written = false;
        error = "Cannot write \"" + fileName + "\": " + file->GetError();
    }
    errno = 0;
    // Reached after success and failure alike, so each Initialize serves one Export.
    Discard();
    return written;
}

bool WriteScene(Manager* manager, Scene* scene, const char* fileName, int format, bool embedMedia)
{
    Exporter exporter(manager, "IOSRoot");
    // For the default -1, the native number 0 is set first as a fallback. The loop then stops at
    // the first FBX row whose description contains "ascii", which in the present table is row 0 as
    // well. The case of the letters matters to strstr.
    if (format < 0 || format >= WriterRegistry::GetWriterFormatCount())
    {
        format = WriterRegistry::GetNativeWriterFormat();
        for (int i = 0; i < WriterRegistry::GetWriterFormatCount(); ++i)
            if (WriterRegistry::WriterIsFBX(i) && std::strstr(WriterRegistry::GetWriterFormatDescription(i), "ascii"))
            {
                format = i;
                break;
            }
    }
    // A null manager gives null settings, and the export goes on without recording any options.
    IOSettings* settings = manager ? manager->GetIOSettings() : nullptr;
    if (settings)
    {
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Material", true);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Texture", true);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", embedMedia);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Shape", true);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Gobo", true);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Animation", true);
        settings->SetBoolProp("Export|AdvOptGrp|Fbx|Global_Settings", true);
    }
    if (!exporter.Initialize(fileName, format, settings))
    {
        std::printf("Call to FbxExporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", exporter.GetErrorString().c_str());
        return false;
    }
    // The version is printed only once the exporter is ready, so a failed initialization prints
    // just its error.
    int major = 0, minor = 0, revision = 0;
    GetFileFormatVersion(major, minor, revision);
    std::printf("FBX file format version %d.%d.%d\n\n", major, minor, revision);
    const bool exported = exporter.Export(scene);
    if (!exported)
        std::printf("Export failed: %s\n", exporter.GetErrorString().c_str());
    return exported;
}
} // namespace orvel::fbx
