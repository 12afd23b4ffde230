// The cloud keyframer's records in the binary and text sequences, and the storm's text element.
//
// Binary record, after the base keyframer's own record:
//   uint32 chunk tag 0x01039274, int32 chunk size (from the size field to the chunk's end),
//   int32 keyframe count, the keyframe records (CloudKeyframe::Save),
//   uint32 settings tag 0xF36A6AAB, grid width, grid height, 50000.0, wrap byte, a zero byte, noise
//   resolution, noise period, override-wind byte, cloud shadow range, shadow texture size, godray
//   steps, cloud shadow strength,
//   and then the extension block (kExtensionTag, int32 size from the size field to its end, int32
//   version): the settings of the text element that the fields above do not hold, per keyframe
//   its offsets, simulation value, precipitation region and masks, and the storms.
// A reader of the layout without the extension seeks past it through the chunk size; a chunk
// without it still loads (the storms then stay as they were, like a text element without storms).
//
// Every count and size is checked against the bytes that remain of its record before it is used.
// Loading goes through CloudKeyframer::PendingLoad: the whole record (binary or text) is read and
// checked into a Chunk, Prepare makes every allocation taking it needs, and only Take, which cannot
// fail, changes the keyframer.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <vector>

namespace orvel::clouds
{
namespace
{
using orvel::base::MemoryInterface;
using orvel::base::MemoryInterfaceAllocator;
using orvel::crossplatform::TextInput;
using orvel::crossplatform::TextOutput;
using orvel::sky::Input;
using orvel::sky::Output;

constexpr uint32_t kChunkTag = 0x01039274u;
constexpr uint32_t kSettingsTag = 0xF36A6AABu;
constexpr uint32_t kExtensionTag = 0x4E545845u; // "EXTN"
constexpr int32_t kExtensionVersion = 1;
constexpr float kFixedValue = 50000.0f;

// The smallest keyframe record (tag, size and every value up to the cloud width): the most
// keyframes that a number of bytes can hold.
constexpr int64_t kMinKeyframeRecordBytes = 4 + 4 + 18 * 4 + 1 + 4 + 10 * 4;
// The smallest extension entry of a keyframe (no masks), of a mask and of a storm.
constexpr int64_t kKeyframeExtensionBytes = 3 * 4 + 2 + 5 * 4 + 4;
constexpr int64_t kMaskBytes = 4 + 4 * 4;
constexpr int64_t kStormBytes = 10 * 4 + 4 + 4 + 2 * 4 + 3 * 4 + 1 + 3 * 4;

// Limits on values read from a file that size GPU work (no range is declared for them).
constexpr int kMaxShadowTextureSize = 4096;
constexpr int kMaxGodraysSteps = 1000;

enum class Kind
{
    Bool,
    Int,
    Float
};

// The keyframer settings of the text element, in its write order. `inChunk`: the binary chunk's
// fixed settings hold it; the others travel in the extension block.
struct Setting
{
    const char* name;
    Kind kind;
    bool inChunk;
};

const Setting kSettings[] = {
    {"Visible", Kind::Bool, false},
    {"RenderMode", Kind::Int, false},
    {"GridWidth", Kind::Int, true},
    {"GridHeight", Kind::Int, true},
    {"NoiseResolution", Kind::Int, true},
    {"Wrap", Kind::Bool, true},
    {"NoisePeriod", Kind::Float, true},
    {"OverrideWind", Kind::Bool, true},
    {"EdgeNoisePersistence", Kind::Float, false},
    {"EdgeNoiseOctaves", Kind::Int, false},
    {"EdgeNoiseFrequency", Kind::Int, false},
    {"EdgeNoiseTextureSize", Kind::Int, false},
    {"ExplicitOffsets", Kind::Bool, false},
    {"CloudShadowStrength", Kind::Float, true},
    {"CloudShadowRange", Kind::Float, true},
    {"ShadowTextureSize", Kind::Int, true},
    {"GodraysSteps", Kind::Int, true},
    {"DefaultNumSlices", Kind::Int, false},
    {"MaxCloudDistanceKm", Kind::Float, false},
    {"MaxPrecipitationParticles", Kind::Int, false},
    {"PrecipitationRadiusMetres", Kind::Float, false},
    {"PrecipitationThresholdKm", Kind::Float, false},
    {"RainFallSpeedMS", Kind::Float, false},
    {"SnowFallSpeedMS", Kind::Float, false},
    {"RainDropSizeMm", Kind::Float, false},
    {"SnowFlakeSizeMm", Kind::Float, false},
    {"VorticityConfinement", Kind::Float, false},
    {"Viscosity", Kind::Float, false},
};

// An int setting read from a file, kept within the limits of what it sizes.
int BoundedFileInt(const char* name, int value)
{
    if (orvel::sky::NamesEqual(name, "ShadowTextureSize"))
        return std::clamp(value, 1, kMaxShadowTextureSize);
    if (orvel::sky::NamesEqual(name, "GodraysSteps"))
        return std::clamp(value, 1, kMaxGodraysSteps);
    return value;
}

// A setting read from a record, applied once the whole record has been checked.
struct StagedSetting
{
    const char* name = nullptr;
    Kind kind = Kind::Int;
    int32_t i = 0;
    float f = 0.0f;
};

// Reads values sequentially up to `end` and never past it.
class RecordReader
{
public:
    RecordReader(Input& in, int64_t position, int64_t end) : input(in), pos(position), limit(end) {}

