// The sequence container: creation and wiring of the keyframers, the common update, and the
// binary and text sequence containers.
#include "clouds/environment.h"
#include "clouds/cloudkeyframer.h"
#include "clouds/memoryhelpers.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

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

void Environment::Load(orvel::sky::Input& input)
{
    for (unsigned char expected : kSignature)
    {
        unsigned char c = 0;
        if (!input.Read(&c, 1) || c != expected)
            return;
    }
    int32_t count = 0;
    if (!input.ReadValue(count))
        return;
    for (int32_t i = 0; i < count && input.good(); ++i)
    {
        int32_t type = -1;
        if (!input.ReadValue(type))
            return;
        CloudKeyframer* cloud = nullptr;
        if (type == kSkyRecord || type == kSkyRecordOld)
        {
            if (skyKeyframer)
                skyKeyframer->Load(input);
            continue;
        }
        if (type == kCloudRecord)
            cloud = cloudKeyframer;
        else if (type == kCloud2DRecord)
            cloud = cloud2DKeyframer;
        if (!cloud)
            continue;
        if (skyKeyframer)
            cloud->SetTimeFactor(kTimeFactor);
        cloud->Load(input);
    }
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

void Environment::LoadFromText(orvel::crossplatform::TextInput& input)
{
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
}
} // namespace orvel::clouds
