/*
 * Keeps an owned, time-ordered list of keyframes, turns a time into a keyframe index and blend,
 * and steps a ring of three texture slots through numbered subdivisions of time. The slots stand
 * for subdivisionBaseIndex and the two after it, and the middle one is the current subdivision. In
 * real-time mode the calls go in order: SetRealTime, CalcRealtimeSubdivisionTimes to open a
 * window, GetSubdivisionInterpolation to find the target, then Update to move the ring and the
 * window to it. Lookups expect a sorted list, so SortKeyframes must run after edits that clear
 * keyframesSorted.
 */
#include "platform/sky/basekeyframer.h"

#include <algorithm>
#include <exception>
#include <cmath>
#include <limits>

#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

namespace orvel::sky
{
namespace
{
constexpr uint32_t kBaseKeyframerTag = 0x52464B42u; // "BKFR"
constexpr int32_t kBaseKeyframerVersion = 1;
constexpr int kMaxSubdivisions = 1000;

// Subdivision indices stay well inside the int range so that index arithmetic cannot overflow.
constexpr double kIndexLimit = double(std::numeric_limits<int>::max() / 4);

// The first test is negated so that NaN, which fails every comparison, also lands on the lower
// limit; converting NaN or an out-of-range double to int is undefined. The final cast truncates
// towards zero, so callers pass values already floored.
int ClampIndex(double x)
{
    if (!(x > -kIndexLimit))
        return -int(kIndexLimit);
    if (x > kIndexLimit)
        return int(kIndexLimit);
    return int(x);
}

// Gives the physical slot k places after the cycle's start: cycle 2 with k 2 gives 4 % 3 = 1.
// Adding 3 before the second remainder keeps a negative sum in range, so -1 becomes 2.
int Slot(int cycle, int k)
{
    return ((cycle + k) % 3 + 3) % 3;
}
} // namespace

// The list's allocator is built from the memoryInterface member, not the parameter, so that the
// default replaces null. This needs memoryInterface to be declared before keyframes in the class,
// since members are initialised in declaration order.
BaseKeyframer::BaseKeyframer(orvel::base::MemoryInterface* m)
    : memoryInterface(m ? m : orvel::base::GetDefaultMemoryInterface()),
      keyframes(orvel::base::MemoryInterfaceAllocator<BaseKeyframe*>(memoryInterface))
{
}

// Copies the settings alone. Keyframes stay with their owner, because sharing the pointers would
// make both keyframers destroy them, and the slot cycle and real-time window also stay as they
// were. The change hooks that the setters call are not called.
BaseKeyframer& BaseKeyframer::operator=(const BaseKeyframer& other)
{
    if (this == &other)
        return *this;
    loop = other.loop;
    loopStart = other.loopStart;
    loopPeriod = other.loopPeriod;
    subdivisionMethod = other.subdivisionMethod;
    numSubdivisions = other.numSubdivisions;
    recalculationMode = other.recalculationMode;
    realtimeSubdivisionSeconds = other.realtimeSubdivisionSeconds;
    return *this;
}

// Keyframes are returned to memoryInterface here, so that interface has to outlive the keyframer.
BaseKeyframer::~BaseKeyframer()
{
    ClearKeyframes();
}

// ---- Named values ----

bool BaseKeyframer::HasFloat(const char*) const
{
    return false;
}

float BaseKeyframer::GetFloat(const char*, const Variant32*) const
{
    return 0.0f;
}

const std::vector<NamedValue>& BaseKeyframer::GetNamedValues()
{
    // These names must agree with the chains in GetInt and SetInt: HasInt answers from this list,
    // while the values come from the chains. "Loop" is listed as a Bool but is read and written
    // through the int calls as 0 or 1.
    static const std::vector<NamedValue> list = {
        {"Loop", NamedValue::Bool},
        {"SubdivisionMethod", NamedValue::Int},
        {"NumSubdivisions", NamedValue::Int},
        {"RecalculationMode", NamedValue::Int},
    };
    return list;
}

bool BaseKeyframer::HasInt(const char* name) const
{
    // The qualified call keeps this to the base's own list, even where a derived class supplies a
    // longer one.
    for (const NamedValue& v : BaseKeyframer::GetNamedValues())
        if (NamesEqual(name, v.name))
            return true;
    return false;
}

int BaseKeyframer::GetInt(const char* name, const Variant32*) const
{
    if (NamesEqual(name, "Loop"))
        return loop ? 1 : 0;
    if (NamesEqual(name, "SubdivisionMethod"))
        return subdivisionMethod;
    if (NamesEqual(name, "NumSubdivisions"))
        return numSubdivisions;
    if (NamesEqual(name, "RecalculationMode"))
        return recalculationMode;
    return 0;
}

void BaseKeyframer::SetInt(const char* name, int value)
{
    if (NamesEqual(name, "Loop"))
        SetLoop(value != 0);
    else if (NamesEqual(name, "SubdivisionMethod"))
        SetSubdivisionMethod(value);
    else if (NamesEqual(name, "NumSubdivisions"))
        SetNumSubdivisions(value);
    else if (NamesEqual(name, "RecalculationMode"))
        SetRecalculationMode(value);
}

float BaseKeyframer::GetDefaultFloat(const char*) const
{
    return 0.0f;
}

int BaseKeyframer::GetDefaultInt(const char* name) const
{
    if (NamesEqual(name, "SubdivisionMethod"))
        return kUniformOverLoop;
    if (NamesEqual(name, "NumSubdivisions"))
        return 8;
    if (NamesEqual(name, "RecalculationMode"))
        return kRecalculate;
    return 0;
}

void BaseKeyframer::SetFloat(const char*, float) {}

// ---- Keyframes ----

BaseKeyframe* BaseKeyframer::GetKeyframe(int i)
{
    // Shares the index rules of the const overload; removing const is allowed because this object
    // is not const here.
    return const_cast<BaseKeyframe*>(static_cast<const BaseKeyframer*>(this)->GetKeyframe(i));
}

// An index outside the list wraps only while looping: with 4 keyframes, -1 gives (-1 + 4) % 4 = 3
// and 4 gives 0. Without looping it gives null, so callers must check the result.
const BaseKeyframe* BaseKeyframer::GetKeyframe(int i) const
{
    const int n = int(keyframes.size());
    if (n == 0)
        return nullptr;
    if (i >= 0 && i < n)
        return keyframes[size_t(i)];
    if (!IsLooping())
        return nullptr;
    return keyframes[size_t(((i % n) + n) % n)];
}

BaseKeyframe* BaseKeyframer::InsertKeyframe(float t)
{
    // The new keyframe belongs to this function until InsertKeyframeAt takes it. That call
    // destroys it if the list cannot grow, so the failure path below must not free it again.
    BaseKeyframe* k = CreateKeyframe();
    if (!k)
        return nullptr;
    k->time = t;
    // After every keyframe at or before t (in list order, without the loop's wrapping).
    int position = 0;
    // Using <= puts a new keyframe after those with the same time: among times 1, 2, 2, 3 a new 2
    // goes to position 3.
    for (const BaseKeyframe* other : keyframes)
        if (other->time <= t)
            ++position;
    if (!InsertKeyframeAt(position, k))
        return nullptr;
    return k;
}

void BaseKeyframer::SortKeyframes()
{
    // The sort is stable so that keyframes with equal times keep their list order, which decides
    // the one GetKeyframeInterpolation picks.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const BaseKeyframe* a, const BaseKeyframe* b) { return a->time < b->time; });
    keyframesSorted = true;
}

int BaseKeyframer::GetNumKeyframes() const
{
    return int(keyframes.size());
}

float BaseKeyframer::GetKeyframeTime(int i) const
{
    const BaseKeyframe* k = GetKeyframe(i);
    return k ? k->time : 0.0f;
}

int BaseKeyframer::GetCurrentSubdivision() const
{
    return subdivisionBaseIndex + 1;
}

int BaseKeyframer::GetKeyframeAtTime(double t) const
{
    return GetKeyframeInterpolation(t).index;
}

// Finds the keyframe at or before t and the blend towards its successor. For a loop with period 1
// and keyframes at 0.25 and 0.75, t = 2.0 is first brought to 1.0, inside 0.25 to 1.25. The
// keyframe is then index 1, its partner is keyframe 0 seen again at 1.25, and the blend is (1.0 -
// 0.75) / 0.5 = 0.5.
KeyframeInterpolation BaseKeyframer::GetKeyframeInterpolation(double t) const
{
    KeyframeInterpolation r;
    const int n = int(keyframes.size());
    if (n == 0)
        return r;
    // Taken as the earliest time, which holds only for a sorted list.
    const double t0 = keyframes[0]->time;
    if (std::isnan(t))
        t = t0;
    const bool looping = IsLooping();
    double end = 0.0; // the time of the partner after the last keyframe (looping only)
    if (looping)
    {
        const double P = loopPeriod;
        // fmod keeps the sign of its first argument, so a t before the first keyframe leaves u
        // below t0 and needs one period added. An infinite t makes fmod return NaN, which is
        // replaced by t0.
        double u = t0 + std::fmod(t - t0, P);
        if (std::isnan(u))
            u = t0;
        if (u < t0)
            u += P;
        // Adding P to a value just below t0 can round up to exactly t0 + P, which is the same
        // moment as t0.
        if (u >= t0 + P)
            u = t0;
        t = u;
        end = t0 + P;
    }
    else if (t < t0)
    {
        // Keyframe -1 (a derived keyframer's empty keyframe) stands at the start of the sequence's
        // time range: from there the value blends into keyframe 0, and before it, or when keyframe 0
        // is at or before that start, the value is wholly keyframe -1.
        r.index = -1;
        // With a start of 0 and keyframe 0 at time 2, t = 0.5 gives index -1 and a blend of 0.25.
        const double start = loopStart;
        if (std::isfinite(start) && double(t0) > start && t > start)
            r.interpolation = float(std::clamp((t - start) / (double(t0) - start), 0.0, 1.0));
        return r;
    }
    // The last keyframe at or before t; the list is sorted by the time it is read.
    int i = -1;
    // The scan does not stop at the first match, so the last of several keyframes with equal times
    // wins: times 1, 2, 2 and t = 2 give index 2. The next keyframe is then later than t, which
    // keeps the span from being zero.
    for (int j = 0; j < n; ++j)
        if (double(keyframes[size_t(j)]->time) <= t)
            i = j;
    if (i < 0)
        i = 0;
    r.index = i;
    double next;
    if (i + 1 < n)
        next = keyframes[size_t(i + 1)]->time;
    else if (looping)
        next = end;
    else
        return r; // past the last keyframe: wholly the last one
    const double ti = keyframes[size_t(i)]->time;
    const double span = next - ti;
    if (span > 0.0)
        r.interpolation = float(std::clamp((t - ti) / span, 0.0, 1.0));
    return r;
}

// Pairs an explicit destructor call with Deallocate because the storage comes from
// memoryInterface, where delete would give it to the wrong heap. The destructor is virtual, so a
// derived keyframe's own members are released too.
void BaseKeyframer::DestroyKeyframe(BaseKeyframe* keyframe)
{
    if (!keyframe)
        return;
    keyframe->~BaseKeyframe();
    memoryInterface->Deallocate(keyframe);
}

void BaseKeyframer::ClearKeyframes()
{
    for (BaseKeyframe* k : keyframes)
        DestroyKeyframe(k);
    keyframes.clear();
    // An empty list counts as sorted.
    keyframesSorted = true;
}

// Unlike GetKeyframe, this does not wrap the index while looping, so -1 is refused. Removing an
// entry cannot put the others out of order, so keyframesSorted stays as it is. Pointers to the
// removed keyframe are dangling afterwards.
bool BaseKeyframer::RemoveKeyframe(int i)
{
    if (i < 0 || i >= int(keyframes.size()))
        return false;
    DestroyKeyframe(keyframes[size_t(i)]);
    keyframes.erase(keyframes.begin() + i);
    return true;
}

// Appends whatever the keyframe's time is, so the list may need SortKeyframes afterwards.
bool BaseKeyframer::AddKeyframe(BaseKeyframe* keyframe)
{
    return InsertKeyframeAt(int(keyframes.size()), keyframe);
}

// Takes ownership of the keyframe: it ends up in the list, or is destroyed when the list cannot
// grow. After a false result the caller must not use or free it. An index outside 0 to n is moved
// to the nearer end.
bool BaseKeyframer::InsertKeyframeAt(int index, BaseKeyframe* keyframe)
{
    if (!keyframe)
        return false;
    const int n = int(keyframes.size());
    index = std::clamp(index, 0, n);
    try
    {
        keyframes.insert(keyframes.begin() + index, keyframe);
    }
    catch (const std::bad_alloc&)
    {
        ORVEL_WARN("BaseKeyframer: out of memory; the keyframe was not added.");
        DestroyKeyframe(keyframe);
        return false;
    }
    // In a list that was sorted, comparing the new entry with its two neighbours is enough to tell
    // whether it still is. The flag is only cleared here, never set, since a good fit between
    // neighbours says nothing about the rest of an unsorted list.
    if ((index > 0 && keyframes[size_t(index - 1)]->time > keyframe->time) ||
        (index + 1 <= n && keyframes[size_t(index + 1)]->time < keyframe->time))
        keyframesSorted = false;
    return true;
}

BaseKeyframe* BaseKeyframer::GetKeyframeByUniqueId(unsigned id)
{
    for (BaseKeyframe* k : keyframes)
        if (k->uniqueId == id)
            return k;
    return nullptr;
}

// For callers that have changed keyframe times directly. It only marks the list; the order changes
// when SortKeyframes runs.
void BaseKeyframer::KeyframesChanged()
{
    keyframesSorted = false;
}

// ---- Records ----

void BaseKeyframer::Save(Output& output) const
{
    // The record holds the settings alone, neither the keyframes nor the state of the slots and
    // window. Load reads the fields in this same order, so the two must change together.
    output.WriteValue(kBaseKeyframerTag);
    const int64_t sizePosition = output.GetWritePosition();
    output.WriteValue(int32_t(0));
    output.WriteValue(kBaseKeyframerVersion);
    output.WriteValue(int32_t(loop ? 1 : 0));
    output.WriteValue(loopStart);
    output.WriteValue(loopPeriod);
    output.WriteValue(int32_t(subdivisionMethod));
    output.WriteValue(int32_t(numSubdivisions));
    output.WriteValue(int32_t(recalculationMode));
    output.WriteValue(realtimeSubdivisionSeconds);
    const int64_t end = output.GetWritePosition();
    // If the stream has no usable position or cannot seek, the size stays 0, which Load takes as
    // nothing to skip.
    if (sizePosition >= 0 && end >= sizePosition && output.SeekWrite(sizePosition))
    {
        output.WriteValue(int32_t(end - sizePosition));
        output.SeekWrite(end);
    }
}

void BaseKeyframer::Load(Input& input)
{
    if (!input.good())
        return;
    const int64_t start = input.GetReadPosition();
    uint32_t tag = 0;
    if (!input.ReadValue(tag))
    {
        ORVEL_WARN("BaseKeyframer::Load: the record is truncated; settings unchanged.");
        return;
    }
    if (tag != kBaseKeyframerTag)
    {
        // Not ours: leave the stream where it was for the reader that follows.
        ORVEL_WARN("BaseKeyframer::Load: no keyframer record here; settings unchanged.");
        if (start >= 0)
            input.SeekRead(start);
        return;
    }
    const int64_t sizePosition = input.GetReadPosition();
    // Everything is read into locals first, so a record that ends early leaves the settings
    // untouched.
    int32_t size = 0, version = 0, l = 0, method = 0, n = 0, mode = 0;
    double rangeStart = 0.0, period = 0.0, seconds = 0.0;
    const bool ok = input.ReadValue(size) && input.ReadValue(version) && input.ReadValue(l) &&
                    input.ReadValue(rangeStart) && input.ReadValue(period) && input.ReadValue(method) &&
                    input.ReadValue(n) && input.ReadValue(mode) && input.ReadValue(seconds);
    if (!ok)
    {
        ORVEL_WARN("BaseKeyframer::Load: the record is truncated; settings unchanged.");
        return;
    }
    // Values are stored directly, without the setters and so without their change hooks. Unusable
    // ones leave the current setting in place, and the subdivision count is clamped to at least 1
    // because GetSubdivisionLength divides by it. The period is taken as it comes, since IsLooping
    // and GetSubdivisionLength test it whenever they use it.
    loop = l != 0;
    if (std::isfinite(rangeStart))
        loopStart = rangeStart;
    loopPeriod = period;
    if (method >= kUniformOverLoop && method <= kRealTime)
        subdivisionMethod = method;
    numSubdivisions = std::clamp(int(n), 1, kMaxSubdivisions);
    if (mode == kRecalculate || mode == kSmoothed)
        recalculationMode = mode;
    if (std::isfinite(seconds) && seconds > 0.0)
        realtimeSubdivisionSeconds = seconds;
    // A longer record (a later version) is skipped to its end.
    if (sizePosition >= 0 && size >= 0 && input.GetReadPosition() < sizePosition + size)
        input.SeekRead(sizePosition + size);
}

void BaseKeyframer::SaveToText(orvel::crossplatform::TextOutput& output, bool withKeyframes) const
{
    if (orvel::crossplatform::TextOutput* e = output.CreateSubElement("baseKeyframer"))
    {
        e->SetBool("Loop", loop);
        e->SetDouble("LoopStart", loopStart);
        e->SetDouble("LoopPeriod", loopPeriod);
        e->SetInt("SubdivisionMethod", subdivisionMethod);
        e->SetInt("NumSubdivisions", numSubdivisions);
        e->SetInt("RecalculationMode", recalculationMode);
        e->SetDouble("RealtimeSubdivisionSeconds", realtimeSubdivisionSeconds);
    }
    if (!withKeyframes)
        return;
    std::vector<orvel::crossplatform::TextOutput*> elements = output.CreateArray("keyframes", int(keyframes.size()));
    // Stops at the shorter of the two lists, in case fewer elements came back than were asked for.
    for (size_t i = 0; i < elements.size() && i < keyframes.size(); ++i)
        keyframes[i]->SaveToText(*elements[i]);
}

void BaseKeyframer::LoadFromText(orvel::crossplatform::TextInput& input)
{
    ReadText(input);
}

// Either takes the whole text or, on returning false, leaves settings and keyframes as they were.
// LoadFromText drops this result, so a caller that must know about failure calls this one.
bool BaseKeyframer::ReadText(orvel::crossplatform::TextInput& input)
{
    // The settings and the new keyframes are made aside and taken together once all are there.
    Settings s = GetSettings();
    // Each current value is passed as the default, so a name absent from the text keeps its
    // setting.
    if (orvel::crossplatform::TextInput* e = input.GetSubElement("baseKeyframer"))
    {
        s.loop = e->GetBool("Loop", s.loop);
        const double start = e->GetDouble("LoopStart", s.loopStart);
        if (std::isfinite(start))
            s.loopStart = start;
        s.loopPeriod = e->GetDouble("LoopPeriod", s.loopPeriod);
        const int method = e->GetInt("SubdivisionMethod", s.subdivisionMethod);
        if (method >= kUniformOverLoop && method <= kRealTime)
            s.subdivisionMethod = method;
        s.numSubdivisions = std::clamp(e->GetInt("NumSubdivisions", s.numSubdivisions), 1, kMaxSubdivisions);
        const int mode = e->GetInt("RecalculationMode", s.recalculationMode);
        if (mode == kRecalculate || mode == kSmoothed)
            s.recalculationMode = mode;
        const double seconds = e->GetDouble("RealtimeSubdivisionSeconds", s.realtimeSubdivisionSeconds);
        if (std::isfinite(seconds) && seconds > 0.0)
            s.realtimeSubdivisionSeconds = seconds;
    }
    // An absent array keeps the present keyframes, while an empty one removes them all.
    const bool replaceKeyframes = input.HasArray("keyframes");
    std::vector<BaseKeyframe*> made;
    try
    {
        if (replaceKeyframes)
        {
            const std::vector<orvel::crossplatform::TextInput*> elements = input.GetArray("keyframes");
            if (elements.size() > size_t(kMaxKeyframes))
            {
                ORVEL_WARN("BaseKeyframer::LoadFromText: " << elements.size() << " keyframes is more than a keyframer "
                                                           << "holds (" << kMaxKeyframes << "); nothing was read.");
                return false;
            }
            // With room reserved, push_back below cannot throw, which would lose a keyframe
            // already created but not yet in the list that the handler cleans up.
            made.reserve(elements.size());
            for (orvel::crossplatform::TextInput* element : elements)
            {
                BaseKeyframe* k = CreateKeyframe();
                if (!k)
                    throw std::bad_alloc();
                made.push_back(k);
                k->LoadFromText(*element);
            }
            // Growing the real list is the last step that may run out of memory, so it is done
            // before anything is replaced. ClearKeyframes keeps the capacity, because clearing a
            // vector does not release it.
            keyframes.reserve(made.size());
        }
    }
    catch (const std::exception&)
    {
        // These keyframes never reached the real list, so nothing else would destroy them. A null
        // from CreateKeyframe is thrown as bad_alloc to arrive here as well.
        for (BaseKeyframe* k : made)
            DestroyKeyframe(k);
        ORVEL_WARN("BaseKeyframer::LoadFromText: out of memory; nothing was read.");
        return false;
    }
    // The replacement starts here: settings first, then the old keyframes are destroyed and the
    // new ones take their place.
    RestoreSettings(s);
    if (replaceKeyframes)
    {
        ClearKeyframes();
        for (BaseKeyframe* k : made)
            keyframes.push_back(k); // room was reserved
        keyframesSorted = false;
        SortKeyframes();
    }
    return true;
}

// ---- Checksums ----

unsigned BaseKeyframer::GetGlobalChecksum() const
{
    // Zero adds nothing to the sum in CalcChecksum.
    return 0;
}

unsigned BaseKeyframer::CalcChecksum(const BaseKeyframe* keyframe) const
{
    if (!keyframe)
        return 0;
    // Unsigned addition wraps, so overflow is harmless. As the global part is included, a change
    // to it makes checksums cached from this sum out of date until ResetChecksums clears them.
    return keyframe->GetPropertiesChecksum() + GetGlobalChecksum();
}

void BaseKeyframer::ResetChecksums()
{
    for (BaseKeyframe* k : keyframes)
        k->checksum = 0;
}

// ---- Subdivisions ----

double BaseKeyframer::GetSubdivisionLength() const
{
    // A length of 1 is divided up unless the method spreads subdivisions over a usable loop: 8
    // subdivisions are 0.25 long over a period of 2, and 0.125 otherwise.
    double span = 1.0;
    if (subdivisionMethod == kUniformOverLoop && std::isfinite(loopPeriod) && loopPeriod > 0.0)
        span = loopPeriod;
    return span / double(numSubdivisions);
}

SubdivInterpolation BaseKeyframer::GetSubdivision(int index, double) const
{
    SubdivInterpolation s;
    s.index = index;
    // Real-time subdivisions have no fixed place in sequence time, so they take the time last
    // given to Update.
    if (subdivisionMethod == kRealTime)
        s.time = subdivisionUpdateTime;
    else
        s.time = loopStart + double(index) * GetSubdivisionLength();
    return s;
}

// Locates t, or in real-time mode the current real time, among the subdivisions. With a loopStart
// of 0 and a length of 0.125, t = 0.3 gives x = 2.4, so index 2, blend 0.4 and time 0.25. Times
// before loopStart give negative indices, because floor rounds downwards.
SubdivInterpolation BaseKeyframer::GetSubdivisionInterpolation(double t) const
{
    SubdivInterpolation s;
    if (subdivisionMethod == kRealTime)
    {
        s.index = subdivisionBaseIndex + 1;
        s.time = t;
        const double D = realtimeSubdivisionSeconds;
        // Without an open window, or with a real time before it, the current subdivision is
        // returned, so Update has no steps to take. The negated comparison catches a NaN real time
        // as well.
        if (realtimeSubdivisionEnd - realtimeSubdivisionStart <= 0.0 || !(realTime >= realtimeSubdivisionStart))
            return s;
        // Counts window lengths since the start: with a current index of 5, a start of 10, a
        // length of 2 and a real time of 13, x is 1.5, giving index 6 and blend 0.5.
        const double x = (realTime - realtimeSubdivisionStart) / D;
        const double whole = std::floor(x);
        s.index = ClampIndex(double(s.index) + whole);
        s.interpolation = float(std::clamp(x - whole, 0.0, 1.0));
        return s;
    }
    const double L = GetSubdivisionLength();
    if (!std::isfinite(t))
    {
        // A time that is not finite cannot be placed, so the current subdivision is kept and
        // Update does not move.
        s.index = subdivisionBaseIndex + 1;
        s.time = loopStart + double(s.index) * L;
        return s;
    }
    const double x = (t - loopStart) / L;
    const double whole = std::floor(x);
    s.index = ClampIndex(whole);
    // Narrowing to float can round the fraction up: an x a hair under 3 has index 2 and a fraction
    // that becomes 1.0f. The step below lowers it to the largest float under 1, so the blend
    // always stays below 1 for this index.
    s.interpolation = float(std::clamp(x - double(s.index), 0.0, 1.0));
    if (s.interpolation >= 1.0f) // a fraction that rounds up to 1 belongs to the next subdivision
        s.interpolation = std::nextafter(1.0f, 0.0f);
    s.time = loopStart + double(s.index) * L;
    return s;
}

// Chooses the two adjacent slots to blend. With a base index of 4 the slots stand for 4, 5 and 6:
// subdivision 5 at 0.3 blends the second and third by 0.3, and subdivision 4 at 0.3 the first and
// second. Anything later is held wholly at the third slot, anything earlier wholly at the first,
// until Update catches up.
InterpolationInSubdivision BaseKeyframer::GetInterpolationInSubdivision(float t) const
{
    const SubdivInterpolation sub = GetSubdivisionInterpolation(t);
    InterpolationInSubdivision r;
    const int current = subdivisionBaseIndex + 1;
    if (sub.index >= current)
    {
        r.a = Slot(textureCycle, 1);
        r.b = Slot(textureCycle, 2);
        r.interpolation = sub.index == current ? sub.interpolation : 1.0f;
    }
    else
    {
        r.a = Slot(textureCycle, 0);
        r.b = Slot(textureCycle, 1);
        r.interpolation = sub.index == subdivisionBaseIndex ? sub.interpolation : 0.0f;
    }
    return r;
}

void BaseKeyframer::CalcRealtimeSubdivisionTimes()
{
    // Opens a window only when there is none or the real time has gone back before it. One that
    // has run out is left alone, because Update moves it on by the number of steps taken.
    if (realtimeSubdivisionEnd - realtimeSubdivisionStart <= 0.0 || realTime < realtimeSubdivisionStart)
    {
        realtimeSubdivisionStart = realTime;
        realtimeSubdivisionEnd = realTime + realtimeSubdivisionSeconds;
    }
}

// Moves the ring until sub.index is the current subdivision, and returns whether it moved. The
// changed flags are only ever set here, so the caller clears them beforehand; their indices count
// from the cycle's start after the move and are not physical slots.
bool BaseKeyframer::Update(bool changed[3], float t, const SubdivInterpolation& sub)
{
    // Stored before the early return, so GetSubdivision has the latest time even when the ring
    // stays put.
    subdivisionUpdateTime = t;
    const int64_t steps = int64_t(sub.index) - int64_t(subdivisionBaseIndex + 1);
    if (steps == 0)
        return false;
    if (subdivisionMethod == kRealTime && steps > 0)
    {
        const double D = realtimeSubdivisionSeconds;
        // Advancing by whole lengths keeps the fraction already elapsed: a start of 10, a length
        // of 2 and one step give 12 to 14, and a real time of 13 stays halfway through.
        realtimeSubdivisionStart += double(steps) * D;
        // Rounding over many steps must never leave the window off the real time.
        if (realtimeSubdivisionStart > realTime || realtimeSubdivisionStart + D <= realTime)
            realtimeSubdivisionStart = realTime;
        realtimeSubdivisionEnd = realtimeSubdivisionStart + D;
    }
    const bool forward = steps > 0;
    int64_t remaining = forward ? steps : -steps;
    // With a base index of 2 and a target of 10 there are 7 steps: 4 are skipped, taking the base
    // to 6, and the last 3 bring it to 9, one below the target. The cycle functions are thus
    // called at most three times, however far the time jumps.
    if (remaining > 3)
    {
        // The slots are refilled by the last three steps; the ones before them would be refilled again.
        const int64_t skip = remaining - 3;
        subdivisionBaseIndex = int(int64_t(subdivisionBaseIndex) + (forward ? skip : -skip));
        remaining = 3;
    }
    // A forward step brings new content in at the far end, place 2, and a second step pushes the
    // first newcomer to place 1. Backward steps mirror this from place 0. Three steps replace
    // everything.
    if (changed)
    {
        if (remaining >= 3)
            changed[0] = changed[1] = changed[2] = true;
        else if (forward)
        {
            changed[2] = true;
            if (remaining == 2)
                changed[1] = true;
        }
        else
        {
            changed[0] = true;
            if (remaining == 2)
                changed[1] = true;
        }
    }
    for (int64_t i = 0; i < remaining; ++i)
    {
        const int before = subdivisionBaseIndex;
        if (forward)
            CycleTexturesForward();
        else
            CycleTexturesBackward();
        if (subdivisionBaseIndex == before)
        {
            ORVEL_WARN_ONCE_BREAK("BaseKeyframer::Update: a texture-cycle operation did not move the subdivisions.");
            // Setting the index directly makes the next Update with the same target find no steps
            // left, where it would otherwise try again on each call.
            subdivisionBaseIndex = sub.index - 1;
            break;
        }
    }
    return true;
}

// The former second slot becomes the first, and the former first becomes the third, ready for
// refilling: going from cycle 0 to 1 puts physical slot 0 in third place. No slot's content is
// moved.
void BaseKeyframer::CycleTexturesForward()
{
    ++subdivisionBaseIndex;
    textureCycle = (textureCycle + 1) % 3;
}

void BaseKeyframer::CycleTexturesBackward()
{
    --subdivisionBaseIndex;
    // Adding 2 is the same as subtracting 1 modulo 3 but never goes negative: cycle 0 becomes 2.
    // This exactly undoes a forward step.
    textureCycle = (textureCycle + 2) % 3;
}

// ---- Settings ----

void BaseKeyframer::SetSubdivisionMethod(int method)
{
    if (method < kUniformOverLoop || method > kRealTime)
    {
        ORVEL_WARN("BaseKeyframer: no subdivision method " << method << "; it stays " << subdivisionMethod << ".");
        return;
    }
    if (method == subdivisionMethod)
        return;
    // The hook runs only on a real change and after the new value is stored, so it can read the
    // new method.
    subdivisionMethod = method;
    SubdivisionMethodChanged();
}

void BaseKeyframer::SetNumSubdivisions(int n)
{
    // Clamping comes before the comparison, so asking for 5000 when the count is already 1000 is
    // no change and does not call the hook.
    n = std::clamp(n, 1, kMaxSubdivisions);
    if (n == numSubdivisions)
        return;
    numSubdivisions = n;
    NumSubdivisionsChanged();
}

void BaseKeyframer::SetRecalculationMode(int mode)
{
    if (mode != kRecalculate && mode != kSmoothed)
    {
        ORVEL_WARN("BaseKeyframer: no recalculation mode " << mode << "; it stays " << recalculationMode << ".");
        return;
    }
    if (mode == recalculationMode)
        return;
    recalculationMode = mode;
    RecalculationModeChanged();
}

void BaseKeyframer::SetRealtimeSubdivisionSeconds(double seconds)
{
    // GetSubdivisionInterpolation divides by this length, so zero, negative and non-finite values
    // are ignored.
    if (std::isfinite(seconds) && seconds > 0.0)
        realtimeSubdivisionSeconds = seconds;
}

// Gives a copy that ReadText can edit aside before RestoreSettings applies it. A new setting has
// to be added to both functions and to operator=, or it is silently lost on the way.
BaseKeyframer::Settings BaseKeyframer::GetSettings() const
{
    Settings s;
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopPeriod = loopPeriod;
    s.subdivisionMethod = subdivisionMethod;
    s.numSubdivisions = numSubdivisions;
    s.recalculationMode = recalculationMode;
    s.realtimeSubdivisionSeconds = realtimeSubdivisionSeconds;
    return s;
}

// Assigns without checking values or calling the change hooks, so the caller supplies settings
// that are already valid.
void BaseKeyframer::RestoreSettings(const Settings& s)
{
    loop = s.loop;
    loopStart = s.loopStart;
    loopPeriod = s.loopPeriod;
    subdivisionMethod = s.subdivisionMethod;
    numSubdivisions = s.numSubdivisions;
    recalculationMode = s.recalculationMode;
    realtimeSubdivisionSeconds = s.realtimeSubdivisionSeconds;
}

void BaseKeyframer::SetTimeRange(double start, double period)
{
    if (std::isfinite(start))
        loopStart = start;
    // Taken without a check: a zero, negative or non-finite period means no looping to IsLooping.
    loopPeriod = period;
}

// Looping takes effect only if the flag is set, the period is usable and the keyframes fit within
// one period. The comparison is strict: times 0 and 1 with a period of 1 do not loop, as the last
// keyframe would coincide with the first one's return.
bool BaseKeyframer::IsLooping() const
{
    if (!loop || !std::isfinite(loopPeriod) || !(loopPeriod > 0.0))
        return false;
    if (keyframes.empty())
        return true;
    // Looks at every time instead of just the two ends, so the answer is right for an unsorted
    // list too.
    float lo = keyframes[0]->time, hi = lo;
    for (const BaseKeyframe* k : keyframes)
    {
        lo = std::min(lo, k->time);
        hi = std::max(hi, k->time);
    }
    return double(hi) - double(lo) < loopPeriod;
}

void BaseKeyframer::SetRealTime(double t)
{
    // The old value must be saved before it is overwritten; a second call with the same time makes
    // both equal.
    previousRealTime = realTime;
    realTime = t;
}
} // namespace orvel::sky