    int64_t Remaining() const { return limit - pos; }
    int64_t Position() const { return pos; }
    // Takes the stream's position after a nested reader has moved it.
    void Resync() { pos = input.GetReadPosition(); }

    template <typename T> bool Read(T& value)
    {
        if (Remaining() < int64_t(sizeof(T)) || !input.ReadValue(value))
            return false;
        pos += int64_t(sizeof(T));
        return true;
    }
    bool ReadBytes(unsigned char* bytes, size_t n)
    {
        if (Remaining() < int64_t(n) || !input.Read(bytes, n))
            return false;
        pos += int64_t(n);
        return true;
    }
    bool ReadSetting(StagedSetting& s)
    {
        if (s.kind == Kind::Float)
            return Read(s.f);
        if (s.kind == Kind::Bool)
        {
            uint8_t b = 0;
            if (!Read(b))
                return false;
            s.i = b != 0 ? 1 : 0;
            return true;
        }
        return Read(s.i);
    }
    bool SeekTo(int64_t target)
    {
        if (target < 0 || target > limit || !input.SeekRead(target))
            return false;
        pos = target;
        return true;
    }

private:
    Input& input;
    int64_t pos;
    int64_t limit;
};

// True when `target` lies inside the stream (at most its end); the read position returns to `back`.
bool CanReach(Input& input, int64_t target, int64_t back)
{
    const bool reachable = input.SeekRead(target);
    input.SeekRead(back);
    return reachable && input.good();
}

// Writes a size field at `sizePosition` covering up to the current end.
void PatchSize(Output& output, int64_t sizePosition)
{
    const int64_t end = output.GetWritePosition();
    if (sizePosition >= 0 && end >= sizePosition && output.SeekWrite(sizePosition))
    {
        output.WriteValue(int32_t(end - sizePosition));
        output.SeekWrite(end);
    }
}

// A base keyframer that only holds the settings of a record while it is checked.
class ScratchBaseKeyframer : public orvel::sky::BaseKeyframer
{
public:
    using BaseKeyframer::BaseKeyframer;

protected:
    orvel::sky::BaseKeyframe* CreateKeyframe() override { return NewKeyframe<CloudKeyframe>(); }
};

using Storm = CloudKeyframer::Storm;

// The values of a storm that the files carry (everything but the generator, the id and the strikes).
void CopyStormValues(Storm& to, const Storm& from)
{
    to.centreKm = from.centreKm;
    to.radiusKm = from.radiusKm;
    to.start_time = from.start_time;
    to.end_time = from.end_time;
    to.realTime = from.realTime;
    to.sheet = from.sheet;
    to.strikeFrequencyPerSecond = from.strikeFrequencyPerSecond;
    to.strikeDurationSeconds = from.strikeDurationSeconds;
    to.strikeThicknessMetres = from.strikeThicknessMetres;
    to.roughness = from.roughness;
    to.motion = from.motion;
    to.seed = from.seed;
    to.numLevels = from.numLevels;
    to.numBranches = from.numBranches;
    to.branchAngleDegrees = from.branchAngleDegrees;
    to.colour = from.colour;
    to.maxRadiance = from.maxRadiance;
    to.minPixelWidth = from.minPixelWidth;
}

// A cloud keyframer's record, read and checked.
struct Chunk
{
    explicit Chunk(MemoryInterface* memory) : base(memory), keyframes(memory), storms(memory) {}

