#pragma once
// The base of every keyframer: the time-ordered keyframe list, the loop, the subdivisions of
// sequence time with their three-slot texture cycle, checksums, real time and the keyframer's own
// binary and text records.
//
// Keyframe list
// - The keyframer owns its keyframes. They are created by the virtual factory CreateKeyframe (so
//   that loading makes keyframes of the derived type) in memory from the keyframer's memory
//   interface, and destroyed by ClearKeyframes/RemoveKeyframe/the destructor through their virtual
//   destructor, the memory going back to the same interface. A keyframe's BaseKeyframe part must
//   be at the start of the object (NewKeyframe<T> checks it).
// - The list is kept in a std::vector with a MemoryInterfaceAllocator on the same interface.
//
// Loop
// - The keyframer loops when the loop flag is set, the loop period is finite and above 0 and the
//   keyframes span less than one period (IsLooping). Otherwise it does not loop (and never hangs
//   on a bad period).
// - GetKeyframe(i) while looping takes i modulo the keyframe count, so keyframe n is keyframe 0
//   again (one loop later); while not looping it is null outside 0..n-1.
//
// Keyframe interpolation: GetKeyframeInterpolation(t) gives (i, s): the value at t is keyframe i
// blended with factor s towards keyframe i + 1 (as GetKeyframe gives it).
// - No keyframes: (-1, 0).
// - Not looping: before the first keyframe the index is -1, and the pair is keyframe -1 (which a
//   derived keyframer answers with its empty keyframe) and keyframe 0: keyframe -1 stands at the
//   start of the sequence's time range (GetLoopStart), so s rises from 0 there to 1 at keyframe 0
//   and the value blends towards the empty keyframe the further it lies before keyframe 0. Before
//   the range's start, or when keyframe 0 is at or before it, s is 0 (wholly keyframe -1).
//   From the last keyframe on: (n-1, 0), wholly the last keyframe. In between,
//   s = (t - t_i) / (t_{i+1} - t_i); keyframes at the same time give s = 0.
// - Looping: t is first brought into [t_0, t_0 + P); then i is the keyframe at or before it and
//   the partner of the last keyframe is keyframe 0 one period P later, so the index is never -1.
// - A time that is not a number is taken as the first keyframe's time.
// GetKeyframeAtTime(t) is the i of the same rule (-1 before the first keyframe when not looping).
//
// Subdivisions
// - Sequence time is divided into subdivisions numbered by an int. Subdivision i starts at
//   GetSubdivision(i, realTime).time. Methods (SetSubdivisionMethod):
//     0  uniform over the loop period: N subdivisions per period (per day when the period is not usable);
//     1  uniform per day: N subdivisions per day;
//     2  real time: subdivisions follow the real time, each lasting GetRealtimeSubdivisionSeconds()
//        seconds of it; a subdivision's time is the sequence time of the last Update.
//   N is GetNumSubdivisions() (1 or more); subdivisions of methods 0 and 1 start at the time
//   range's start (GetLoopStart) plus a whole number of lengths.
// - The keyframer keeps a subdivision base index B: subdivisions B (previous), B + 1 (current) and
//   B + 2 (next) are held in the three texture slots; subdivision B + k is in slot
//   (texture cycle + k) mod 3.
// - GetSubdivisionInterpolation(t): the subdivision that holds t (its index, the fraction of the
//   way through it in the record's second field, and its start time). In the real-time method the
//   index is B + 1 plus the whole real-time subdivisions elapsed since the window start, and the
//   fraction is the real time's fraction through its subdivision.
// - Update(changed, t, sub): moves B so that B + 1 == sub.index, one subdivision at a time, calling
//   CycleTexturesForward for each step forward and CycleTexturesBackward for each step back. A
//   jump of more than three subdivisions moves B directly to three steps short and then makes the
//   last three steps, so that every slot is refilled and no jump costs more than three calls.
//   changed[k] is set for each subdivision k (0 previous, 1 current, 2 next) whose slot was
//   cycled. In the real-time method the real-time window advances with the steps.
// - GetInterpolationInSubdivision(t): the factor between two slots and the slots: normally the
//   current (a) and next (b) slots and the fraction through the current subdivision; when t lies in
//   the previous subdivision (Update not yet run), the previous and current slots; beyond, clamped.
// - The cycle operations are virtual; the base ones only move B and the texture cycle (forward:
//   B + 1, cycle + 1; backward: B - 1, cycle - 1; both kept 0 to 2). A derived keyframer that
//   overrides them must make the same moves (it also restarts the slot that now holds a new
//   subdivision).
//
// Records: the base keyframer's binary record (Save/Load) and text (SaveToText/LoadFromText) hold
// its settings; the text also holds the keyframes. A derived keyframer writes the base's record
// first and its own after it.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/memoryinterface.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/basekeyframe.h"
#include "platform/sky/namedvalue.h"

