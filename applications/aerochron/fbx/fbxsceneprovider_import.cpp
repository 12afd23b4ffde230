// Reading scene files into the model and preparing what was read for the scene library.
//
// A load reads the whole file into a new scene first (fbxassimpreader.h) and hands that scene to the Object
// only when the read succeeded: a file that fails leaves the Object with the scene it had. The read runs on
// the calling thread, after a first read in a child process (childread.h) has come through; assimp's progress
// is printed as it rises.
//
// The reader: the one of the format the file's extension names, when assimp has one; otherwise the file is
// read as FBX (binary or ASCII). The file must open, as a regular file and without waiting on a FIFO or a
// device, before anything else happens ("initialized": the Object's status becomes 1); the read decides the
// rest (2 loaded, or 0 with the reader's message).
//
// Preparing: every scene ends Z up with odd parity, right-handed; a scene in any unit but the centimetre ends
// in metres (a centimetre scene keeps its numbers). The reader has already triangulated every mesh and given
// each node one mesh whose polygons name their material.
#include "applications/aerochron/fbx/fbxassimpreader.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "applications/aerochron/fbx/childread.h"
#include "platform/base/fileloader.h"

#include "platform/base/atomicfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace orvel::fbx
{
namespace
{
// The extension of the file name (after the last dot of its last part), without the dot; "" for none.
std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return path.substr(dot + 1);
}

// Prints the progress of a read whenever it has risen.
class ProgressPrinter
{
public:
    void operator()(float percent, const char* status)
    {
        if (!(percent > highest))
            return;
        highest = percent;
        std::cout << "FBX Importing, progress " << percent << "% " << status << std::endl;
    }

private:
    float highest = 0.0f;
};
} // namespace

bool FbxSceneProvider::CheckSceneFile(const std::string& fileName, std::string& why)
{
    // Opened as the read will open it: a regular file, without waiting on a FIFO or a device.
    uint64_t size = 0;
    const int fd = base::OpenRegularFileForReading(fileName, UINT64_MAX, size, why);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

Scene* FbxSceneProvider::ReadScene(const std::string& fileName, const ReadProgress& progress, std::string& error)
{
    if (!sharedManager)
    {
        error = "there is no scene manager";
        return nullptr;
    }
    // A file of an extension no reader claims is given to the FBX reader, read whole first (a file too large to
    // hold is refused).
    if (HasSceneReader(ExtensionOf(fileName)))
        return ReadSceneFile(sharedManager, fileName, progress, error);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!base::FileLoader::GetFileLoader()->Load(fileName, bytes, 1ull << 30, &why))
    {
        error = "the file cannot be read: " + why;
        return nullptr;
    }
    return ReadSceneFromMemory(sharedManager, bytes.data(), bytes.size(), "fbx", progress, error);
}

FbxSceneProvider::ChildMemoryBudget& FbxSceneProvider::GetChildMemoryBudget()
{
    static ChildMemoryBudget budget;
    return budget;
}

bool FbxSceneProvider::ReadSceneInChild(const std::string& fileName, const ChildProgress& progress)
{
    const ChildMemoryBudget& budget = GetChildMemoryBudget();
    uint64_t cap = budget.cap;
    if (cap == 0)
        cap = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE) / 4 * 3;
    struct stat st;
    const uint64_t size = stat(fileName.c_str(), &st) == 0 && st.st_size > 0 ? (uint64_t)st.st_size : 0;
    const uint64_t share = size > (UINT64_MAX - budget.floor) / std::max<uint64_t>(budget.perFileByte, 1)
                               ? UINT64_MAX
                               : budget.floor + size * budget.perFileByte;
    LimitChildMemory(std::min(share, cap));
    std::string ignored;
    const ReadProgress report = [&progress](float percent, const char*) {
        if (progress)
            progress(percent);
    };
    return ReadScene(fileName, report, ignored) != nullptr;
}

bool FbxSceneProvider::BeginLoad(scene::Object* object, const std::string& fileName, bool checkFile)
{
    if (!object)
        return false;
    loadWarnings.clear();
    object->SetFileName(fileName.c_str());
    std::string why;
    if (checkFile && (!sharedManager || !CheckSceneFile(fileName, why)))
        return false;
    object->SetStatus(scene::Object::LOADING);
    return object->GetStatus() == scene::Object::LOADING;
}

bool FbxSceneProvider::ReadAndFinishLoad(scene::Object* object, const std::string& fileName)
{
    ProgressPrinter printer;
    const ReadProgress progress = [&printer](float percent, const char* status) { printer(percent, status); };
    std::string error;
    Scene* read = ReadScene(fileName, progress, error);
    return FinishLoad(object, fileName, read, error);
}

bool FbxSceneProvider::Load(scene::Object* object, const char* fileNameUtf8)
{
    const std::string fileName = fileNameUtf8 ? fileNameUtf8 : "";
    if (!BeginLoad(object, fileName, true))
        return false;
    // The file is read in a child process first: a file on which the reader stops the process (assimp's
    // own assertions abort) or never ends is refused here instead of taking the editor down.
    std::string stopped;
    if (!TryReadInChild([&] { return ReadSceneInChild(fileName, nullptr); }, stopped, kChildReadTimeLimitSeconds))
        return FinishLoad(object, fileName, nullptr, stopped);
    return ReadAndFinishLoad(object, fileName);
}