    // The base keyframer's settings (and, while a text element is read, its keyframes).
    ScratchBaseKeyframer base;
    std::vector<CloudKeyframe, MemoryInterfaceAllocator<CloudKeyframe>> keyframes;
    // False for a text element without "keyframes": the keyframes stay.
    bool replaceKeyframes = true;
    // In the order they are applied.
    std::vector<StagedSetting> settings;
    // The storms replace the keyframer's (a binary record with its extension, a text element with
    // "storms"); otherwise they stay.
    bool replaceStorms = false;
    std::vector<Storm, MemoryInterfaceAllocator<Storm>> storms;
    // A text element's "ExplicitOffsets", which is taken before the keyframes.
    bool hasExplicitOffsets = false;
    bool explicitOffsets = false;
};

bool Fail(const char* what)
{
    ORVEL_WARN("CloudKeyframer::Load: " << what << "; the keyframer is unchanged.");
    return false;
}

bool FailText(const std::string& what)
{
    ORVEL_WARN("CloudKeyframer::LoadFromText: " << what << "; the keyframer is unchanged.");
    return false;
}

// Little-endian values taken from, or put into, a small buffer.
struct ByteCursor
{
    unsigned char* data;
    size_t at = 0;
    template <typename T> void Get(T& value)
    {
        orvel::sky::detail::CopyLittleEndian(&value, data + at, sizeof(T));
        at += sizeof(T);
    }
    template <typename T> void Put(T value)
    {
        orvel::sky::detail::CopyLittleEndian(data + at, &value, sizeof(T));
        at += sizeof(T);
    }
};

bool ReadKeyframeExtension(RecordReader& r, CloudKeyframe& k)
{
    unsigned char fixed[kKeyframeExtensionBytes];
    if (!r.ReadBytes(fixed, sizeof fixed))
        return Fail("a keyframe's extension entry is cut short");
    ByteCursor c{fixed};
    uint8_t regional = 0, lock = 0;
    int32_t maskCount = 0;
    PrecipitationRegion& region = k.precipitationRegion;
    c.Get(k.offsetx);
    c.Get(k.offsety);
    c.Get(k.simulation);
    c.Get(regional);
    c.Get(lock);
    c.Get(region.rainCentreKm.x);
    c.Get(region.rainCentreKm.y);
    c.Get(region.rainRadiusKm);
    c.Get(region.edge);
    c.Get(region.rainEffectStrength);
    c.Get(maskCount);
    region.regional = regional != 0;
    region.lockToClouds = lock != 0;
    if (maskCount < 0 || maskCount > r.Remaining() / kMaskBytes)
        return Fail("a keyframe's mask count does not fit the extension block");
    for (int32_t m = 0; m < maskCount; ++m)
    {
        unsigned char bytes[kMaskBytes];
        if (!r.ReadBytes(bytes, sizeof bytes))
            return Fail("a mask is cut short");
        ByteCursor mc{bytes};
        int32_t id = 0;
        Mask mask;
        mc.Get(id);
        mc.Get(mask.x);
        mc.Get(mask.y);
        mc.Get(mask.radius);
        mc.Get(mask.thickness);
        k.SetMask(id, mask);
    }
    return true;
}

void WriteKeyframeExtension(Output& output, const CloudKeyframe& k)
{
    const PrecipitationRegion& r = k.precipitationRegion;
    unsigned char fixed[kKeyframeExtensionBytes];
    ByteCursor c{fixed};
    c.Put(k.offsetx);
    c.Put(k.offsety);
    c.Put(k.simulation);
    c.Put(uint8_t(r.regional ? 1 : 0));
    c.Put(uint8_t(r.lockToClouds ? 1 : 0));
    c.Put(r.rainCentreKm.x);
    c.Put(r.rainCentreKm.y);
    c.Put(r.rainRadiusKm);
    c.Put(r.edge);
    c.Put(r.rainEffectStrength);
    c.Put(int32_t(k.masks.size()));
    output.Write(fixed, sizeof fixed);
    for (const auto& [id, mask] : k.masks)
    {
        unsigned char bytes[kMaskBytes];
        ByteCursor mc{bytes};
        mc.Put(int32_t(id));
        mc.Put(mask.x);
        mc.Put(mask.y);
        mc.Put(mask.radius);
        mc.Put(mask.thickness);
        output.Write(bytes, sizeof bytes);
    }
}

bool ReadStorm(RecordReader& r, Storm& s)
{
    uint8_t realTime = 0;
    const bool ok = r.Read(s.centreKm.x) && r.Read(s.centreKm.y) && r.Read(s.radiusKm) && r.Read(s.start_time) &&
                    r.Read(s.end_time) && r.Read(s.strikeDurationSeconds) && r.Read(s.strikeFrequencyPerSecond) &&
                    r.Read(s.strikeThicknessMetres) && r.Read(s.roughness) && r.Read(s.motion) && r.Read(s.seed) &&
                    r.Read(s.sheet) && r.Read(s.numLevels) && r.Read(s.numBranches) &&
                    r.Read(s.branchAngleDegrees) && r.Read(s.maxRadiance) && r.Read(s.minPixelWidth) &&
                    r.Read(realTime) && r.Read(s.colour.x) && r.Read(s.colour.y) && r.Read(s.colour.z);
    s.realTime = realTime != 0;
    return ok ? true : Fail("a storm is cut short");
}

void WriteStorm(Output& output, const Storm& s)
{
    for (float v : {s.centreKm.x, s.centreKm.y, s.radiusKm, s.start_time, s.end_time, s.strikeDurationSeconds,
                    s.strikeFrequencyPerSecond, s.strikeThicknessMetres, s.roughness, s.motion})
        output.WriteValue(v);
    output.WriteValue(int32_t(s.seed));
    output.WriteValue(s.sheet);
    output.WriteValue(int32_t(s.numLevels));
    output.WriteValue(int32_t(s.numBranches));
    output.WriteValue(s.branchAngleDegrees);
    output.WriteValue(s.maxRadiance);
    output.WriteValue(s.minPixelWidth);
    output.WriteValue(uint8_t(s.realTime ? 1 : 0));
    output.WriteValue(s.colour.x);
    output.WriteValue(s.colour.y);
    output.WriteValue(s.colour.z);
}

// The extension block; the reader stands after the settings. A block of another kind (or bytes
// too few for one) is left for the caller to skip.
bool ReadExtension(Input& input, RecordReader& chunk, Chunk& c)
{
    if (chunk.Remaining() < 12)
        return true;
    const int64_t tagPosition = chunk.Position();
    uint32_t tag = 0;
    if (!chunk.Read(tag))
        return Fail("the chunk is cut short");
    if (tag != kExtensionTag)
        return chunk.SeekTo(tagPosition) ? true : Fail("the chunk's end cannot be reached");
    const int64_t sizePosition = chunk.Position();
    int32_t size = 0;
    if (!chunk.Read(size))
        return Fail("the extension block is cut short");
    if (size < 8 || int64_t(size) > chunk.Remaining() + 4)
        return Fail("the extension block's size does not fit the chunk");
    const int64_t end = sizePosition + size;
    RecordReader r(input, chunk.Position(), end);
    int32_t version = 0;
    if (!r.Read(version) || version < 1)
        return Fail("the extension block has no valid version");

    for (const Setting& s : kSettings)
    {
        if (s.inChunk)
            continue;
        StagedSetting staged;
        staged.name = s.name;
        staged.kind = s.kind;
        if (!r.ReadSetting(staged))
            return Fail("the extension block's settings are cut short");
        c.settings.push_back(staged);
    }

    int32_t keyframeCount = 0;
    if (!r.Read(keyframeCount))
        return Fail("the extension block is cut short");
    if (keyframeCount != int32_t(c.keyframes.size()))
        return Fail("the extension block's keyframe count differs from the chunk's");
    if (keyframeCount > r.Remaining() / kKeyframeExtensionBytes)
        return Fail("the extension block is too small for its keyframes");
    for (CloudKeyframe& k : c.keyframes)
        if (!ReadKeyframeExtension(r, k))
            return false;

    int32_t stormCount = 0;
    if (!r.Read(stormCount))
        return Fail("the extension block is cut short");
    if (stormCount < 0 || stormCount > r.Remaining() / kStormBytes)
        return Fail("the storm count does not fit the extension block");
    c.storms.reserve(size_t(stormCount));
    for (int32_t i = 0; i < stormCount; ++i)
    {
        c.storms.emplace_back(nullptr);
        if (!ReadStorm(r, c.storms.back()))
            return false;
    }
    // A later version's additions are skipped.
    if (!r.SeekTo(end))
        return Fail("the extension block's end cannot be reached");
    chunk.Resync();
    c.replaceStorms = true;
    return true;
}

// Reads the whole record into `c`; false (with a warning) when it is damaged or cut short.
bool ReadChunk(Input& input, Chunk& c)
{
    const int64_t start = input.GetReadPosition();
    if (!input.good() || start < 0)
        return Fail("the stream cannot be read");

    // The base keyframer's record warns for itself; a failure leaves the stream not good or where
    // the record began.
    c.base.Load(input);
    const int64_t afterBase = input.GetReadPosition();
    if (!input.good() || afterBase <= start)
        return Fail("the keyframer settings record is damaged");

    uint32_t tag = 0;
    if (!input.ReadValue(tag))
        return Fail("the record is cut short before its chunk");
    if (tag != kChunkTag)
        return Fail("wrong chunk tag");
    const int64_t sizePosition = afterBase + 4;
    int32_t size = 0;
    if (!input.ReadValue(size))
        return Fail("the chunk is cut short");
    const int64_t end = sizePosition + int64_t(size);
    if (size < 8 || !CanReach(input, end, sizePosition + 4))
        return Fail("the chunk's size does not fit the stream");

    RecordReader r(input, sizePosition + 4, end);
    int32_t count = 0;
    if (!r.Read(count))
        return Fail("the chunk is cut short");
    if (count < 0 || count > r.Remaining() / kMinKeyframeRecordBytes)
        return Fail("the keyframe count does not fit the chunk");
    c.keyframes.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        c.keyframes.emplace_back();
        if (!c.keyframes.back().ReadRecord(input, end))
            return Fail("a keyframe record is damaged");
        r.Resync();
    }