namespace orvel::crossplatform
{
class TextInput;
class TextOutput;
}

namespace orvel::sky
{
class Output;
class Input;

// A subdivision: its index, the interpolation factor through it (the second 32-bit field) and its
// start time in days.
struct SubdivInterpolation
{
    int32_t index = 0;
    float interpolation = 0.0f;
    double time = 0.0;
};
static_assert(sizeof(SubdivInterpolation) == 16 && offsetof(SubdivInterpolation, interpolation) == 4,
              "the interpolation factor is the record's second 32-bit field");

// Keyframe i and the factor s towards keyframe i + 1.
struct KeyframeInterpolation
{
    int index = -1;
    float interpolation = 0.0f;
};

// The factor s between texture slots a and b (each 0 to 2).
struct InterpolationInSubdivision
{
    float interpolation = 0.0f;
    int a = 0;
    int b = 1;
};

class BaseKeyframer
{
public:
    enum SubdivisionMethod
    {
        kUniformOverLoop = 0,
        kUniformPerDay = 1,
        kRealTime = 2
    };
    // 0: a texture slot is recalculated from the keyframes whenever they change; 1 (smoothed): a
    // keyed slot keeps its state and new slots approach the keyframes gradually.
    enum RecalculationMode
    {
        kRecalculate = 0,
        kSmoothed = 1
    };

    // `memoryInterface` null: the base library's default interface.
    explicit BaseKeyframer(orvel::base::MemoryInterface* memoryInterface);
    BaseKeyframer(const BaseKeyframer&) = delete;
    // Copies the settings (loop, time range, subdivision method and count, recalculation mode,
    // real-time subdivision length); not the keyframes, the memory interface or the run-time state.
    BaseKeyframer& operator=(const BaseKeyframer& other);
    virtual ~BaseKeyframer();

    orvel::base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

    // ---- Named values (case-insensitive) ----
    // The names the base itself answers (a derived keyframer's own list does not repeat them).
    static const std::vector<NamedValue>& GetNamedValues();
    // The base holds no float names; its int names are "Loop", "SubdivisionMethod",
    // "NumSubdivisions" and "RecalculationMode". Unknown names: false, 0, and no change, silently.
    virtual bool HasFloat(const char* name) const;
    virtual float GetFloat(const char* name, const Variant32* v = nullptr) const;
    virtual bool HasInt(const char* name) const;
    virtual int GetInt(const char* name, const Variant32* v = nullptr) const;
    virtual void SetInt(const char* name, int value);
    virtual float GetDefaultFloat(const char* name) const;
    virtual int GetDefaultInt(const char* name) const;
    virtual void SetFloat(const char* name, float value);

