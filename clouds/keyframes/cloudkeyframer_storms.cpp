// Storms of a cloud keyframer: the storm list, strike timing and generation, the lightning the
// renderers read, and a storm's named values.
//
// Strike times and geometry come from the keyframer's seeded generator, so the same time always
// gives the same strike. Every seed is derived without signed overflow: where the plain integer
// formula would overflow, the value wraps modulo 2^32 instead.
#include "platform/sky/basekeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/math/randomnumbergenerator.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace orvel::clouds
{
namespace
{
// Runs the lightning of a cloud layer's storms: sky time in days, or real time in seconds when
// realTime is set, becomes a strike index, a strike time and a bolt. UpdateStorms has each storm
// drop a finished strike and then refills an empty one through AddStrike, which puts the result in
// the strikes map. The lightning queries pick a storm by time, read its stored strike and derive
// the look from it. Storms made by AddStorm share one generator that even const methods reseed, so
// code must seed just before it draws, and calls on different threads must not overlap.
constexpr float kPi = 3.1415926536f;
constexpr double kSecondsPerDay = 86400.0;
// The lightning renderer's limits: levels 0 to 4, at most 12 branches per branch point.
constexpr int kMaxLevels = 5;
constexpr int kMaxBranches = 12;

// Truncates toward zero and clamps to the int range; 0 for NaN.
int SafeInt(double v)
{
    // NaN has to be caught first: it fails both range tests below, and converting it to int is
    // undefined.
    if (std::isnan(v))
        return 0;
    // The limits are tested before the cast because an out-of-range conversion is undefined too.
    // 3e9 gives 2147483647, while 2147483646.9 passes and is cut to 2147483646.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// Truncates toward zero and wraps modulo 2^32 into the int range (the value itself wherever it
// fits); 0 for a value that is not finite.
int WrapInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Takes off whole multiples of 2^32 and keeps the sign: 5000000000 leaves 705032704.
    const double w = std::fmod(std::trunc(v), 4294967296.0); // exact, |w| < 2^32
    // The step through int64_t is needed because converting a negative double straight to uint32_t
    // is undefined. -5 becomes 4294967291 as unsigned and -5 again as int; 3000000000 becomes
    // -1294967296.
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(w)));
}

int WrappingAdd(int a, int b)
{
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Names compare without regard to case.
bool Is(const char* a, const char* b) { return orvel::sky::NamesEqual(a, b); }

using Storm = CloudKeyframer::Storm;

// The float names of a storm, synonyms after the name they stand for.
struct StormFloatName
{
    const char* name;
    // A function rather than a member pointer, because a pointer to member cannot reach into a
    // nested member such as centreKm.x.
    float* (*field)(Storm&);
    const char* synonymOf;
};

// The lambda captures nothing, so it converts to the plain function pointer in StormFloatName. The
// address it returns is valid only as long as the storm it was given.
#define ORVEL_STORM_FIELD(member) [](Storm& s) -> float* { return &s.member; }

// One row is enough to have a float listed, read and set by name, since GetNamedValues and
// FloatMember both walk this table. A synonym has the same field as its main name, so setting
// "Red" also changes "colour.x".
const StormFloatName kStormFloatNames[] = {
    {"radiusKm", ORVEL_STORM_FIELD(radiusKm), nullptr},
    {"centreKmx", ORVEL_STORM_FIELD(centreKm.x), nullptr},
    {"centreKmy", ORVEL_STORM_FIELD(centreKm.y), nullptr},
    {"start_time", ORVEL_STORM_FIELD(start_time), nullptr},
    {"end_time", ORVEL_STORM_FIELD(end_time), nullptr},
    {"sheet", ORVEL_STORM_FIELD(sheet), nullptr},
    {"StrikeDurationSeconds", ORVEL_STORM_FIELD(strikeDurationSeconds), nullptr},
    {"strikeFrequencyPerSecond", ORVEL_STORM_FIELD(strikeFrequencyPerSecond), nullptr},
    {"StrikeThicknessMetres", ORVEL_STORM_FIELD(strikeThicknessMetres), nullptr},
    {"roughness", ORVEL_STORM_FIELD(roughness), nullptr},
    {"motion", ORVEL_STORM_FIELD(motion), nullptr},
    {"branchAngleDegrees", ORVEL_STORM_FIELD(branchAngleDegrees), nullptr},
    {"maxRadiance", ORVEL_STORM_FIELD(maxRadiance), nullptr},
    {"minPixelWidth", ORVEL_STORM_FIELD(minPixelWidth), nullptr},
    {"colour.x", ORVEL_STORM_FIELD(colour.x), nullptr},
    {"Red", ORVEL_STORM_FIELD(colour.x), "colour.x"},
    {"colour.y", ORVEL_STORM_FIELD(colour.y), nullptr},
    {"Green", ORVEL_STORM_FIELD(colour.y), "colour.y"},
    {"colour.z", ORVEL_STORM_FIELD(colour.z), nullptr},
    {"Blue", ORVEL_STORM_FIELD(colour.z), "colour.z"},
};

#undef ORVEL_STORM_FIELD

// The int names ("realTime" is handled apart: it is a bool).
struct StormIntName
{
    const char* name;
    int Storm::*member;
    const char* synonymOf;
};

const StormIntName kStormIntNames[] = {
    {"seed", &Storm::seed, nullptr},
    {"randomSeed", &Storm::seed, "seed"},
    {"numBranches", &Storm::numBranches, nullptr},
    {"numLevels", &Storm::numLevels, nullptr},
};

// The float member a name stands for, or null.
const float* FloatMember(const Storm& s, const char* name)
{
    // The const_cast is there because the field functions take a non-const Storm. Nothing is
    // written here; only SetFloat, itself non-const, writes through the result.
    for (const StormFloatName& e : kStormFloatNames)
        if (Is(name, e.name))
            return e.field(const_cast<Storm&>(s));
    return nullptr;
}

// The int member a name stands for, or null.
const int* IntMember(const Storm& s, const char* name)
{
    for (const StormIntName& e : kStormIntNames)
        if (Is(name, e.name))
            return &(s.*e.member);
    return nullptr;
}
} // namespace

