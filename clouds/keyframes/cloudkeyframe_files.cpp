// The cloud keyframe's binary record and text element.
#include "clouds/keyframes/cloudkeyframe.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel::clouds
{
namespace
{
constexpr uint32_t kKeyframeTag = 0x10239413u;

// One 4-byte value of the binary record: a float or an int member of the keyframe.
struct Field
{
    float CloudKeyframe::*f = nullptr;
    int CloudKeyframe::*i = nullptr;
};

Field F(float CloudKeyframe::*member)
{
    return Field{member, nullptr};
}

// The values before the extra-data flag, in record order.
const Field kLeadingFields[] = {
    F(&CloudKeyframe::time),          F(&CloudKeyframe::cloudiness),        F(&CloudKeyframe::windSpeed),
    F(&CloudKeyframe::windDirection), F(&CloudKeyframe::cloudBase),         F(&CloudKeyframe::cloudHeight),
    F(&CloudKeyframe::directLight),   F(&CloudKeyframe::indirectLight),     F(&CloudKeyframe::ambientLight),
    F(&CloudKeyframe::precipitation), F(&CloudKeyframe::fractalAmplitude),  F(&CloudKeyframe::fractalWavelength),
    F(&CloudKeyframe::edgeSharpness), Field{nullptr, &CloudKeyframe::octaves}, F(&CloudKeyframe::persistence),
    F(&CloudKeyframe::extinction),    F(&CloudKeyframe::rainToSnow),        F(&CloudKeyframe::diffusivity),
};

// The values after the reserved word, up to the cloud width: every record holds them.
const Field kTrailingFields[] = {
    F(&CloudKeyframe::churn),
    F(&CloudKeyframe::lightAsymmetry),
    F(&CloudKeyframe::godrayStrength),
    F(&CloudKeyframe::baseNoiseFactor),
    F(&CloudKeyframe::distributionBaseLayer),
    F(&CloudKeyframe::distributionTransition),
    F(&CloudKeyframe::upperDensity),
    F(&CloudKeyframe::precipitationWindEffect),
    F(&CloudKeyframe::precipitationWaver),
    F(&CloudKeyframe::cloudWidth),
};

// The values a record may end before; each one it holds is read.
const Field kOptionalFields[] = {
    F(&CloudKeyframe::WorleyNoise),
    F(&CloudKeyframe::WorleyScale),
    F(&CloudKeyframe::EdgeWorleyNoise),
    F(&CloudKeyframe::EdgeWorleyScale),
};

constexpr int kLeadingCount = int(std::size(kLeadingFields));
constexpr int kTrailingCount = int(std::size(kTrailingFields));
constexpr int kOptionalCount = int(std::size(kOptionalFields));

void StoreField(CloudKeyframe& k, const Field& field, uint32_t bits)
{
    if (field.f)
        k.*field.f = std::bit_cast<float>(bits);
    else
        k.*field.i = std::bit_cast<int32_t>(bits);
}

uint32_t FieldBits(const CloudKeyframe& k, const Field& field)
{
    return field.f ? std::bit_cast<uint32_t>(k.*field.f) : std::bit_cast<uint32_t>(int32_t(k.*field.i));
}

// The largest record body read with one call; a longer one (long extra data) is read value by value.
constexpr int64_t kBufferedBody = 1024;
// Bytes of a record as written: tag, size, the values before the flag, the flag, the reserved
// word, the values after it and the Worley values.
constexpr size_t kWrittenRecordBytes = 4 + 4 + 4 * (kLeadingCount + 1 + kTrailingCount + kOptionalCount) + 1;

// Little-endian values appended to a fixed buffer.
struct ByteWriter
{
    unsigned char* data;
    size_t used = 0;
    template <typename T> void Put(T value)
    {
        orvel::sky::detail::CopyLittleEndian(data + used, &value, sizeof(T));
        used += sizeof(T);
    }
};

// Reads values sequentially from a record body held in memory, never past its end.
class MemoryReader
{
public:
    MemoryReader(const unsigned char* bytes, int64_t size) : data(bytes), limit(size) {}
    int64_t Remaining() const { return limit - pos; }
    bool AtEnd() const { return pos == limit; }
    template <typename T> bool Read(T& value)
    {
        if (Remaining() < int64_t(sizeof(T)))
            return false;
        orvel::sky::detail::CopyLittleEndian(&value, data + pos, sizeof(T));
        pos += int64_t(sizeof(T));
        return true;
    }
    bool Skip(int64_t n)
    {
        if (n < 0 || n > Remaining())
            return false;
        pos += n;
        return true;
    }

private:
    const unsigned char* data;
    int64_t pos = 0;
    int64_t limit;
};

// The same over the stream, for bodies too long to buffer.
class StreamReader
{
public:
    StreamReader(orvel::sky::Input& in, int64_t position, int64_t end) : input(in), pos(position), limit(end) {}
    int64_t Remaining() const { return limit - pos; }
    template <typename T> bool Read(T& value)
    {
        if (Remaining() < int64_t(sizeof(T)) || !input.ReadValue(value))
            return false;
        pos += int64_t(sizeof(T));
        return true;
    }
    bool Skip(int64_t n)
    {
        if (n < 0 || n > Remaining() || !input.SeekRead(pos + n))
            return false;
        pos += n;
        return true;
    }

private:
    orvel::sky::Input& input;
    int64_t pos;
    int64_t limit;
};

// The values of a record body (after the size field) in their raw 32-bit patterns.
struct RecordValues
{
    uint32_t leading[kLeadingCount];
    uint32_t trailing[kTrailingCount];
    uint32_t optional[kOptionalCount];
    int optionalRead = 0;
};

// False when the body is too short for the values up to the cloud width or its extra data do
// not fit it.
template <typename Reader> bool ParseBody(Reader& r, RecordValues& v)
{
    for (uint32_t& word : v.leading)
        if (!r.Read(word))
            return false;
    uint8_t extraFlag = 0;
    if (!r.Read(extraFlag))
        return false;
    if (extraFlag != 0)
    {
        // Extra data are not used: their length is checked against the record and they are skipped.
        int32_t length = 0;
        if (!r.Read(length) || !r.Skip(length))
            return false;
    }
    uint32_t reserved = 0;
    if (!r.Read(reserved))
        return false;
    for (uint32_t& word : v.trailing)
        if (!r.Read(word))
            return false;
    while (v.optionalRead < kOptionalCount && r.Read(v.optional[v.optionalRead]))
        ++v.optionalRead;
    return true;
}

// The names the text element is written with that the keyframe's named-value tables do not hold
// (in any case): asking the tables for them has no effect. Found by asking a keyframe once.
const std::unordered_set<std::string_view>& WrittenNamesOutsideTheTables()
{
    static const std::unordered_set<std::string_view> names = []
    {
        static const char* const written[] = {
            "wind_speed", "wind_direction", "cloud_base_km", "cloud_height_km", "cloud_width_km",
            "direct_light", "indirect_light", "ambient_light", "fractal_amplitude", "fractal_wavelength",
            "rain_to_snow", "precipitation_wind_effect", "precipitation_waver", "light_asymmetry",
            "precipitationRegion.regional", "precipitationRegion.lockToClouds",
            "precipitationRegion.rainCentreXKm", "precipitationRegion.rainCentreYKm",
            "precipitationRegion.rainRadiusKm", "precipitationRegion.edge", "precipitationRegion.rainEffectStrength"};
        std::unordered_set<std::string_view> result;
        const CloudKeyframe probe;
        for (const char* name : written)
            if (!probe.HasFloat(name) && !probe.HasInt(name))
                result.insert(name);
        return result;
    }();
    return names;
}

// Names of the keyframe's float table, spelled as written, that store the value unconverted in
// one field, with that field. Each is checked once against the table itself (set by name, read
// back by name and from the field), so a name the table treats otherwise is left to the table.
const std::unordered_map<std::string_view, float CloudKeyframe::*>& PlainTableNames()
{
    static const std::unordered_map<std::string_view, float CloudKeyframe::*> names = []
    {
        struct Candidate
        {
            const char* name;
            float CloudKeyframe::*field;
        };
        static const Candidate candidates[] = {
            {"time", &CloudKeyframe::time},
            {"cloudiness", &CloudKeyframe::cloudiness},
            {"distributionBaseLayer", &CloudKeyframe::distributionBaseLayer},
            {"distributionTransition", &CloudKeyframe::distributionTransition},
            {"upperDensity", &CloudKeyframe::upperDensity},
            {"precipitation", &CloudKeyframe::precipitation},
            {"edgeSharpness", &CloudKeyframe::edgeSharpness},
            {"persistence", &CloudKeyframe::persistence},
            {"extinction", &CloudKeyframe::extinction},
            {"diffusivity", &CloudKeyframe::diffusivity},
            {"godrayStrength", &CloudKeyframe::godrayStrength},
            {"baseNoiseFactor", &CloudKeyframe::baseNoiseFactor},
            {"churn", &CloudKeyframe::churn},
            {"offsetx", &CloudKeyframe::offsetx},
            {"offsety", &CloudKeyframe::offsety},
            {"simulation", &CloudKeyframe::simulation},
            {"WorleyNoise", &CloudKeyframe::WorleyNoise},
            {"WorleyScale", &CloudKeyframe::WorleyScale},
            {"EdgeWorleyNoise", &CloudKeyframe::EdgeWorleyNoise},
            {"EdgeWorleyScale", &CloudKeyframe::EdgeWorleyScale},
        };
        std::unordered_map<std::string_view, float CloudKeyframe::*> result;
        for (const Candidate& c : candidates)
        {
            CloudKeyframe probe;
            probe.*c.field = 1.0f;
            probe.SetFloat(c.name, 2.5f);
            if (probe.HasFloat(c.name) && !probe.HasInt(c.name) && probe.*c.field == 2.5f &&
                probe.GetFloat(c.name) == 2.5f)
                result.emplace(c.name, c.field);
        }
        return result;
    }();
    return names;
}

// True when `target` lies inside the stream (at most its end); the read position returns to `back`.
bool CanReach(orvel::sky::Input& input, int64_t target, int64_t back)
{
    const bool reachable = input.SeekRead(target);
    input.SeekRead(back);
    return reachable && input.good();
}
} // namespace

// ---- Binary record ----

void CloudKeyframe::Save(orvel::sky::Output& output) const
{
    // The whole record goes out in one write; its size is known before it is written.
    unsigned char bytes[kWrittenRecordBytes];
    ByteWriter w{bytes};
    w.Put(kKeyframeTag);
    w.Put(int32_t(kWrittenRecordBytes - 4));
    for (const Field& field : kLeadingFields)
        w.Put(FieldBits(*this, field));
    w.Put(uint8_t(0)); // no extra data
    w.Put(0.0f);       // reserved
    for (const Field& field : kTrailingFields)
        w.Put(FieldBits(*this, field));
    for (const Field& field : kOptionalFields)
        w.Put(FieldBits(*this, field));
    output.Write(bytes, w.used);
}

void CloudKeyframe::Load(orvel::sky::Input& input, orvel::base::MemoryInterface*)
{
    ReadRecord(input, -1);
}

bool CloudKeyframe::ReadRecord(orvel::sky::Input& input, int64_t limit)
{
    const int64_t start = input.GetReadPosition();
    if (!input.good() || start < 0)
    {
        ORVEL_WARN("CloudKeyframe: the keyframe record cannot be read from this stream.");
        return false;
    }
    uint32_t tag = 0;
    if ((limit >= 0 && limit - start < 8) || !input.ReadValue(tag))
    {
        ORVEL_WARN("CloudKeyframe: the keyframe record is cut short.");
        return false;
    }
    if (tag != kKeyframeTag)
    {
        ORVEL_WARN("CloudKeyframe: wrong keyframe record tag 0x" << std::hex << tag << std::dec << ".");
        return false;
    }
    const int64_t sizePosition = start + 4;
    int32_t size = 0;
    if (!input.ReadValue(size))
    {
        ORVEL_WARN("CloudKeyframe: the keyframe record is cut short.");
        return false;
    }
    const int64_t end = sizePosition + int64_t(size);
    if (size < 4 || (limit >= 0 && end > limit) || (limit < 0 && !CanReach(input, end, sizePosition + 4)))
    {
        ORVEL_WARN("CloudKeyframe: the keyframe record's size " << size << " does not fit the data around it.");
        return false;
    }

    RecordValues values;
    bool ok;
    const int64_t bodySize = end - (sizePosition + 4);
    if (bodySize <= kBufferedBody)
    {
        unsigned char body[kBufferedBody];
        ok = input.Read(body, size_t(bodySize));
        MemoryReader reader(body, bodySize);
        ok = ok && ParseBody(reader, values);
    }
    else
    {
        StreamReader reader(input, sizePosition + 4, end);
        ok = ParseBody(reader, values) && input.SeekRead(end);
    }
    if (!ok)
    {
        ORVEL_WARN("CloudKeyframe: the keyframe record's size " << size << " is too small for its values.");
        input.SeekRead(start);
        return false;
    }

    for (int i = 0; i < kLeadingCount; ++i)
        StoreField(*this, kLeadingFields[i], values.leading[i]);
    for (int i = 0; i < kTrailingCount; ++i)
        StoreField(*this, kTrailingFields[i], values.trailing[i]);
    for (int i = 0; i < values.optionalRead; ++i)
        StoreField(*this, kOptionalFields[i], values.optional[i]);
    checksum = 0;
    return true;
}

// ---- Text element ----

void CloudKeyframe::SaveToText(orvel::crossplatform::TextOutput& output) const
{
    output.SetFloat("time", time);
    output.SetFloat("cloudiness", cloudiness);
    output.SetFloat("distributionBaseLayer", distributionBaseLayer);
    output.SetFloat("distributionTransition", distributionTransition);
    output.SetFloat("upperDensity", upperDensity);
    output.SetFloat("wind_speed", windSpeed);
    output.SetFloat("wind_direction", windDirection);
    output.SetFloat("cloud_base_km", cloudBase);
    output.SetFloat("cloud_height_km", cloudHeight);
    output.SetFloat("cloud_width_km", cloudWidth);
    output.SetFloat("direct_light", directLight);
    output.SetFloat("indirect_light", indirectLight);
    output.SetFloat("ambient_light", ambientLight);
    output.SetFloat("precipitation", precipitation);
    output.SetFloat("fractal_amplitude", fractalAmplitude);
    output.SetFloat("fractal_wavelength", fractalWavelength);
    output.SetFloat("edgeSharpness", edgeSharpness);
    output.SetInt("octaves", octaves);
    output.SetFloat("persistence", persistence);
    output.SetFloat("extinction", extinction);
    output.SetFloat("rain_to_snow", rainToSnow);
    output.SetFloat("precipitation_wind_effect", precipitationWindEffect);
    output.SetFloat("precipitation_waver", precipitationWaver);
    output.SetFloat("diffusivity", diffusivity);
    output.SetFloat("godrayStrength", godrayStrength);
    output.SetFloat("baseNoiseFactor", baseNoiseFactor);
    output.SetFloat("churn", churn);
    output.SetFloat("light_asymmetry", lightAsymmetry);
    output.SetFloat("offsetx", offsetx);
    output.SetFloat("offsety", offsety);
    if (!masks.empty())
    {
        std::vector<orvel::crossplatform::TextOutput*> elements = output.CreateArray("masks", int(masks.size()));
        size_t i = 0;
        for (const auto& [id, mask] : masks)
        {
            if (i >= elements.size())
                break;
            orvel::crossplatform::TextOutput* e = elements[i++];
            e->SetInt("id", id);
            e->SetFloat("x", mask.x);
            e->SetFloat("y", mask.y);
            e->SetFloat("radius", mask.radius);
            e->SetFloat("thickness", mask.thickness);
        }
    }
    const PrecipitationRegion& r = precipitationRegion;
    output.SetBool("precipitationRegion.regional", r.regional);
    output.SetBool("precipitationRegion.lockToClouds", r.lockToClouds);
    output.SetFloat("precipitationRegion.rainCentreXKm", r.rainCentreKm.x);
    output.SetFloat("precipitationRegion.rainCentreYKm", r.rainCentreKm.y);
    output.SetFloat("precipitationRegion.rainRadiusKm", r.rainRadiusKm);
    output.SetFloat("precipitationRegion.edge", r.edge);
    output.SetFloat("precipitationRegion.rainEffectStrength", r.rainEffectStrength);
    output.SetFloat("simulation", simulation);
    output.SetFloat("WorleyNoise", WorleyNoise);
    output.SetFloat("WorleyScale", WorleyScale);
    output.SetFloat("EdgeWorleyNoise", EdgeWorleyNoise);
    output.SetFloat("EdgeWorleyScale", EdgeWorleyScale);
}

void CloudKeyframe::LoadFromText(orvel::crossplatform::TextInput& input)
{
    auto read = [&input](const char* name, float& value) { value = input.GetFloat(name, value); };
    read("time", time);
    read("cloudiness", cloudiness);
    read("distributionBaseLayer", distributionBaseLayer);
    read("distributionTransition", distributionTransition);
    read("upperDensity", upperDensity);
    read("wind_speed", windSpeed);
    read("wind_direction", windDirection);
    read("cloud_base_km", cloudBase);
    read("cloud_height_km", cloudHeight);
    read("cloud_width_km", cloudWidth);
    read("direct_light", directLight);
    read("indirect_light", indirectLight);
    read("ambient_light", ambientLight);
    read("precipitation", precipitation);
    read("fractal_amplitude", fractalAmplitude);
    read("fractal_wavelength", fractalWavelength);
    read("edgeSharpness", edgeSharpness);
    octaves = input.GetInt("octaves", octaves);
    read("persistence", persistence);
    read("extinction", extinction);
    read("rain_to_snow", rainToSnow);
    read("precipitation_wind_effect", precipitationWindEffect);
    read("precipitation_waver", precipitationWaver);
    read("diffusivity", diffusivity);
    read("godrayStrength", godrayStrength);
    read("baseNoiseFactor", baseNoiseFactor);
    read("churn", churn);
    read("light_asymmetry", lightAsymmetry);
    read("offsetx", offsetx);
    read("offsety", offsety);

    const std::vector<orvel::crossplatform::TextInput*> maskElements = input.GetArray("masks");
    if (maskElements.size() > size_t(kMaxMasks))
        ORVEL_WARN("CloudKeyframe: " << maskElements.size() << " masks is more than a keyframe holds (" << kMaxMasks
                                     << "); the masks were not read.");
    for (orvel::crossplatform::TextInput* e : maskElements)
    {
        if (maskElements.size() > size_t(kMaxMasks))
            break;
        Mask mask;
        const int id = e->GetInt("id", 0);
        mask.x = e->GetFloat("x", 0.0f);
        mask.y = e->GetFloat("y", 0.0f);
        mask.radius = e->GetFloat("radius", 0.0f);
        mask.thickness = e->GetFloat("thickness", 0.0f);
        SetMask(id, mask);
    }

    PrecipitationRegion& r = precipitationRegion;
    r.regional = input.GetBool("precipitationRegion.regional", r.regional);
    r.lockToClouds = input.GetBool("precipitationRegion.lockToClouds", r.lockToClouds);
    read("precipitationRegion.rainCentreXKm", r.rainCentreKm.x);
    read("precipitationRegion.rainCentreYKm", r.rainCentreKm.y);
    read("precipitationRegion.rainRadiusKm", r.rainRadiusKm);
    read("precipitationRegion.edge", r.edge);
    read("precipitationRegion.rainEffectStrength", r.rainEffectStrength);
    read("simulation", simulation);

    // Every other name the keyframe's tables hold (the Worley values among them), in file order.
    // The written names that the tables do not hold are passed over without asking them.
    const auto& unnamed = WrittenNamesOutsideTheTables();
    const auto& plain = PlainTableNames();
    for (int i = 0; const char* name = input.GetValueName(i); ++i)
    {
        const std::string_view view(name);
        if (unnamed.count(view))
            continue;
        // Names stored unconverted in one float: what the tables would do, without the search.
        if (auto it = plain.find(view); it != plain.end())
        {
            this->*(it->second) = input.GetFloat(name, this->*(it->second));
            continue;
        }
        if (HasFloat(name))
            SetFloat(name, input.GetFloat(name, GetFloat(name)));
        if (HasInt(name))
            SetInt(name, input.GetInt(name, GetInt(name)));
    }
    checksum = 0;
}
} // namespace orvel::clouds
