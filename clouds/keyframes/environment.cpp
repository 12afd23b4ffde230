// The sequence container: creation and wiring of the keyframers, the common update, and the
// binary and text sequence containers.
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

namespace orvel::clouds
{
namespace
{
const unsigned char kSignature[8] = {0xD3, 0x53, 0x45, 0x51, 0x0D, 0x0A, 0x20, 0x0A};

enum RecordType : int
{
    kCloudRecord = 0,
    kSkyRecord = 1,
    kSkyRecordOld = 2,
    kCloud2DRecord = 4,
};

// The end of one framed record (a tag, then a size counted from the size field) that starts at
// the read position; -1 when the frame does not fit the stream. The read position is left at the end.
int64_t FrameEnd(orvel::sky::Input& input)
{
    const int64_t start = input.GetReadPosition();
    uint32_t tag = 0;
    int32_t size = 0;
    if (start < 0 || !input.ReadValue(tag) || !input.ReadValue(size) || size < 4)
        return -1;
    const int64_t end = start + 4 + int64_t(size);
    if (!input.SeekRead(end))
        return -1;
    return end;
}

// Reads a sky record into a scratch sky keyframer, which must take it whole and end exactly where
// the record's two frames (the base keyframer's and the sky's own) end.
bool ReadSkyRecord(orvel::sky::Input& input, orvel::sky::SkyKeyframer& scratch)
{
    const int64_t start = input.GetReadPosition();
    const int64_t baseEnd = FrameEnd(input);
    const int64_t end = baseEnd < 0 ? -1 : FrameEnd(input);
    if (end < 0 || !input.SeekRead(start))
    {
        ORVEL_WARN("Environment::Load: the sky record's size does not fit the stream.");
        return false;
    }
    if (!scratch.ReadRecord(input) || !input.good() || input.GetReadPosition() != end)
    {
        ORVEL_WARN("Environment::Load: the sky record is damaged.");
        return false;
    }
    return true;
}
} // namespace

Environment::Environment(orvel::base::MemoryInterface* memory) : Environment(nullptr, memory) {}

Environment::Environment(const char* text, orvel::base::MemoryInterface* memory)
    : memoryInterface(memory ? memory : orvel::base::GetDefaultMemoryInterface())
{
    StoreName(text);
    CreateSubObjects();
}

Environment::~Environment()
{
    DeleteThroughInterface(cloudKeyframer, memoryInterface);
    cloudKeyframer = nullptr;
    DeleteThroughInterface(cloud2DKeyframer, memoryInterface);
    cloud2DKeyframer = nullptr;
    DeleteThroughInterface(skyKeyframer, memoryInterface);
    skyKeyframer = nullptr;
}

void Environment::StoreName(const char* text)
{
    std::memset(name, 0, sizeof name);
    if (!text)
        return;
    size_t n = 0;
    while (n < kMaxNameLength && text[n] != '\0')
        ++n;
    std::memcpy(name, text, n);
}

// A keyframer whose construction fails (its containers could not get memory) is not made: the
// placement delete returns its storage, and the environment goes on without it.
CloudKeyframer* Environment::CreateCloudKeyframer(orvel::base::MemoryInterface* memory, bool is2D)
{
    try
    {
        return new (memoryInterface) CloudKeyframer(memory, is2D);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

orvel::sky::SkyKeyframer* Environment::CreateSkyKeyframer(orvel::base::MemoryInterface* memory, int a, int b,
                                                          float c)
{
    try
    {
        return new (memoryInterface) orvel::sky::SkyKeyframer(memory, nullptr, a, b, c);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void Environment::CreateSubObjects()
{
    if (!cloudKeyframer)
        cloudKeyframer = CreateCloudKeyframer(memoryInterface, false);
    if (!cloud2DKeyframer)
        cloud2DKeyframer = CreateCloudKeyframer(memoryInterface, true);
    if (!skyKeyframer)
        skyKeyframer = CreateSkyKeyframer(memoryInterface, 32, 32, 300.0f);
    if (skyKeyframer)
        skyKeyframer->SetOvercastCallback(cloudKeyframer);
    orvel::sky::BaseSkyInterface* sky = skyKeyframer ? skyKeyframer->GetBaseSkyInterface() : nullptr;
    if (cloudKeyframer)
        cloudKeyframer->SetSkyInterface(sky);
    if (cloud2DKeyframer)
        cloud2DKeyframer->SetSkyInterface(sky);
    subObjectsCreated = true;
}

void Environment::Update()
{
    if (!subObjectsCreated)
        CreateSubObjects();
    // The cloud layers take their time from the sky: without it there is nothing to update them to.
    if (!skyKeyframer)
        return;
    skyKeyframer->SetRealTime(realTime);
    skyKeyframer->Update();
    const float t = skyKeyframer->GetBaseSkyInterface()->GetTime();
    if (cloudKeyframer)
    {
        cloudKeyframer->SetRealTime(realTime);
        cloudKeyframer->SetTimeFactor(kTimeFactor);
        cloudKeyframer->Update(t);
    }
    if (cloud2DKeyframer)
    {
        cloud2DKeyframer->SetRealTime(realTime);
        cloud2DKeyframer->SetTimeFactor(kTimeFactor);
        if (cloud2DKeyframer->GetVisible())
            cloud2DKeyframer->Update(t);
    }
}

void Environment::New()
{
    if (skyKeyframer)
        skyKeyframer->New();
    if (cloudKeyframer)
        cloudKeyframer->New();
    if (cloud2DKeyframer)
        cloud2DKeyframer->New();
}

void Environment::Reset()
{
    if (skyKeyframer)
        skyKeyframer->Reset();
    if (cloudKeyframer)
        cloudKeyframer->Reset();
    if (cloud2DKeyframer)
        cloud2DKeyframer->Reset();
}

void Environment::Save(orvel::sky::Output& output) const
{
    output.Write(kSignature, sizeof kSignature);
    int count = (skyKeyframer ? 1 : 0) + (cloudKeyframer ? 1 : 0) + (cloud2DKeyframer ? 1 : 0);
    output.WriteValue<int32_t>(count);
    if (skyKeyframer)
    {
        output.WriteValue<int32_t>(kSkyRecord);
        skyKeyframer->Save(output);
    }
    if (cloudKeyframer)
    {
        output.WriteValue<int32_t>(kCloudRecord);
        cloudKeyframer->Save(output);
    }
    if (cloud2DKeyframer)
    {
        output.WriteValue<int32_t>(kCloud2DRecord);
        cloud2DKeyframer->Save(output);
    }
}

// A sequence read aside: the sky's record in a scratch sky keyframer, and a pending load for each
// cloud keyframer (volumetric, 2D). Nothing of the environment changes until Take.
struct Environment::PendingSequence
{
    std::unique_ptr<orvel::sky::SkyKeyframer> sky;
    // The sky's record replaces its keyframes (a text element without "keyframes" keeps them).
    bool skyKeyframes = true;
    std::unique_ptr<CloudKeyframer::PendingLoad> cloud[2];
    // The cloud keyframers take the time factor before their records (a binary sequence: only
    // when there is a sky to take the time from).
    bool setTimeFactor = true;

    // A scratch sky keyframer that starts from the settings of `from` (or from the defaults).
    static std::unique_ptr<orvel::sky::SkyKeyframer> Scratch(const orvel::sky::SkyKeyframer* from,
                                                             orvel::base::MemoryInterface* memory)
    {
        auto scratch = std::make_unique<orvel::sky::SkyKeyframer>(from ? from->GetMemoryInterface() : memory,
                                                                   nullptr, 32, 32, 300.0f);
        if (from)
            scratch->CopyRecordSettings(*from);
        return scratch;
    }
};

bool Environment::Load(orvel::sky::Input& input)
{
    const int64_t start = input.GetReadPosition();
    if (!input.good() || start < 0)
    {
        ORVEL_WARN("Environment::Load: the sequence stream cannot be read; nothing was loaded.");
        return false;
    }
    try
    {
        PendingSequence pending;
        pending.setTimeFactor = skyKeyframer != nullptr;
        if (!ReadRecords(input, pending))
            return false;
        return TakeSequence(pending, "Environment::Load");
    }
    catch (const std::exception&)
    {
        ORVEL_WARN("Environment::Load: out of memory while reading the sequence; nothing was loaded.");
        return false;
    }
}

// Makes every allocation the pending records need, then takes them all; false (nothing changed)
// when memory runs out first.
bool Environment::TakeSequence(PendingSequence& pending, const char* operation)
{
    for (auto& cloud : pending.cloud)
        if (cloud && !cloud->Prepare())
        {
            ORVEL_WARN(operation << ": out of memory; nothing was loaded.");
            return false;
        }
    if (pending.sky && skyKeyframer)
        skyKeyframer->TakeRecord(*pending.sky, pending.skyKeyframes);
    CloudKeyframer* keyframers[2] = {cloudKeyframer, cloud2DKeyframer};
    for (int i = 0; i < 2; ++i)
        if (pending.cloud[i] && keyframers[i])
        {
            if (pending.setTimeFactor)
                keyframers[i]->SetTimeFactor(kTimeFactor);
            pending.cloud[i]->Take();
        }
    return true;
}

// Reads every record aside; the environment does not change.
bool Environment::ReadRecords(orvel::sky::Input& input, PendingSequence& pending)
{
    for (unsigned char expected : kSignature)
    {
        unsigned char c = 0;
        if (!input.Read(&c, 1) || c != expected)
        {
            ORVEL_WARN("Environment::Load: not a binary sequence (wrong signature); nothing was loaded.");
            return false;
        }
    }
    int32_t count = 0;
    if (!input.ReadValue(count) || count < 0)
    {
        ORVEL_WARN("Environment::Load: the record count is missing or negative; nothing was loaded.");
        return false;
    }
    // Every record takes bytes, so a count larger than the stream holds ends at its first missing record.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t type = -1;
        if (!input.ReadValue(type))
        {
            ORVEL_WARN("Environment::Load: the sequence ends before record " << i << " of " << count
                                                                              << "; nothing was loaded.");
            return false;
        }
        bool ok = false;
        if (type == kSkyRecord || type == kSkyRecordOld)
        {
            // A record without a sky keyframer is read all the same, to check it and move past it.
            std::unique_ptr<orvel::sky::SkyKeyframer> scratch = PendingSequence::Scratch(skyKeyframer, memoryInterface);
            ok = ReadSkyRecord(input, *scratch);
            if (ok && skyKeyframer)
                pending.sky = std::move(scratch);
        }
        else if (type == kCloudRecord || type == kCloud2DRecord)
        {
            const int layer = type == kCloudRecord ? 0 : 1;
            CloudKeyframer* cloud = layer == 0 ? cloudKeyframer : cloud2DKeyframer;
            auto load = std::make_unique<CloudKeyframer::PendingLoad>(cloud, memoryInterface);
            ok = load->ReadBinary(input);
            if (ok && cloud)
                pending.cloud[layer] = std::move(load);
        }
        else
        {
            ORVEL_WARN("Environment::Load: unknown record type " << type << "; nothing was loaded.");
            return false;
        }
        if (!ok)
        {
            ORVEL_WARN("Environment::Load: record " << i << " (type " << type << ") is damaged; nothing was loaded.");
            return false;
        }
    }
    return true;
}

void Environment::SaveToText(orvel::crossplatform::TextOutput& output) const
{
    if (skyKeyframer)
        if (orvel::crossplatform::TextOutput* e = output.CreateSubElement("skyKeyframer"))
            skyKeyframer->SaveToText(*e, true);
    if (cloudKeyframer)
        if (orvel::crossplatform::TextOutput* e = output.CreateSubElement("cloudKeyframer"))
            cloudKeyframer->SaveToText(*e, true);
    if (cloud2DKeyframer)
        if (orvel::crossplatform::TextOutput* e = output.CreateSubElement("cloud2DKeyframer"))
            cloud2DKeyframer->SaveToText(*e, true);
}

bool Environment::LoadFromText(orvel::crossplatform::TextFileInput& input)
{
    if (!input.Good())
    {
        ORVEL_WARN("Environment::LoadFromText: the text sequence could not be read ("
                   << input.GetErrorText() << "); nothing was loaded.");
        return false;
    }
    return LoadFromText(static_cast<orvel::crossplatform::TextInput&>(input));
}

bool Environment::LoadFromText(orvel::crossplatform::TextInput& input)
{
    try
    {
        PendingSequence pending;
        if (!ReadElements(input, pending))
            return false;
        return TakeSequence(pending, "Environment::LoadFromText");
    }
    catch (const std::exception&)
    {
        ORVEL_WARN("Environment::LoadFromText: out of memory while reading the sequence; nothing was loaded.");
        return false;
    }
}

// Reads every element aside; the environment does not change.
bool Environment::ReadElements(orvel::crossplatform::TextInput& input, PendingSequence& pending)
{
    // A keyframer's name that holds a value or an array is damaged, not missing: nothing is read.
    for (const char* element : {"skyKeyframer", "cloudKeyframer", "cloud2DKeyframer"})
    {
        if ((input.HasValue(element) || input.HasArray(element)) && !input.GetSubElement(element))
        {
            ORVEL_WARN("Environment::LoadFromText: \"" << element
                                                        << "\" is not an element; nothing was loaded.");
            return false;
        }
    }
    // The sky keyframer decides what a missing element means: nothing changes.
    if (orvel::crossplatform::TextInput* e = input.GetSubElement("skyKeyframer"); e && skyKeyframer)
    {
        pending.sky = PendingSequence::Scratch(skyKeyframer, memoryInterface);
        pending.skyKeyframes = e->HasArray("keyframes");
        if (!pending.sky->ReadText(*e))
        {
            ORVEL_WARN("Environment::LoadFromText: the sky element cannot be read; nothing was loaded.");
            return false;
        }
    }
    // A missing cloud keyframer element starts that keyframer anew.
    const char* names[2] = {"cloudKeyframer", "cloud2DKeyframer"};
    CloudKeyframer* keyframers[2] = {cloudKeyframer, cloud2DKeyframer};
    for (int i = 0; i < 2; ++i)
    {
        if (!keyframers[i])
            continue;
        pending.cloud[i] = std::make_unique<CloudKeyframer::PendingLoad>(keyframers[i], memoryInterface);
        if (orvel::crossplatform::TextInput* e = input.GetSubElement(names[i]))
        {
            if (!pending.cloud[i]->ReadText(*e))
            {
                ORVEL_WARN("Environment::LoadFromText: \"" << names[i] << "\" cannot be read; nothing was loaded.");
                return false;
            }
        }
        else
            pending.cloud[i]->ReadNew();
    }
    return true;
}
} // namespace orvel::clouds