const int CloudKeyframer::Storm::kStormQueryId = 827613;

// A null generator is allowed: the strikes map then gets a null memory interface, AddStrike makes
// no strikes, and the strike's look is worked out without random draws.
CloudKeyframer::Storm::Storm(orvel::math::RandomNumberGenerator* rng)
    : randomNumberGenerator(rng),
      strikes(StrikeMap::allocator_type(rng ? rng->GetMemoryInterface() : nullptr))
{
}

// ---- Strikes ----

int CloudKeyframer::Storm::SpawnStrike(float time, vec3 startPos, vec3 endPos, float, vec3, bool cloudToCloud,
                                       float duration, float flashDuration)
{
    // The id is one above the last one used and wraps at the int limit. It is only stored in
    // strikeCounter once the insert has succeeded.
    const int id = WrappingAdd(strikeCounter, 1);
    Strike s;
    // A provisional seed: AddStrike replaces it with one derived from the time.
    s.seed = id;
    s.startPos = startPos;
    s.endPos = endPos;
    s.time = time;
    s.duration = duration;
    s.flashDuration = flashDuration;
    s.cloudToCloud = cloudToCloud;
    try
    {
        strikes.insert_or_assign(id, s);
    }
    catch (const std::exception&)
    {
        // The memory interface refused the node: no strike, and the id is not used up.
        return 0;
    }
    strikeCounter = id;
    return id;
}

Strike CloudKeyframer::Storm::GetStrike(int) const
{
    // The index argument is ignored: the answer is the strike with the lowest id, or a default
    // Strike when there is none.
    if (strikes.empty())
        return Strike();
    return strikes.begin()->second;
}

// Each index owns one period of 1 / f seconds, and the strike falls at a random but repeatable
// point in it. Real time example: f = 0.5, d = 0.5 and index 1 give lo = 2 and hi = 3.5, so r =
// 0.4 places the strike at 2.6 s. The end is pulled in by d so that a strike of nominal length
// finishes before the next period.
float CloudKeyframer::Storm::GetStrikeTime(int index) const
{
    const float f = strikeFrequencyPerSecond;
    const float d = strikeDurationSeconds;
    // A storm without strikes: answer its start rather than dividing by nothing.
    if (!(f > 0.0f) || !(d > 0.0f))
        return realTime ? 0.0f : start_time;
    if (!randomNumberGenerator)
        return 0.0f;
    // Seeding from the index alone makes the answer independent of earlier draws. The unsigned
    // product wraps for large or negative indices.
    randomNumberGenerator->Seed(static_cast<uint32_t>(index) * 1010u);
    const float r = randomNumberGenerator->FRand();
    if (realTime)
    {
        const float lo = static_cast<float>(index) / f;
        const float hi = (static_cast<float>(index) + 1.0f) / f - d;
        return lo + r * (hi - lo);
    }
    // Strikes per day, for instance 43200 at f = 0.5. The sums are done in double because a period
    // is a tiny fraction of a day, and only the result is narrowed to float.
    const double P = static_cast<double>(f) * kSecondsPerDay;
    const double lo = start_time + index / P;
    const double hi = start_time + (index + 1.0) / P - d / kSecondsPerDay;
    return static_cast<float>(lo + r * (hi - lo));
}

