/*
 * Implements a keyframe that holds one value, its time, and reaches it by name, as text or as a
 * tagged binary record. The ways of changing the time here that go by name, text or record also
 * zero the cached checksum, so a stale one is not mistaken for current; code that writes the field
 * directly has to do that itself. Construction and copying both draw from one plain static
 * counter, so keyframes must not be created on several threads at once.
 */
#include "platform/sky/basekeyframe.h"

#include <cctype>
#include <cstring>

#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

namespace orvel::sky
{
namespace
{
constexpr uint32_t kKeyframeTag = 0x4B465242u; // "BRFK"

// Copies the bytes because reading a float through an unsigned pointer breaks the aliasing rules.
// Values that compare equal can still differ here: 0.0f gives 0 and -0.0f gives 0x80000000.
unsigned Bits(float f)
{
    unsigned u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}
} // namespace

unsigned BaseKeyframe::last_unique_id = 1;

bool NamesEqual(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (;; ++a, ++b)
    {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // may become, hence the unsigned cast.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

BaseKeyframe::BaseKeyframe() : uniqueId(last_unique_id++) {}

BaseKeyframe::BaseKeyframe(const BaseKeyframe& other)
    : time(other.time), checksum(other.checksum), uniqueId(last_unique_id++)
{
}

BaseKeyframe& BaseKeyframe::operator=(const BaseKeyframe& other)
{
    time = other.time;
    checksum = other.checksum;
    return *this;
}

BaseKeyframe::~BaseKeyframe() = default;

unsigned BaseKeyframe::GetPropertiesChecksum() const
{
    return Bits(time);
}

void BaseKeyframe::Save(Output& output) const
{
    output.WriteValue(kKeyframeTag);
    // The size is known only after the values are written, so a zero holds its place and is
    // overwritten below; the second seek returns to the end, where the next record belongs.
    const int64_t sizePosition = output.GetWritePosition();
    output.WriteValue(int32_t(0));
    output.WriteValue(time);
    const int64_t end = output.GetWritePosition();
    if (sizePosition >= 0 && end >= sizePosition && output.SeekWrite(sizePosition))
    {
        output.WriteValue(int32_t(end - sizePosition));
        output.SeekWrite(end);
    }
}

void BaseKeyframe::Load(Input& input, orvel::base::MemoryInterface*)
{
    uint32_t tag = 0;
    if (!input.ReadValue(tag) || tag != kKeyframeTag)
        return;
    const int64_t sizePosition = input.GetReadPosition();
    int32_t size = 0;
    float t = time;
    if (!input.ReadValue(size) || !input.ReadValue(t))
        return;
    time = t;
    checksum = 0;
    if (sizePosition >= 0 && size >= 0 && input.GetReadPosition() != sizePosition + size)
        input.SeekRead(sizePosition + size);
}

void BaseKeyframe::LoadFromText(orvel::crossplatform::TextInput& input)
{
    const float t = input.GetFloat("time", time);
    // An unchanged time keeps the cached checksum and so spares a recalculation.
    if (t != time)
    {
        time = t;
        checksum = 0;
    }
}

void BaseKeyframe::SaveToText(orvel::crossplatform::TextOutput& output) const
{
    output.SetFloat("time", time);
}

bool BaseKeyframe::HasFloat(const char* name) const
{
    return NamesEqual(name, "time");
}

bool BaseKeyframe::HasInt(const char*) const
{
    return false;
}

float BaseKeyframe::GetFloat(const char* name) const
{
    if (NamesEqual(name, "time"))
        return time;
    return 0.0f;
}

void BaseKeyframe::SetFloat(const char* name, float value)
{
    if (NamesEqual(name, "time"))
    {
        time = value;
        checksum = 0;
    }
}

void BaseKeyframe::SetInt(const char*, int) {}

int BaseKeyframe::GetInt(const char*) const
{
    return 0;
}
} // namespace orvel::sky