    // A chunk that ends after its keyframes keeps the settings as they are.
    if (r.Remaining() > 0)
    {
        uint32_t settingsTag = 0;
        if (!r.Read(settingsTag))
            return Fail("the chunk is cut short in its settings");
        if (settingsTag != kSettingsTag)
            return Fail("wrong settings tag");
        int32_t gridWidth = 0, gridHeight = 0, noiseResolution = 0, shadowTextureSize = 0, godraysSteps = 0;
        float fixedValue = 0.0f, noisePeriod = 0.0f, shadowRange = 0.0f, shadowStrength = 0.0f;
        uint8_t wrap = 0, reserved = 0, overrideWind = 0;
        if (!(r.Read(gridWidth) && r.Read(gridHeight) && r.Read(fixedValue) && r.Read(wrap) && r.Read(reserved) &&
              r.Read(noiseResolution) && r.Read(noisePeriod) && r.Read(overrideWind) && r.Read(shadowRange) &&
              r.Read(shadowTextureSize) && r.Read(godraysSteps) && r.Read(shadowStrength)))
            return Fail("the chunk is cut short in its settings");
        const StagedSetting fixed[] = {
            {"GridWidth", Kind::Int, gridWidth, 0.0f},
            {"GridHeight", Kind::Int, gridHeight, 0.0f},
            {"Wrap", Kind::Bool, wrap != 0 ? 1 : 0, 0.0f},
            {"NoiseResolution", Kind::Int, noiseResolution, 0.0f},
            {"NoisePeriod", Kind::Float, 0, noisePeriod},
            {"OverrideWind", Kind::Bool, overrideWind != 0 ? 1 : 0, 0.0f},
            {"CloudShadowRange", Kind::Float, 0, shadowRange},
            {"ShadowTextureSize", Kind::Int, shadowTextureSize, 0.0f},
            {"GodraysSteps", Kind::Int, godraysSteps, 0.0f},
            {"CloudShadowStrength", Kind::Float, 0, shadowStrength},
        };
        c.settings.insert(c.settings.end(), std::begin(fixed), std::end(fixed));
        if (!ReadExtension(input, r, c))
            return false;
    }
    // Anything else before the chunk's end belongs to a later layout: skipped.
    if (!r.SeekTo(end))
        return Fail("the chunk's end cannot be reached");
    return true;
}

// A value of a text element by name, when it reads as a number (a name holding text or an element
// is passed over): a read with two different defaults gives the same bits only from the file.
bool ReadTextFloat(TextInput& input, const char* name, float& value)
{
    const float a = input.GetFloat(name, 0.0f), b = input.GetFloat(name, 1.0f);
    if (std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b))
        return false;
    value = a;
    return true;
}