// Besides answering the index, this leaves the generator seeded from the storm's start time, so a
// caller that goes on drawing from it gets numbers that belong to the storm and not to the moment.
int CloudKeyframer::Storm::GetLastStrikeIndex(float time, float rt) const
{
    if (randomNumberGenerator)
        randomNumberGenerator->Seed(static_cast<uint32_t>(WrapInt(start_time * 100000.0f)));
    if (realTime)
        return SafeInt(rt * strikeFrequencyPerSecond);
    return SafeInt((static_cast<double>(time) - start_time) * strikeFrequencyPerSecond * kSecondsPerDay);
}

float CloudKeyframer::Storm::GetStrikeTime(float time, float rt) const
{
    const int index =
        realTime
            ? SafeInt(rt * strikeFrequencyPerSecond)
            : SafeInt((static_cast<double>(time) - start_time) * strikeFrequencyPerSecond * kSecondsPerDay);
    return GetStrikeTime(index);
}

int CloudKeyframer::Storm::GetTotalNumStrikes() const
{
    if (!(strikeFrequencyPerSecond > 0.0f) || !(strikeDurationSeconds > 0.0f))
        return 0;
    if (realTime)
        return 1;
    const double n = (static_cast<double>(end_time) - start_time) / (strikeDurationSeconds / kSecondsPerDay);
    // A storm that ends before it starts has no strikes rather than a negative count.
    return std::max(0, SafeInt(n));
}

// Makes the strike of the current period, if it is not over yet. The storm's existing strikes are
// not looked at; UpdateStorms calls this only when there are none.
void CloudKeyframer::Storm::AddStrike(float cloudBaseKm, float time, float rt)
{
    if (!randomNumberGenerator)
        return;
    if (!(strikeFrequencyPerSecond > 0.0f) || !(strikeDurationSeconds > 0.0f))
        return;
    // D and T in the storm's unit (seconds or days); S in seconds.
    const float T = realTime ? rt : time;
    const float D = realTime ? strikeDurationSeconds : strikeDurationSeconds / 86400.0f;
    // S is a float like T; S * 999.5 is then exact in double.
    const float S = realTime ? T : T * 86400.0f;
    // int(S) + (int(S * 999.5) mod 35), wrapping where the int form would overflow.
    const double product = static_cast<double>(S) * 999.5;
    // Worked example: S = 10.5 gives 10 from the whole part, and 10494.75 cut to 10494 leaves 29
    // modulo 35, so the seed is 39. An infinite or NaN time gives seed 0.
    const int strikeSeed =
        std::isfinite(S) ? WrappingAdd(WrapInt(S), static_cast<int>(std::fmod(std::trunc(product), 35.0))) : 0;
    // Must come before the Seed call below, because GetStrikeTime reseeds the same generator for
    // its own draw.
    const float strikeTime = GetStrikeTime(time, rt);
    // The strike of the current period is already over.
    if (T > strikeTime + D)
        return;
    orvel::math::RandomNumberGenerator& rng = *randomNumberGenerator;
    // From here on the order and number of draws decide the bolt. Adding, removing or swapping a
    // draw changes the strikes that come out for a given time.
    rng.Seed(static_cast<uint32_t>(strikeSeed));
    const float angle = rng.FRand(0.0f, 2.0f * kPi);
    // Metres from a radius in kilometres, so the strike starts between half the radius and the
    // full radius from the centre: 5000 to 10000 m for a 10 km storm.
    const float distance = rng.FRand(500.0f * radiusKm, 1000.0f * radiusKm);
    vec3 startPos(1000.0f * centreKm.x + distance * std::cos(angle),
                  1000.0f * centreKm.y + distance * std::sin(angle),
                  1000.0f * (cloudBaseKm + rng.FRand(0.25f, 4.0f)));
    vec3 endPos = startPos;
    bool cloudToCloud = false;
    // The larger sheet is, the more often the strike runs between clouds; at 0 or below it goes to
    // the ground for a draw that is not negative.
    const float p = rng.FRand();
    if (sheet > p)
    {
        const float length = rng.FRand(1.5f, 8.0f) * 1000.0f;
        const float angle2 = rng.FRand(0.0f, 2.0f * kPi);
        endPos = startPos + vec3(length * std::cos(angle2), length * std::sin(angle2), 1000.0f * rng.FRand());
        cloudToCloud = true;
    }
    else
    {
        endPos.z = 0.0f; // straight down to the ground
    }
    // The visible length and the flash are drawn separately, both as fractions of D and in its
    // unit. With D = 1, a length of 0.3 and a flash of 0.5, the strike ends at progress 0.6 and
    // never reaches the flicker stage.
    const float duration = D * (rng.FRand() + 0.2f);
    const float flashDuration = D * rng.FRand(0.2f, 0.8f);
    const int id =
        SpawnStrike(strikeTime, startPos, endPos, 1.0f, colour, cloudToCloud, duration, flashDuration);
    // The id only serves as the map key. The time-based seed stored here is the one that shapes
    // the lightning and is exported.
    if (id != 0)
        strikes[id].seed = strikeSeed;
}

