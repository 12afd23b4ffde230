// The sequence container: creation and wiring of the keyframers, the common update, and the
// binary and text sequence containers.
#include "clouds/environment.h"
#include "clouds/cloudkeyframer.h"
#include "clouds/memoryhelpers.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <cstdint>
#include <cstring>
#include <exception>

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

// Checks a sky record and moves past it without changing the environment's sky: the record is two
// frames (the base keyframer's and the sky's own), and it is read into a scratch sky keyframer,
// which must take it whole and end exactly where the frames end.
bool CheckSkyRecord(orvel::sky::Input& input, orvel::base::MemoryInterface* memory)
{
    const int64_t start = input.GetReadPosition();
    const int64_t baseEnd = FrameEnd(input);
    const int64_t end = baseEnd < 0 ? -1 : FrameEnd(input);
    if (end < 0 || !input.SeekRead(start))
    {
        ORVEL_WARN("Environment::Load: the sky record's size does not fit the stream.");
        return false;
    }
    try
    {
        orvel::sky::SkyKeyframer scratch(memory, nullptr, 32, 32, 300.0f);
        scratch.Load(input);
    }
    catch (const std::exception&)
    {
        ORVEL_WARN("Environment::Load: out of memory while checking the sky record.");
        return false;
    }
    if (!input.good() || input.GetReadPosition() != end)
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

bool Environment::Load(orvel::sky::Input& input)
{
    const int64_t start = input.GetReadPosition();
    if (!input.good() || start < 0)
    {
        ORVEL_WARN("Environment::Load: the sequence stream cannot be read; nothing was loaded.");
        return false;
    }
    // First every record is read and checked without changing anything, then read again and taken.
    if (!ReadRecords(input, false))
        return false;
    if (!input.SeekRead(start))
    {
        ORVEL_WARN("Environment::Load: the sequence stream cannot be read again; nothing was loaded.");
        return false;
    }
    return ReadRecords(input, true);
}

// With `apply` false: checks the records and moves past them, changing nothing. With `apply`
// true (only after a check of the same bytes): loads them into the keyframers.
bool Environment::ReadRecords(orvel::sky::Input& input, bool apply)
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
            if (apply && skyKeyframer)
            {
                skyKeyframer->Load(input);
                ok = true;
            }
            else
            {
                ok = CheckSkyRecord(input, memoryInterface);
            }
        }
        else if (type == kCloudRecord || type == kCloud2DRecord)
        {
            CloudKeyframer* cloud = type == kCloudRecord ? cloudKeyframer : cloud2DKeyframer;
            if (cloud)
            {
                if (apply && skyKeyframer)
                    cloud->SetTimeFactor(kTimeFactor);
                ok = cloud->ReadSequence(input, apply);
            }
            else
            {
                ok = CloudKeyframer::SkipSequence(input, memoryInterface);
            }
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
    // The sky keyframer decides what a missing element means.
    if (skyKeyframer)
        skyKeyframer->LoadFromText(input.GetSubElement("skyKeyframer"));
    auto loadCloud = [&](CloudKeyframer* k, const char* element)
    {
        if (!k)
            return;
        k->SetTimeFactor(kTimeFactor);
        if (orvel::crossplatform::TextInput* e = input.GetSubElement(element))
            k->LoadFromText(*e);
        else
            k->New();
    };
    loadCloud(cloudKeyframer, "cloudKeyframer");
    loadCloud(cloud2DKeyframer, "cloud2DKeyframer");
    return true;
}
} // namespace orvel::clouds