bool ReadTextInt(TextInput& input, const char* name, int32_t& value)
{
    const int a = input.GetInt(name, 0), b = input.GetInt(name, 1);
    if (a != b)
        return false;
    value = a;
    return true;
}

// Reads a keyframer's text element into `c` (the settings start from `k`'s); false (with a warning)
// when it exceeds a bound or its memory cannot be had.
bool ReadTextChunk(const CloudKeyframer& k, TextInput& input, Chunk& c)
{
    const size_t storms = input.HasArray("storms") ? input.GetArray("storms").size() : 0;
    if (storms > size_t(CloudKeyframer::kMaxStorms))
        return FailText(std::to_string(storms) + " storms is more than a keyframer holds (" +
                        std::to_string(CloudKeyframer::kMaxStorms) + ")");
    const std::vector<TextInput*> keyframes = input.GetArray("keyframes");
    if (keyframes.size() > size_t(CloudKeyframer::kMaxKeyframes))
        return FailText(std::to_string(keyframes.size()) + " keyframes is more than a keyframer holds (" +
                        std::to_string(CloudKeyframer::kMaxKeyframes) + ")");
    for (TextInput* e : keyframes)
    {
        const size_t masks = e->GetArray("masks").size();
        if (masks > size_t(CloudKeyframe::kMaxMasks))
            return FailText(std::to_string(masks) + " masks in a keyframe is more than a keyframe holds (" +
                            std::to_string(CloudKeyframe::kMaxMasks) + ")");
    }
    // Whether the stored offsets are the user's decides what sorting the keyframes does to them
    // (it integrates the wind unless they are explicit), so it is taken before the keyframes.
    if (input.HasValue("ExplicitOffsets"))
    {
        c.hasExplicitOffsets = true;
        c.explicitOffsets = input.GetInt("ExplicitOffsets", k.GetExplicitOffsets() ? 1 : 0) != 0;
    }
    // The base keyframer's settings and the keyframes (it warns for itself).
    static_cast<orvel::sky::BaseKeyframer&>(c.base) = k;
    if (!c.base.ReadText(input))
        return false;
    c.replaceKeyframes = input.HasArray("keyframes");
    const int n = c.base.GetNumKeyframes();
    c.keyframes.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        c.keyframes.push_back(std::move(*static_cast<CloudKeyframe*>(c.base.GetKeyframe(i))));
    c.base.ClearKeyframes();
    // The settings by name, in file order; the base keyframer's own names belong to its element.
    for (int i = 0; const char* name = input.GetValueName(i); ++i)
    {
        StagedSetting staged;
        staged.name = name;
        if (k.HasFloat(name) && ReadTextFloat(input, name, staged.f))
        {
            staged.kind = Kind::Float;
            c.settings.push_back(staged);
        }
        if (k.HasInt(name) && !k.BaseKeyframer::HasInt(name) && ReadTextInt(input, name, staged.i))
        {
            staged.kind = Kind::Int;
            c.settings.push_back(staged);
        }
    }
    // The storms, in file order, each from the values a storm added by AddStorm(0, 1, (0, 0), 1)
    // starts from.
    if (input.HasArray("storms"))
    {
        c.replaceStorms = true;
        for (TextInput* e : input.GetArray("storms"))
        {
            Storm& s = c.storms.emplace_back(nullptr);
            s.start_time = 0.0f;
            s.end_time = 1.0f;
            s.centreKm = vec2(0.0f, 0.0f);
            s.radiusKm = 1.0f;
            s.LoadFromText(*e);
        }
    }
    return true;
}

// A memory interface that gives nothing.
class NoMemory final : public MemoryInterface
{
public:
    void* AllocateTracked(size_t, size_t, const char*) override { return nullptr; }
    void Deallocate(void*) override {}
};

// A cloud node without noise that takes the grid settings of another, on which the settings a load
// will make are tried out first, to learn which noise table they will ask the real node for.
class GridProbe final : public FastCloudNode
{
public:
    explicit GridProbe(const CellularCloudGrid& grid) : FastCloudNode(&noMemory)
    {
        static_cast<CellularCloudGrid&>(*this) = grid;
        SetNoise(nullptr); // the copy pointed at the other node's noise
    }
    // The noise resolution at the last noise change, -1 before one.
    int lastNoiseChange = -1;

protected:
    void ChangedNoise() override
    {
        FastCloudNode::ChangedNoise();
        lastNoiseChange = GetNoiseResolution();
    }

private:
    static inline NoMemory noMemory;
};