// Drops at most one strike per call: the first that is over, or that lies more than half a period
// ahead, as happens when time is set back. At one strike every 2 s, a strike at 10 s is dropped
// once t is below 9 s.
void CloudKeyframer::Storm::Update(float time, float rt)
{
    const float t = realTime ? rt : time;
    const float f = strikeFrequencyPerSecond;
    // Without strike periods only strikes that are over are dropped.
    const float interval = !(f > 0.0f) ? std::numeric_limits<float>::infinity()
                           : realTime  ? 1.0f / f
                                       : 1.0f / (f * 3600.0f * 24.0f);
    for (auto it = strikes.begin(); it != strikes.end(); ++it)
    {
        const Strike& s = it->second;
        if (t > s.time + s.duration || t < s.time - interval / 2.0f)
        {
            // Erasing invalidates the iterator, so the loop must not go on after it.
            strikes.erase(it);
            return;
        }
    }
}

// Combines the stored strike with the storm's settings for one moment. numLevels stays 0 on the
// early returns, which callers take to mean that there is nothing to draw; the fields set further
// down are then not filled in.
LightningProperties CloudKeyframer::Storm::GetLightningProperties(float time, float rt, float) const
{
    LightningProperties L;
    L.minPixelWidth = minPixelWidth;
    L.strike = GetStrike(0);
    // The storm's own seed is mixed in, so changing it alters the bolt's shape but not the strike
    // times.
    L.seed = WrappingAdd(seed, L.strike.seed);
    L.numLevels = 0;
    L.numBranches = 0;
    if (!(strikeFrequencyPerSecond > 0.0f) || !(strikeDurationSeconds > 0.0f))
        return L;
    const float t = realTime ? rt : time;
    // t / c is seconds in both modes.
    const float c = realTime ? 1.0f : 1.0f / 86400.0f;
    const Strike& s = L.strike;
    // The strike shows from its start time up to and including start plus duration; one without a
    // positive duration is never shown.
    if (t < s.time || t - s.time > s.duration || !(s.duration > 0.0f))
        return L;

    L.thicknessMetres = strikeThicknessMetres;
    L.roughness = roughness;
    L.motion = motion;
    // Kept within what the lightning renderer can generate and draw.
    L.numLevels = std::clamp(numLevels, 0, kMaxLevels);
    L.numBranches = std::clamp(numBranches, 1, kMaxBranches);
    // For 12 branches this gives 3 bits and mask 7, for 5 branches 2 bits and mask 3, and for 1
    // branch 0 bits and mask 0. The clamp to at least 1 keeps branchBits from becoming -1.
    L.branchBits = std::bit_width(static_cast<unsigned>(L.numBranches)) - 1; // floor(log2(n))
    L.branchMask = (1 << L.branchBits) - 1;

    // Both times are in the storm's unit, so the ratio has none. It passes 1 when the strike
    // outlasts its flash.
    L.progress = (t - s.time) / s.flashDuration;
    float r1 = 0.0f, r2 = 0.0f;
    if (randomNumberGenerator)
    {
        randomNumberGenerator->Seed(static_cast<uint32_t>(L.seed));
        r1 = randomNumberGenerator->FRand();
        r2 = randomNumberGenerator->FRand();
    }
    // Two fast waves with random rates are multiplied, and the factor 0.25 keeps the product
    // between 0 and 1. Without a generator both rates are 0 and the result is a steady 1.
    const float flicker = 0.25f * (1.0f + std::cos(1000000.0f * r1 * t / c)) *
                          (1.0f + std::cos(1000000.0f * 5.7f * r2 * t / c));
    // Full brightness during the flash, then flicker until the strike ends.
    L.brightness = L.progress < 1.0f ? 1.0f : flicker;

    // Rewinds the sequence after the two flicker draws, so the generator is left at the start of
    // the bolt's own sequence.
    if (randomNumberGenerator)
        randomNumberGenerator->Seed(static_cast<uint32_t>(L.seed));
    L.branchAngle = branchAngleDegrees * 3.1415927f / 180.0f;
    L.cosBranchAngle = std::cos(L.branchAngle);
    L.sinBranchAngle = std::sin(L.branchAngle);
    L.colour = colour;
    L.maxRadiance = maxRadiance;
    return L;
}