    // ---- Keyframes ----
    virtual BaseKeyframe* GetKeyframe(int i);
    virtual const BaseKeyframe* GetKeyframe(int i) const;
    // Creates a keyframe at time t (CreateKeyframe), inserted after the keyframes at or before t.
    // Null when it cannot be created.
    virtual BaseKeyframe* InsertKeyframe(float t);
    // Stable sort by time; marks the list sorted.
    virtual void SortKeyframes();
    virtual int GetNumKeyframes() const;
    // The time of GetKeyframe(i), 0 when there is none.
    virtual float GetKeyframeTime(int i) const;
    // The current subdivision's index (base index + 1).
    virtual int GetCurrentSubdivision() const;
    virtual int GetKeyframeAtTime(double t) const;
    virtual KeyframeInterpolation GetKeyframeInterpolation(double t) const;
    // Destroys every keyframe and empties the list.
    void ClearKeyframes();
    // Destroys keyframe i (0..n-1); false when there is none.
    bool RemoveKeyframe(int i);
    // Takes ownership of a keyframe made by CreateKeyframe: appends it, or inserts it before
    // position `index` (clamped into 0..n). On failure (out of memory) the keyframe is destroyed
    // and false returned.
    bool AddKeyframe(BaseKeyframe* keyframe);
    bool InsertKeyframeAt(int index, BaseKeyframe* keyframe);
    // The keyframe with that unique id, or null.
    BaseKeyframe* GetKeyframeByUniqueId(unsigned id);
    // Marks the list unsorted, so that the next update sorts it.
    virtual void KeyframesChanged();
    bool AreKeyframesSorted() const { return keyframesSorted; }

    // ---- Records ----
    // The binary record: a tag, a size (from the size field to the record's end), a version and the
    // settings. Load reads it whole or changes nothing (with a warning); a record of another kind
    // leaves the stream where it was; a longer record is skipped to its end. Loading stores the
    // settings without calling the change hooks.
    virtual void Save(Output& output) const;
    virtual void Load(Input& input);
    // Writes the settings into the sub-element "baseKeyframer" and, when `withKeyframes`, the array
    // "keyframes" with one element per keyframe (its own SaveToText).
    virtual void SaveToText(orvel::crossplatform::TextOutput& output, bool withKeyframes) const;
    // Reads "baseKeyframer" (missing or invalid values keep theirs; no change hooks are called)
    // and, when the array "keyframes" exists, replaces the keyframes by new ones (CreateKeyframe,
    // then their LoadFromText), sorted. ReadText does the same, all or nothing: when memory runs out
    // or the array holds more than kMaxKeyframes entries it warns, changes nothing and gives false.
    virtual void LoadFromText(orvel::crossplatform::TextInput& input);
    bool ReadText(orvel::crossplatform::TextInput& input);
    // The most keyframes a text element may give a keyframer.
    static constexpr int kMaxKeyframes = 65536;

    // ---- Checksums ----
    // The checksum that all keyframe checksums include (a derived keyframer's settings); 0 here.
    virtual unsigned GetGlobalChecksum() const;
    // A keyframe's checksum: its properties checksum plus the global checksum (wrapping).
    unsigned CalcChecksum(const BaseKeyframe* keyframe) const;
    // Sets every keyframe's checksum to 0 (to be computed again).
    void ResetChecksums();

    // ---- Interpolated and subdivision keyframes (supplied by a derived keyframer) ----
    virtual const BaseKeyframe* GetInterpolatedBaseKeyframe() const { return nullptr; }
    virtual BaseKeyframe* GetSubdivisionKeyframe(int) { return nullptr; }
    virtual const BaseKeyframe* GetSubdivisionKeyframe(int) const { return nullptr; }
    virtual void EnsureSubdivisionValidity(int) {}
    // True when editing keyframe k would disturb a texture slot; the base cannot tell: true.
    virtual bool IsKeyframeInUse(int) const { return true; }

    // ---- Subdivisions and texture cycle ----
    SubdivInterpolation GetSubdivision(int index, double realTime) const;
    SubdivInterpolation GetSubdivisionInterpolation(double t) const;
    InterpolationInSubdivision GetInterpolationInSubdivision(float t) const;
    // Starts the real-time window at the real time when it has no length or lies in the future.
    void CalcRealtimeSubdivisionTimes();
    // See the header comment. Returns true when the subdivisions moved.
    bool Update(bool changed[3], float t, const SubdivInterpolation& sub);
    virtual void CycleTexturesForward();
    virtual void CycleTexturesBackward();
    // Hooks called when the setters below change a value.
    virtual void SubdivisionMethodChanged() {}
    virtual void NumSubdivisionsChanged() {}
    virtual void RecalculationModeChanged() {}