void WriteSetting(Output& output, const CloudKeyframer& k, const Setting& s)
{
    switch (s.kind)
    {
    case Kind::Bool:
        output.WriteValue(uint8_t(k.GetInt(s.name) != 0 ? 1 : 0));
        break;
    case Kind::Int:
        output.WriteValue(int32_t(k.GetInt(s.name)));
        break;
    case Kind::Float:
        output.WriteValue(k.GetFloat(s.name));
        break;
    }
}
} // namespace

// Everything here needs the keyframer's protected members.
struct CloudKeyframer::FileRecords
{
    // A new storm in the keyframer's memory with an id from the shared keyframe series; null when
    // there is no memory for it.
    static Storm* NewStorm(CloudKeyframer& k)
    {
        Storm* s = new (k.GetMemoryInterface()) Storm(k.randomNumberGenerator);
        if (s)
            s->uniqueId = orvel::sky::BaseKeyframe::last_unique_id++;
        return s;
    }

    static void ApplySetting(CloudKeyframer& k, const StagedSetting& s)
    {
        if (s.kind == Kind::Float)
            k.SetFloat(s.name, s.f);
        else
            k.SetInt(s.name, BoundedFileInt(s.name, s.i));
    }

    // The keyframes' checksums and the first keyframe applied, after a load.
    static void AfterKeyframesLoaded(CloudKeyframer& k, int count)
    {
        k.CalcOffsets();
        const unsigned global = k.GetGlobalChecksum();
        for (int i = 0; i < count && i < k.GetNumKeyframes(); ++i)
        {
            CloudKeyframe* keyframe = k.ModifiableKeyframe(i);
            keyframe->checksum = keyframe->GetPropertiesChecksum() + global;
            if (i == 0)
                k.ApplyCloudKeyframe(keyframe);
        }
    }

    static void RestartSlots(CloudKeyframer& k)
    {
        for (KeyframeInUse& u : k.keyframesInUse)
            u.Restart();
    }

    // The noise resolution that taking the record will ask the cloud node's noise for last (-1 for
    // none): its grid settings and the octaves of the keyframe it applies, tried on a stand-in.
    static int NoiseChangeOfTaking(const CloudKeyframer& k, const Chunk& c, bool makeNew)
    {
        GridProbe probe(k.cloudNode);
        if (makeNew)
        {
            k.ApplyNewGrid(probe);
            return probe.lastNoiseChange;
        }
        for (const StagedSetting& s : c.settings)
            if (s.kind != Kind::Float)
                SetGridInt(probe, s.name, BoundedFileInt(s.name, s.i));
        const CloudKeyframe* first = c.replaceKeyframes ? (c.keyframes.empty() ? nullptr : &c.keyframes.front())
                                                        : k.ListKeyframe(0);
        if (first)
            probe.SetNoiseOctaves(first->octaves);
        return probe.lastNoiseChange;
    }

    // The keyframe list made by Prepare, with the record's values, in place of the keyframer's (whose
    // keyframes are destroyed and whose emptied list goes to `list`).
    template <typename List> static void TakeKeyframes(CloudKeyframer& k, Chunk& c, List& list)
    {
        k.DestroyKeyframes();
        for (size_t i = 0; i < list.size(); ++i)
            *static_cast<CloudKeyframe*>(list[i]) = std::move(c.keyframes[i]); // each keeps its own id
        k.keyframes.swap(list);
        k.keyframesSorted = std::is_sorted(k.keyframes.begin(), k.keyframes.end(),
                                           [](const orvel::sky::BaseKeyframe* a, const orvel::sky::BaseKeyframe* b)
                                           { return a->time < b->time; });
    }

    // The storms made by Prepare, with the record's values, in place of the keyframer's (which go to
    // `storms`, to be freed with the pending load).
    static void TakeStorms(CloudKeyframer& k, const Chunk& c, std::vector<Storm*>& storms)
    {
        for (size_t i = 0; i < storms.size(); ++i)
            CopyStormValues(*storms[i], c.storms[i]);
        k.storms.swap(storms);
    }

    template <typename List>
    static void TakeBinary(CloudKeyframer& k, Chunk& c, List& list, std::vector<Storm*>& storms)
    {
        if (k.GetRecalculationMode() == kRecalculate)
            RestartSlots(k);
        k.BaseKeyframer::operator=(c.base);
        TakeKeyframes(k, c, list);
        for (const StagedSetting& s : c.settings)
            ApplySetting(k, s);
        if (c.replaceStorms)
            TakeStorms(k, c, storms);
        AfterKeyframesLoaded(k, k.GetNumKeyframes());
    }

    template <typename List>
    static void TakeText(CloudKeyframer& k, Chunk& c, List& list, std::vector<Storm*>& storms)
    {
        if (c.hasExplicitOffsets)
            k.SetExplicitOffsets(c.explicitOffsets);
        k.BaseKeyframer::operator=(c.base);
        if (c.replaceKeyframes)
        {
            TakeKeyframes(k, c, list);
            k.SortKeyframes();
        }
        for (const StagedSetting& s : c.settings)
            ApplySetting(k, s);
        AfterKeyframesLoaded(k, k.GetNumKeyframes());
        if (c.replaceStorms)
            TakeStorms(k, c, storms);
        if (k.GetRecalculationMode() == kRecalculate)
        {
            k.SetRecalculate();
            RestartSlots(k);
        }
    }

