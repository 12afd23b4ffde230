/*
 * Keeps the lists that tie deformers to the control points they move, and reads cached points from
 * a file. Skins, blend shapes and channels hold plain pointers in vectors and delete none of them
 * here. Clusters and channels enter through one helper that refuses null and repeats, and lookups
 * share another that answers null out of range. A cache must be opened before its range or points
 * can be read; whether it holds a reader is what marks it as open.
 */
#include "applications/aerochron/fbx/fbxdeformer.h"
#include <algorithm>
#include <cmath>
#include <fstream>

namespace orvel::fbx
{
namespace
{
template <class T> bool AddOnce(std::vector<T*>& list, T* item)
{
    if (!item || std::find(list.begin(), list.end(), item) != list.end())
        return false;
    list.push_back(item);
    return true;
}

template <class T> T* At(const std::vector<T*>& list, int index)
{
    // The sign is tested before the cast, since a negative index turned into size_t would become a
    // huge position.
    return index >= 0 && index < (int)list.size() ? list[(size_t)index] : nullptr;
}
} // namespace

// ---- Skin and clusters ----

bool Skin::AddCluster(Cluster* cluster)
{
    return AddOnce(clusters, cluster);
}

Cluster* Skin::GetCluster(int index) const
{
    return At(clusters, index);
}

void Skin::AddControlPointIndex(int index, double blendWeight)
{
    indices.push_back(index);
    blendWeights.push_back(blendWeight);
}

void Skin::SetControlPointIWCount(int count)
{
    // A negative count empties both lists instead of wrapping to a huge size. With count 3 the
    // indices become -1, -1, -1 and the weights 0, 0, 0.
    const size_t n = count > 0 ? (size_t)count : 0u;
    indices.assign(n, -1);
    blendWeights.assign(n, 0.0);
}

void Cluster::AddControlPointIndex(int index, double weight)
{
    indices.push_back(index);
    weights.push_back(weight);
}

// ---- Blend shapes ----

bool BlendShape::AddBlendShapeChannel(BlendShapeChannel* channel)
{
    if (!AddOnce(channels, channel))
        return false;
    // Reached only for a newly added channel, so a refused one keeps the back pointer it had.
    channel->blendShape = this;
    return true;
}

BlendShapeChannel* BlendShape::GetBlendShapeChannel(int index) const
{
    return At(channels, index);
}

BlendShapeChannel::BlendShapeChannel(Manager& m, const char* n) : Object(m, n)
{
    deformPercent = AddProperty("DeformPercent", PropertyType::Double);
}

bool BlendShapeChannel::AddTargetShape(Shape* shape, double fullWeight)
{
    if (!shape)
        return false;
    // Both lists grow together, so entry i of one belongs to entry i of the other. Unlike
    // channels, the same shape may be added again, for instance at another weight.
    targets.push_back(shape);
    fullWeights.push_back(fullWeight);
    return true;
}

Shape* BlendShapeChannel::GetTargetShape(int index) const
{
    return At(targets, index);
}

// ---- Vertex caches ----

VertexCacheDeformer::VertexCacheDeformer(Manager& m, const char* n) : Deformer(m, n)
{
    // SetActive and IsActive use the result of FindProperty without a null test, so they rely on
    // this property being created here under the same name.
    AddProperty("Active", PropertyType::Bool)->Set(true);
    AddProperty("Channel", PropertyType::String);
}

void VertexCacheDeformer::SetActive(bool active)
{
    FindProperty("Active")->Set(active);
}

bool VertexCacheDeformer::IsActive() const
{
    return FindProperty("Active")->GetBool();
}

Cache::~Cache() = default;

void Cache::SetCacheFileName(const char* relative, const char* absolute)
{
    relativeName = relative ? relative : "";
    absoluteName = absolute ? absolute : "";
}

void Cache::GetCacheFileName(std::string& relative, std::string& absolute) const
{
    relative = relativeName;
    absolute = absoluteName;
}

bool Cache::OpenFileForRead()
{
    // Closing first means a failed open leaves the cache closed rather than still reading the
    // previous file.
    CloseFile();
    if (format != FileFormat::MaxPointCacheV2)
        return false;
    for (const std::string* name : {&absoluteName, &relativeName})
    {
        if (name->empty())
            continue;
        // Each name gets its own reader, and the member is set only once one has opened, so a
        // failed attempt leaves no trace.
        auto r = std::make_unique<PointCache2Reader>();
        if (r->OpenFile(*name))
        {
            reader = std::move(r);
            return true;
        }
    }
    return false;
}

void Cache::CloseFile()
{
    reader.reset();
}

int Cache::GetChannelIndex(const char* channelName) const
{
    if (!IsOpen() || !channelName)
        return -1;
    return std::string(channelName) == GetName() ? 0 : -1;
}

bool Cache::GetAnimationRange(int channel, Time& start, Time& stop) const
{
    if (!IsOpen() || channel != 0)
        return false;
    const double rate = Time::GetFrameRate(TimeMode::Default);
    // Frame numbers become seconds through the default rate: at 30 frames per second, a first
    // frame of 15 starts at 0.5 s.
    start.SetSecondDouble(reader->GetFirstFrame() / rate);
    stop.SetSecondDouble(reader->GetLastFrame() / rate);
    return true;
}

bool Cache::Read(unsigned frame, double* buffer, unsigned pointCount)
{
    if (!IsOpen() || !buffer)
        return false;
    // A negative sample means that the frame has none; the test below then skips the read.
    const int sample = reader->SampleAtFrame((double)frame);
    return sample >= 0 && reader->ReadSample(sample, buffer, pointCount);
}

bool Cache::Read(int, const Time&, double*, unsigned)
{
    return false;
}
} // namespace orvel::fbx