bool FbxSceneProvider::LoadReadOnce(scene::Object* object, const char* fileNameUtf8)
{
    const std::string fileName = fileNameUtf8 ? fileNameUtf8 : "";
    return BeginLoad(object, fileName, true) && ReadAndFinishLoad(object, fileName);
}

Scene* FbxSceneProvider::ReadSceneForLoad(const std::string& fileName, const ChildProgress& progress,
                                          std::string& error)
{
    const ReadProgress report = [&progress](float percent, const char*) {
        if (progress)
            progress(percent);
    };
    try
    {
        return ReadScene(fileName, report, error);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    return nullptr;
}

bool FbxSceneProvider::FinishLoadOf(scene::Object* object, const char* fileNameUtf8, Scene* read,
                                    const std::string& error)
{
    const std::string fileName = fileNameUtf8 ? fileNameUtf8 : "";
    return BeginLoad(object, fileName, false) && FinishLoad(object, fileName, read, error);
}

bool FbxSceneProvider::LoadFromMemory(scene::Object* object, const char* name, const void* data, size_t size,
                                      const char* format)
{
    if (!object)
        return false;
    const std::string fileName = name ? name : "";
    object->SetFileName(fileName.c_str());
    loadWarnings.clear();
    if (!sharedManager || (!data && size > 0))
        return false;
    object->SetStatus(scene::Object::LOADING);
    if (object->GetStatus() != scene::Object::LOADING)
        return false;
    ProgressPrinter printer;
    const ReadProgress progress = [&printer](float percent, const char* status) { printer(percent, status); };
    std::string error;
    Scene* read = ReadSceneFromMemory(sharedManager, data, size, format ? format : "", progress, error);
    return FinishLoad(object, fileName, read, error);
}

bool FbxSceneProvider::FinishLoad(scene::Object* object, const std::string& name, Scene* read, const std::string& error)
{
    loadWarnings.clear();
    if (!read)
    {
        object->SetStatus(scene::Object::NOT_LOADED);
        std::cerr << "Unable to import file " << name << "\nError reported: " << error;
        return false;
    }
    object->SetStatus(scene::Object::LOADED);
    loadWarnings = read->GetImportWarnings();
    for (const std::string& w : loadWarnings)
        std::cerr << "Warning: " << name << " was loaded without all of it: " << w << std::endl;
    scenesByObject[object] = read;
    PrepareScene(object);
    return true;
}

void FbxSceneProvider::PrepareScene(scene::Object* object)
{
    Scene* s = GetFbxScene(object);
    if (!s)
        return;
    AxisSystem(AxisSystem::ZAxis, AxisSystem::ParityOdd, AxisSystem::RightHanded).ConvertScene(s);
    if (s->GetGlobalSettings().GetSystemUnit().GetScaleFactor() != 1.0)
        SystemUnit::m.ConvertScene(s);
    std::vector<std::string> names;
    s->FillAnimStackNameArray(names);
    object->SetAnimStackNames(names);
    ReadPointCaches(object, s);
    ReadPoses(object);
    const GlobalSettings& g = s->GetGlobalSettings();
    Time frame;
    frame.SetTime(0, 0, 0, 1, 0, g.GetTimeMode(), g.GetCustomFrameRate());
    object->SetFramePeriod(frame.GetSecondDouble());
    object->IncreaseChangeCounter();
}

void FbxSceneProvider::ReadPointCaches(scene::Object* object, Scene* fbxScene)
{
    double start = 0.0, stop = 0.0;
    object->GetPointCache(start, stop);
    const double frameRate = fbxScene->GetGlobalSettings().GetFrameRate();
    for (int i = 0; i < fbxScene->GetNodeCount(); ++i)
    {
        Geometry* geometry = fbxScene->GetNode(i)->GetGeometry();
        if (!geometry)
            continue;
        auto* deformer = dynamic_cast<VertexCacheDeformer*>(geometry->GetDeformer(0, DeformerType::VertexCache));
        Cache* cache = deformer ? deformer->GetCache() : nullptr;
        if (!cache || !deformer->IsActive())
            continue;
        // The other cache format is converted to point cache 2 first; a failed conversion is ignored, so such
        // a cache does not open below.
        if (cache->GetCacheFileFormat() == Cache::FileFormat::MayaCache)
            cache->ConvertFromMCToPC2(frameRate, 0);
        if (!cache->OpenFileForRead())
        {
            deformer->SetActive(false);
            continue;
        }
        for (int c = 0; c < cache->GetChannelCount(); ++c)
        {
            Time first, last;
            if (!cache->GetAnimationRange(c, first, last))
                continue;
            if (first.GetSecondDouble() < start)
                start = first.GetSecondDouble();
            if (last.GetSecondDouble() > stop)
                stop = last.GetSecondDouble();
        }
    }
    object->SetPointCache(start, stop);
}
} // namespace orvel::fbx