// ---- Named values ----

const std::vector<orvel::sky::NamedValue>& CloudKeyframer::Storm::GetNamedValues()
{
    using orvel::sky::NamedValue;
    // Built on the first call and shared by all later ones. The entries point at the tables'
    // string literals, which live as long as the program.
    static const std::vector<NamedValue> list = [] {
        std::vector<NamedValue> names;
        for (const StormFloatName& e : kStormFloatNames)
            names.push_back({e.name, NamedValue::Float, e.synonymOf, false});
        for (const StormIntName& e : kStormIntNames)
            names.push_back({e.name, NamedValue::Int, e.synonymOf, false});
        names.push_back({"realTime", NamedValue::Bool, nullptr, false});
        return names;
    }();
    return list;
}

bool CloudKeyframer::Storm::HasFloat(const char* name) const
{
    return FloatMember(*this, name) != nullptr;
}

float CloudKeyframer::Storm::GetFloat(const char* name) const
{
    // An unknown name answers 0, the same as a member that holds 0; HasFloat tells the two apart.
    const float* m = FloatMember(*this, name);
    return m ? *m : 0.0f;
}

void CloudKeyframer::Storm::SetFloat(const char* name, float value)
{
    // Unknown names are ignored without a warning, and the value is stored as given, with no range
    // check.
    if (const float* m = FloatMember(*this, name))
        *const_cast<float*>(m) = value;
}

bool CloudKeyframer::Storm::HasInt(const char* name) const
{
    return IntMember(*this, name) != nullptr || Is(name, "realTime");
}

int CloudKeyframer::Storm::GetInt(const char* name) const
{
    if (Is(name, "realTime"))
        return realTime ? 1 : 0;
    const int* m = IntMember(*this, name);
    return m ? *m : 0;
}

void CloudKeyframer::Storm::SetInt(const char* name, int value)
{
    // Any value other than 0 turns real time on, and GetInt then reads back 1. Switching it
    // changes the unit in which strike times are worked out from days to seconds.
    if (Is(name, "realTime"))
        realTime = value != 0;
    else if (const int* m = IntMember(*this, name))
        *const_cast<int*>(m) = value;
}

float CloudKeyframer::Storm::GetDefaultFloat(const char* name) const
{
    // The default is read from a temporary storm, so it follows whatever a newly built Storm
    // holds. Building one draws nothing from the shared generator.
    return Storm(randomNumberGenerator).GetFloat(name);
}

int CloudKeyframer::Storm::GetDefaultInt(const char* name) const
{
    return Storm(randomNumberGenerator).GetInt(name);
}

// ---- The keyframer's storm list ----

CloudKeyframer::Storm* CloudKeyframer::AddStorm(float startTime, float endTime, vec2 centreKm, float radiusKm)
{
    Storm* storm = new (GetMemoryInterface()) Storm(randomNumberGenerator);
    if (!storm)
        return nullptr;
    // The counter is shared with the keyframes, so a storm does not get the number of a keyframe
    // that took its id from it. An id is used up even if the insert below fails.
    storm->uniqueId = orvel::sky::BaseKeyframe::last_unique_id++;
    // Before the last storm that starts later, or at the end.
    size_t position = storms.size();
    for (size_t i = 0; i < storms.size(); ++i)
        if (storms[i]->start_time > startTime)
            position = i;
    try
    {
        storms.insert(storms.begin() + static_cast<std::ptrdiff_t>(position), storm);
    }
    catch (const std::exception&)
    {
        // The list never took the storm, so it has to be freed here.
        DeleteThroughInterface(storm, GetMemoryInterface());
        return nullptr;
    }
    storm->start_time = startTime;
    storm->end_time = endTime;
    storm->centreKm = centreKm;
    storm->radiusKm = radiusKm;
    return storm;
}