    int GetTextureCycle() const { return textureCycle; }
    int GetSubdivisionBaseIndex() const { return subdivisionBaseIndex; }
    unsigned GetSubdivisionCounter() const { return subdivisionCounter; }
    double GetRealtimeSubdivisionStart() const { return realtimeSubdivisionStart; }
    double GetRealtimeSubdivisionEnd() const { return realtimeSubdivisionEnd; }
    // The length of one subdivision of methods 0 and 1 in days.
    double GetSubdivisionLength() const;

    // ---- Settings ----
    int GetSubdivisionMethod() const { return subdivisionMethod; }
    void SetSubdivisionMethod(int method); // 0 to 2; other values are ignored with a warning
    int GetNumSubdivisions() const { return numSubdivisions; }
    void SetNumSubdivisions(int n); // clamped to 1..1000
    int GetRecalculationMode() const { return recalculationMode; }
    void SetRecalculationMode(int mode); // 0 or 1; other values are ignored with a warning
    double GetRealtimeSubdivisionSeconds() const { return realtimeSubdivisionSeconds; }
    void SetRealtimeSubdivisionSeconds(double seconds); // a finite value above 0, else ignored

    bool GetLoop() const { return loop; }
    void SetLoop(bool l) { loop = l; }
    double GetLoopStart() const { return loopStart; }
    double GetLoopPeriod() const { return loopPeriod; }
    // The sequence's time range: start and length (the loop period).
    void SetTimeRange(double start, double period);
    // True when the keyframer actually loops (see the header comment).
    bool IsLooping() const;

    // ---- Real time ----
    // The current real time becomes the previous one and `t` the current one.
    void SetRealTime(double t);
    double GetRealTime() const { return realTime; }
    double GetPreviousRealTime() const { return previousRealTime; }

protected:
    // The settings that the base's records hold, with their defaults. A derived keyframer takes
    // them before it reads its records and puts them back when its own part turns out damaged, and
    // starts a new sequence from the defaults. Putting them back calls no change hook.
    struct Settings
    {
        bool loop = false;
        double loopStart = 0.0;
        double loopPeriod = 1.0;
        int subdivisionMethod = kUniformOverLoop;
        int numSubdivisions = 8;
        int recalculationMode = kRecalculate;
        double realtimeSubdivisionSeconds = 10.0;
    };
    Settings GetSettings() const;
    void RestoreSettings(const Settings& settings);

    // Makes a keyframe of the derived type in the keyframer's memory (NewKeyframe<T> does it).
    virtual BaseKeyframe* CreateKeyframe() = 0;

    // Allocates a T from the memory interface and default-constructs it; null when out of memory.
    template <typename T> T* NewKeyframe()
    {
        void* p = memoryInterface->AllocateTracked(sizeof(T), alignof(T) > alignof(std::max_align_t) ? alignof(T) : 0,
                                                   "keyframe");
        if (!p)
            return nullptr;
        T* k = new (p) T();
        ORVEL_ASSERT(static_cast<void*>(static_cast<BaseKeyframe*>(k)) == p);
        return k;
    }
    // Destroys a keyframe made by CreateKeyframe (virtual destructor, then its memory).
    void DestroyKeyframe(BaseKeyframe* keyframe);

    orvel::base::MemoryInterface* memoryInterface;
    std::vector<BaseKeyframe*, orvel::base::MemoryInterfaceAllocator<BaseKeyframe*>> keyframes;
    bool keyframesSorted = true;

    double realTime = 0.0;
    double previousRealTime = 0.0;
    double realtimeSubdivisionStart = 0.0;
    double realtimeSubdivisionEnd = 0.0;
    double realtimeSubdivisionSeconds = 10.0;
    // The sequence time of the last Update (the time of real-time subdivisions).
    double subdivisionUpdateTime = 0.0;

    bool loop = false;
    double loopStart = 0.0;
    double loopPeriod = 1.0;

    int recalculationMode = kRecalculate;
    int subdivisionMethod = kUniformOverLoop;
    int numSubdivisions = 8;

    int textureCycle = 0;
    // Subdivision 0 (which starts at the time range's start) is the current one at first.
    int subdivisionBaseIndex = -1;
    unsigned subdivisionCounter = 0;
};
} // namespace orvel::sky