    static void Write(const CloudKeyframer& k, Output& output)
    {
        k.BaseKeyframer::Save(output);
        output.WriteValue(kChunkTag);
        const int64_t chunkSize = output.GetWritePosition();
        output.WriteValue(int32_t(0));
        const int n = k.GetNumKeyframes();
        output.WriteValue(int32_t(n));
        for (int i = 0; i < n; ++i)
            k.KeyframeOrEmpty(i)->Save(output);

        output.WriteValue(kSettingsTag);
        output.WriteValue(int32_t(k.cloudNode.GetGridWidth()));
        output.WriteValue(int32_t(k.cloudNode.GetGridHeight()));
        output.WriteValue(kFixedValue);
        output.WriteValue(uint8_t(k.cloudNode.GetWrap() ? 1 : 0));
        output.WriteValue(uint8_t(0));
        output.WriteValue(int32_t(k.cloudNode.GetNoiseResolution()));
        output.WriteValue(k.cloudNode.GetNoisePeriod());
        output.WriteValue(uint8_t(k.OverrideWind ? 1 : 0));
        output.WriteValue(k.CloudShadowRange);
        output.WriteValue(int32_t(k.ShadowTextureSize));
        output.WriteValue(int32_t(k.GodraysSteps));
        output.WriteValue(k.CloudShadowStrength);

        output.WriteValue(kExtensionTag);
        const int64_t extensionSize = output.GetWritePosition();
        output.WriteValue(int32_t(0));
        output.WriteValue(kExtensionVersion);
        for (const Setting& s : kSettings)
            if (!s.inChunk)
                WriteSetting(output, k, s);
        output.WriteValue(int32_t(n));
        for (int i = 0; i < n; ++i)
            WriteKeyframeExtension(output, *k.KeyframeOrEmpty(i));
        output.WriteValue(int32_t(k.storms.size()));
        for (const Storm* s : k.storms)
            WriteStorm(output, *s);
        PatchSize(output, extensionSize);
        PatchSize(output, chunkSize);
    }

    static void WriteText(const CloudKeyframer& k, TextOutput& output, bool withKeyframes)
    {
        k.BaseKeyframer::SaveToText(output, withKeyframes);
        std::vector<TextOutput*> elements = output.CreateArray("storms", int(k.storms.size()));
        for (size_t i = 0; i < elements.size() && i < k.storms.size(); ++i)
            k.storms[i]->SaveToText(*elements[i]);
        for (const Setting& s : kSettings)
        {
            switch (s.kind)
            {
            case Kind::Bool:
                output.SetBool(s.name, k.GetInt(s.name) != 0);
                break;
            case Kind::Int:
                output.SetInt(s.name, k.GetInt(s.name));
                break;
            case Kind::Float:
                output.SetFloat(s.name, k.GetFloat(s.name));
                break;
            }
        }
    }
};

// ---- Binary ----

void CloudKeyframer::Save(Output& output) const
{
    FileRecords::Write(*this, output);
}

void CloudKeyframer::Load(Input& input)
{
    PendingLoad load(this, nullptr);
    if (load.ReadBinary(input) && load.Prepare())
        load.Take();
}

// ---- Loading aside ----

struct CloudKeyframer::PendingLoad::Record
{
    enum class Source
    {
        Nothing,
        Binary,
        Text,
        New
    };

    Record(CloudKeyframer* k, MemoryInterface* memory) : target(k), chunk(memory), keyframes(memory) {}

    CloudKeyframer* target;
    Chunk chunk;
    Source source = Source::Nothing;
    // Made by Prepare, exchanged with the keyframer's by Take (after which they hold what it
    // replaced), freed with the record.
    bool prepared = false;
    std::vector<orvel::sky::BaseKeyframe*, MemoryInterfaceAllocator<orvel::sky::BaseKeyframe*>> keyframes;
    std::vector<Storm*> storms;

    void Release()
    {
        if (!target)
            return;
        for (orvel::sky::BaseKeyframe* k : keyframes)
            DeleteThroughInterface(static_cast<CloudKeyframe*>(k), target->GetMemoryInterface());
        for (Storm* s : storms)
            DeleteThroughInterface(s, target->GetMemoryInterface());
        keyframes.clear();
        storms.clear();
        target->cloudNode.ReleaseReservedNoiseTable();
        prepared = false;
    }
};

CloudKeyframer::PendingLoad::PendingLoad(CloudKeyframer* target, MemoryInterface* memory)
{
    try
    {
        record = new Record(target, target ? target->GetMemoryInterface() : memory);
    }
    catch (const std::exception&)
    {
        record = nullptr;
    }
}

CloudKeyframer::PendingLoad::~PendingLoad()
{
    if (!record)
        return;
    record->Release();
    delete record;
}

