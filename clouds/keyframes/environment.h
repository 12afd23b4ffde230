#pragma once
// The sequence container: one sky keyframer and two cloud keyframers (the volumetric layer and the
// 2D layer), brought to a common time on every Update.
//
//   orvel::clouds::Environment env("storm", nullptr);  // name (may be null) and memory interface
//   env.SetRealTime(seconds);
//   env.Update();                                       // sky first, then both cloud layers
//   env.cloudKeyframer->GetInterpolatedKeyframe();      // the volumetric layer at the sky's time
//
// The environment creates its keyframers through its memory interface (the base library's default
// interface when given none) and frees them in its destructor. It is not copyable: it owns the
// keyframers it points to.
#include "platform/base/memoryinterface.h"

#include <cstddef>

namespace orvel::sky
{
class SkyKeyframer;
class Output;
class Input;
} // namespace orvel::sky

namespace orvel::crossplatform
{
class TextInput;
class TextOutput;
class TextFileInput;
} // namespace orvel::crossplatform

namespace orvel::clouds
{
class CloudKeyframer;

class Environment
{
public:
    // The longest name an environment keeps; longer names are cut to this many characters.
    static constexpr size_t kMaxNameLength = 16;
    // Seconds per keyframe time unit, handed to both cloud keyframers on every Update.
    static constexpr float kTimeFactor = 86400.0f;

    // An environment without a name. A null memory interface means the base library's default one.
    explicit Environment(orvel::base::MemoryInterface* memoryInterface = nullptr);
    // An environment with a name (null gives the empty name; at most kMaxNameLength characters kept).
    Environment(const char* name, orvel::base::MemoryInterface* memoryInterface);
    virtual ~Environment();

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Allocates and constructs a cloud keyframer through this environment's memory interface; null
    // when the allocation fails.
    virtual CloudKeyframer* CreateCloudKeyframer(orvel::base::MemoryInterface* memory, bool is2D);

    // Creates each keyframer that is still missing and (re)links them: the volumetric cloud keyframer
    // becomes the sky's overcast callback, and both cloud keyframers get the sky interface.
    void CreateSubObjects();

    void SetRealTime(double t) { realTime = t; }
    double GetRealTime() const { return realTime; }

    // Updates the sky keyframer, then brings the cloud keyframer, and the 2D keyframer when it is
    // visible, to the sky's current time with a time factor of 86400. Without a sky keyframer there
    // is no time to bring the clouds to, and the cloud updates are skipped.
    void Update();
    // Starts every present keyframer anew (no keyframes, no storms, default settings).
    void New();
    // Resets the run-time state of every present keyframer.
    void Reset();

    // Binary and text sequences. A load reads the whole sequence aside and makes every allocation
    // taking it needs before it changes anything: when the data are damaged (signature, record type,
    // tag, size or syntax), exceed a bound of the text format or cannot get their memory, it warns
    // saying what was wrong, returns false and leaves the environment exactly as it was. The binary
    // load needs a stream that knows its read position (files and in-memory chunks do).
    void Save(orvel::sky::Output& output) const;
    bool Load(orvel::sky::Input& input);
    void SaveToText(orvel::crossplatform::TextOutput& output) const;
    // A missing "cloudKeyframer" or "cloud2DKeyframer" element starts that keyframer anew (New); a
    // name that holds something other than an element is an error.
    bool LoadFromText(orvel::crossplatform::TextInput& input);
    // As above, and false without any change when the file itself could not be read or parsed.
    bool LoadFromText(orvel::crossplatform::TextFileInput& input);

    const char* GetName() const { return name; }
    orvel::base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

    // Public so that the renderers and the editor reach the keyframers directly; owned.
    orvel::base::MemoryInterface* memoryInterface = nullptr;
    CloudKeyframer* cloudKeyframer = nullptr;
    CloudKeyframer* cloud2DKeyframer = nullptr;
    orvel::sky::SkyKeyframer* skyKeyframer = nullptr;

protected:
    // Allocates and constructs the sky keyframer with no scattering interface and the given values.
    virtual orvel::sky::SkyKeyframer* CreateSkyKeyframer(orvel::base::MemoryInterface* memory, int a, int b,
                                                         float c);

    bool subObjectsCreated = false;
    double realTime = 0.0;
    char name[kMaxNameLength + 1] = {};

private:
    void StoreName(const char* text);
    // The records of a sequence read aside, then prepared and taken together.
    struct PendingSequence;
    bool ReadRecords(orvel::sky::Input& input, PendingSequence& pending);
    bool ReadElements(orvel::crossplatform::TextInput& input, PendingSequence& pending);
    bool TakeSequence(PendingSequence& pending, const char* operation);
};
} // namespace orvel::clouds