// Both ends are excluded: for a storm from 10.0 to 10.5, time 10.0 finds nothing and 10.25 finds
// it. Where storms overlap, the first in the list wins.
const CloudKeyframer::Storm* CloudKeyframer::GetStorm(float time) const
{
    for (const Storm* s : storms)
        if (s->start_time < time && time < s->end_time)
            return s;
    return nullptr;
}

CloudKeyframer::Storm* CloudKeyframer::GetStorm(float time)
{
    return const_cast<Storm*>(static_cast<const CloudKeyframer*>(this)->GetStorm(time));
}

// The argument's type picks the overload: GetStorm(2) is a list position, GetStorm(2.0f) a time.
CloudKeyframer::Storm* CloudKeyframer::GetStorm(int index)
{
    if (index < 0 || index >= static_cast<int>(storms.size()))
        return nullptr;
    return storms[static_cast<size_t>(index)];
}

// Unlike a list position, the id stays the same when other storms are added or deleted.
CloudKeyframer::Storm* CloudKeyframer::GetStormByUniqueId(unsigned id)
{
    for (Storm* s : storms)
        if (s->uniqueId == id)
            return s;
    return nullptr;
}

void CloudKeyframer::DeleteStorm(int index)
{
    if (index < 0 || index >= static_cast<int>(storms.size()))
        return;
    // The list owns its storms, so freeing one also invalidates pointers that the GetStorm calls
    // or AddStorm gave out. Storms after it move down one index.
    DeleteThroughInterface(storms[static_cast<size_t>(index)], GetMemoryInterface());
    storms.erase(storms.begin() + index);
}

void CloudKeyframer::DeleteAllStorms()
{
    for (Storm* s : storms)
        DeleteThroughInterface(s, GetMemoryInterface());
    storms.clear();
}

// Dropping comes before adding, so an expired strike can be replaced in the same call. All storms
// are updated, whatever their start and end; the choice by time is made when the lightning is
// read. The strike height uses interpolatedKeyframe, which should therefore be up to date for t
// first.
void CloudKeyframer::UpdateStorms(float t)
{
    const float rt = static_cast<float>(GetRealTime());
    for (Storm* storm : storms)
    {
        storm->Update(t, rt);
        if (storm->strikes.empty())
            storm->AddStrike(interpolatedKeyframe.cloudBase, t, rt);
    }
}

// ---- Lightning for the renderers ----

LightningProperties CloudKeyframer::GetLightningProperties(float time, float realTime) const
{
    // The storm is looked up by sky time even when its strikes run on real time.
    const Storm* storm = GetStorm(time);
    if (!storm)
        return LightningProperties();
    LightningProperties L = storm->GetLightningProperties(time, realTime, 0.0f);
    if (L.numLevels == 0)
        return L;
    // A strike with no cloud above its start is not shown.
    const vec3& p = L.strike.startPos;
    // Looks straight up from the strike's start. A length of 0 or less hides the bolt by clearing
    // numLevels in the returned copy; the stored strike is untouched.
    const float length = GetOpticalPathLength(orvel::math::Vector3(p.x, p.y, p.z),
                                              orvel::math::Vector3(0.0f, 0.0f, 1.0f), time);
    if (saturate(length / 1000.0f) == 0.0f)
        L.numLevels = 0;
    return L;
}

// Writes at most one strike, whatever maxCount is, and returns how many were written. With a
// strike, entries after the first are left as they were; without one, brightness and seed are
// cleared in all maxCount entries, so the array must really have that many.
int CloudKeyframer::GetExportLightningStrikes(ExportLightningStrike* out, int maxCount, float time,
                                              float realTime) const
{
    if (!out || maxCount < 1)
        return 0;
    const LightningProperties L = GetLightningProperties(time, realTime);
    if (L.numLevels == 0)
    {
        for (int i = 0; i < maxCount; ++i)
        {
            out[i].brightness = 0.0f;
            out[i].seed = 0;
        }
        return 0;
    }
    out[0].seed = L.strike.seed;
    out[0].startPos = L.strike.startPos;
    out[0].endPos = L.strike.endPos;
    out[0].brightness = L.brightness;
    out[0].colour = L.colour;
    return 1;
}
} // namespace orvel::clouds
