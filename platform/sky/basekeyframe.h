#pragma once
// The base of every keyframe: its time, its cached checksum, its id and its access by name.
//
// Contract relied on by the keyframers built on it:
// - `time` is the keyframe's sequence time in days (float).
// - `checksum` is the cached checksum of the keyframe's values; 0 means "not computed yet". A
//   keyframer fills it (BaseKeyframer::CalcChecksum, or a derived keyframer's own rule) and a
//   keyframe clears it whenever one of its values is changed by name.
// - `uniqueId` comes from the process-wide counter `last_unique_id`, which every new keyframe (and
//   anything else that wants an id from the same series, such as a storm) takes and increments.
//   Copy construction takes a fresh id; assignment keeps the target's id.
// - The named values of the base hold one float, "time". Names are compared without regard to
//   case. Names the base does not hold are ignored without a message: HasFloat/HasInt say false,
//   GetFloat/GetInt give 0 and SetFloat/SetInt change nothing (a derived keyframe passes names on
//   to the base and reports unknown names itself if it wants to).
// - A derived keyframe must have BaseKeyframe as its first base (at the start of the object), so
//   that a keyframer can free it from its BaseKeyframe pointer (see BaseKeyframer::CreateKeyframe).
#include <cstdint>

namespace orvel::base
{
class MemoryInterface;
}
namespace orvel::crossplatform
{
class TextInput;
class TextOutput;
}

namespace orvel::sky
{
class Output;
class Input;

// A 32-bit value passed beside a name to the keyframers' named-value reads; they do not read it.
union Variant32
{
    float f;
    int32_t i;
    uint32_t u;
};

// Case-insensitive comparison of two names (null equals nothing, not even null).
bool NamesEqual(const char* a, const char* b);

class BaseKeyframe
{
public:
    BaseKeyframe();
    BaseKeyframe(const BaseKeyframe& other);
    BaseKeyframe& operator=(const BaseKeyframe& other);
    virtual ~BaseKeyframe();

    // Keeps the values within their limits; the base has none.
    virtual void ApplyLimits() {}
    // A wrapping sum of the raw 32-bit patterns of the values that decide the keyframe's content.
    // The base sums the pattern of `time`.
    virtual unsigned GetPropertiesChecksum() const;

    // The base's binary record: a tag, a size (from the size field to the record's end) and the time.
    // Load reads it whole or changes nothing; a record longer than expected is skipped to its end.
    virtual void Save(Output& output) const;
    virtual void Load(Input& input, orvel::base::MemoryInterface* memoryInterface);
    // The base's text: the float "time". Loading a missing name keeps the current value.
    virtual void LoadFromText(orvel::crossplatform::TextInput& input);
    virtual void SaveToText(orvel::crossplatform::TextOutput& output) const;

    virtual bool HasFloat(const char* name) const;
    virtual bool HasInt(const char* name) const;
    virtual float GetFloat(const char* name) const;
    // Stores a value the base holds ("time") and clears the checksum; ignores other names.
    virtual void SetFloat(const char* name, float value);
    virtual void SetInt(const char* name, int value);
    virtual int GetInt(const char* name) const;

    float time = 0.0f;
    unsigned checksum = 0;
    unsigned uniqueId = 0;

    // The shared id counter: the id that the next keyframe takes.
    static unsigned last_unique_id;
};
} // namespace orvel::sky