bool CloudKeyframer::PendingLoad::ReadBinary(Input& input)
{
    if (!record)
        return Fail("out of memory before reading the record");
    try
    {
        Chunk& c = record->chunk;
        // The base keyframer's reader keeps the current value of a setting it finds invalid: it
        // starts from the keyframer's settings, as when it reads straight into the keyframer.
        if (record->target)
            static_cast<orvel::sky::BaseKeyframer&>(c.base) = *record->target;
        if (!ReadChunk(input, c))
            return false;
        record->source = Record::Source::Binary;
        return true;
    }
    catch (const std::exception&)
    {
        return Fail("out of memory while reading the record");
    }
}

bool CloudKeyframer::PendingLoad::ReadText(TextInput& element)
{
    if (!record || !record->target)
        return FailText("out of memory before reading the element");
    try
    {
        if (!ReadTextChunk(*record->target, element, record->chunk))
            return false;
        record->source = Record::Source::Text;
        return true;
    }
    catch (const std::exception&)
    {
        return FailText("out of memory while reading the element");
    }
}

void CloudKeyframer::PendingLoad::ReadNew()
{
    if (record)
        record->source = Record::Source::New;
}

bool CloudKeyframer::PendingLoad::Prepare()
{
    if (!record)
        return false;
    Record& r = *record;
    if (!r.target || r.source == Record::Source::Nothing || r.prepared)
        return true;
    CloudKeyframer& k = *r.target;
    const Chunk& c = r.chunk;
    try
    {
        if (r.source != Record::Source::New)
        {
            if (c.replaceKeyframes)
            {
                r.keyframes.reserve(c.keyframes.size());
                for (size_t i = 0; i < c.keyframes.size(); ++i)
                {
                    CloudKeyframe* keyframe = k.NewKeyframe<CloudKeyframe>();
                    if (!keyframe)
                        throw std::bad_alloc();
                    r.keyframes.push_back(keyframe);
                }
            }
            if (c.replaceStorms)
            {
                r.storms.reserve(c.storms.size());
                for (size_t i = 0; i < c.storms.size(); ++i)
                {
                    Storm* s = FileRecords::NewStorm(k);
                    if (!s)
                        throw std::bad_alloc();
                    r.storms.push_back(s);
                }
            }
        }
        const int noise = FileRecords::NoiseChangeOfTaking(k, c, r.source == Record::Source::New);
        if (noise >= 0 && !k.cloudNode.ReserveNoiseTable(noise))
            throw std::bad_alloc();
    }
    catch (const std::exception&)
    {
        r.Release();
        ORVEL_WARN("CloudKeyframer: out of memory while making room for the loaded record; the keyframer is "
                   "unchanged.");
        return false;
    }
    r.prepared = true;
    return true;
}

void CloudKeyframer::PendingLoad::Take() noexcept
{
    if (!record || !record->target || !record->prepared)
        return;
    Record& r = *record;
    CloudKeyframer& k = *r.target;
    switch (r.source)
    {
    case Record::Source::Binary:
        FileRecords::TakeBinary(k, r.chunk, r.keyframes, r.storms);
        break;
    case Record::Source::Text:
        FileRecords::TakeText(k, r.chunk, r.keyframes, r.storms);
        break;
    case Record::Source::New:
        k.New();
        break;
    case Record::Source::Nothing:
        break;
    }
    r.source = Record::Source::Nothing;
    r.Release();
}

// ---- Text ----

void CloudKeyframer::SaveToText(TextOutput& output, bool withKeyframes) const
{
    FileRecords::WriteText(*this, output, withKeyframes);
}

void CloudKeyframer::LoadFromText(TextInput& input)
{
    PendingLoad load(this, nullptr);
    if (load.ReadText(input) && load.Prepare())
        load.Take();
}

// ---- Storm ----

void CloudKeyframer::Storm::SaveToText(TextOutput& output) const
{
    output.SetVec2("centreKm", centreKm);
    output.SetFloat("radiusKm", radiusKm);
    output.SetFloat("start_time", start_time);
    output.SetFloat("end_time", end_time);
    output.SetFloat("strikeDurationSeconds", strikeDurationSeconds);
    output.SetFloat("strikeFrequencyPerSecond", strikeFrequencyPerSecond);
    output.SetFloat("strikeThicknessMetres", strikeThicknessMetres);
    output.SetFloat("roughness", roughness);
    output.SetFloat("motion", motion);
    output.SetInt("seed", seed);
    output.SetFloat("sheet", sheet);
    output.SetInt("numLevels", numLevels);
    output.SetInt("numBranches", numBranches);
    output.SetFloat("branchAngleDegrees", branchAngleDegrees);
    output.SetFloat("maxRadiance", maxRadiance);
    output.SetFloat("minPixelWidth", minPixelWidth);
    output.SetBool("realTime", realTime);
    output.SetFloat("colour.x", colour.x);
    output.SetFloat("colour.y", colour.y);
    output.SetFloat("colour.z", colour.z);
}

void CloudKeyframer::Storm::LoadFromText(TextInput& input)
{
    centreKm = input.GetVec2("centreKm", centreKm);
    centreKm = input.GetVec2("centre", centreKm);
    for (int i = 0; const char* name = input.GetValueName(i); ++i)
    {
        if (HasFloat(name))
            SetFloat(name, input.GetFloat(name, GetFloat(name)));
        if (HasInt(name))
            SetInt(name, input.GetInt(name, GetInt(name)));
    }
}
} // namespace orvel::clouds
