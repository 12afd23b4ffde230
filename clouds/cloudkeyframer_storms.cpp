// The storm list of a cloud keyframer, and the strike timing its update relies on.
#include "clouds/cloudkeyframer.h"
#include "platform/math/randomnumbergenerator.h"

#include <cmath>
#include <exception>

namespace orvel::clouds
{
namespace
{
constexpr float kPi = 3.1415926536f;

// Clamps before converting, as casting a double outside int's range is undefined. NaN and both
// infinities give 0, not a limit; 3e9 gives 2147483647, and fractions are cut towards zero.
int SafeInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}
} // namespace

const int CloudKeyframer::Storm::kStormQueryId = 827613;

CloudKeyframer::Storm::Storm(orvel::math::RandomNumberGenerator* rng) : randomNumberGenerator(rng) {}

// The counter is raised before use, so the new strike's id is its key in strikes, and its seed
// until a caller replaces it. Strikes already held stay.
int CloudKeyframer::Storm::SpawnStrike(float time, vec3 startPos, vec3 endPos, float, vec3, bool cloudToCloud,
                                       float duration, float flashDuration)
{
    ++strikeCounter;
    Strike& s = strikes[strikeCounter];
    s.seed = strikeCounter;
    s.startPos = startPos;
    s.endPos = endPos;
    s.time = time;
    s.duration = duration;
    s.flashDuration = flashDuration;
    s.cloudToCloud = cloudToCloud;
    return strikeCounter;
}

Strike CloudKeyframer::Storm::GetStrike(int) const
{
    if (strikes.empty())
        return Strike();
    return strikes.begin()->second;
}

// Reseeds the shared generator from the index, so a period gets the same time however often it is
// asked for. This discards the generator's sequence: callers must seed again before drawing values
// of their own.
float CloudKeyframer::Storm::GetStrikeTime(int index) const
{
    if (!randomNumberGenerator)
        return 0.0f;
    randomNumberGenerator->Seed(static_cast<uint32_t>(index * 1010));
    const double r = randomNumberGenerator->FRand();
    const double f = strikeFrequencyPerSecond;
    const double d = strikeDurationSeconds;
    double lo, hi;
    if (realTime)
    {
        lo = index / f;
        // Leaves room for the strike before the period ends. With f = 0.5, d = 1 and index 3 the
        // period is 6 to 8 s, and r = 0.5 gives 6 + 0.5 * (7 - 6) = 6.5 s.
        hi = (index + 1) / f - d;
    }
    else
    {
        // Storm time is in days here, so P is strikes per day: 0.5 a second makes 43200.
        const double P = f * 86400.0;
        lo = start_time + index / P;
        hi = start_time + (index + 1) / P - d / 86400.0;
    }
    return static_cast<float>(lo + r * (hi - lo));
}

float CloudKeyframer::Storm::GetStrikeTime(float time, float rt) const
{
    const double f = strikeFrequencyPerSecond;
    // Cutting the fraction gives the period in progress: 7 s at 0.5 strikes a second is 3.5, so
    // index 3.
    int index = realTime ? SafeInt(static_cast<double>(rt) * f)
                         : SafeInt((static_cast<double>(time) - start_time) * f * 86400.0);
    return GetStrikeTime(index);
}

void CloudKeyframer::Storm::AddStrike(float cloudBaseKm, float time, float rt)
{
    if (!randomNumberGenerator)
        return;
    const float t = realTime ? rt : time;
    const float D = realTime ? strikeDurationSeconds : strikeDurationSeconds / 86400.0f;
    const double S = realTime ? static_cast<double>(t) : static_cast<double>(t) * 86400.0;
    // S is in seconds in both modes. The second term varies the seed within a second: S = 10.25
    // gives 10 + 10244 % 35 = 34, while S = 10 gives 30.
    const int strikeSeed = SafeInt(S) + (SafeInt(S * 999.5) % 35);
    // Has to come before the Seed call below, because it reseeds the same generator. The draws
    // after that call depend on their order: moving one changes the strike a seed produces.
    const float strikeTime = GetStrikeTime(time, rt);
    // The strike of the current period is already over.
    if (t > strikeTime + D)
        return;
    orvel::math::RandomNumberGenerator& rng = *randomNumberGenerator;
    rng.Seed(static_cast<uint32_t>(strikeSeed));
    const float angle = rng.FRand(0.0f, 2.0f * kPi);
    // Metres from km: a 10 km radius puts strikes 5000 to 10000 m from the centre, so none starts
    // in the inner half.
    const float distance = rng.FRand(500.0f * radiusKm, 1000.0f * radiusKm);
    vec3 startPos(1000.0f * centreKm.x + distance * std::cos(angle),
                  1000.0f * centreKm.y + distance * std::sin(angle),
                  1000.0f * (cloudBaseKm + rng.FRand(0.25f, 4.0f)));
    vec3 endPos = startPos;
    bool cloudToCloud = false;
    const float p = rng.FRand();
    // The sheet value acts as the chance of a cloud-to-cloud strike; at 0 every strike goes
    // straight down to z = 0.
    if (sheet > p)
    {
        const float len = rng.FRand(1.5f, 8.0f) * 1000.0f;
        const float angle2 = rng.FRand(0.0f, 2.0f * kPi);
        endPos = startPos + vec3(len * std::cos(angle2), len * std::sin(angle2), 1000.0f * rng.FRand());
        cloudToCloud = true;
    }
    else
    {
        endPos.z = 0.0f;
    }
    const float duration = D * (rng.FRand() + 0.2f);
    const float flashDuration = D * rng.FRand(0.2f, 0.8f);
    const int id =
        SpawnStrike(strikeTime, startPos, endPos, 1.0f, colour, cloudToCloud, duration, flashDuration);
    // Replaces the counter value SpawnStrike stored, so the seed kept is the one that made this
    // geometry.
    strikes[id].seed = strikeSeed;
}

void CloudKeyframer::Storm::Update(float time, float rt)
{
    const float t = realTime ? rt : time;
    const float interval =
        realTime ? 1.0f / strikeFrequencyPerSecond : 1.0f / (strikeFrequencyPerSecond * 3600.0f * 24.0f);
    for (auto it = strikes.begin(); it != strikes.end(); ++it)
    {
        const Strike& s = it->second;
        // Besides finished strikes, this drops one that lies more than half an interval ahead, as
        // happens when time jumps back.
        if (t > s.time + s.duration || t < s.time - interval / 2.0f)
        {
            strikes.erase(it);
            // The erase invalidates the iterator, so the loop must stop here; one call drops at
            // most one strike.
            return;
        }
    }
}

// ---- The keyframer's storm list ----

CloudKeyframer::Storm* CloudKeyframer::AddStorm(float startTime, float endTime, vec2 centreKm, float radiusKm)
{
    Storm* storm = new (GetMemoryInterface()) Storm(randomNumberGenerator);
    if (!storm)
        return nullptr;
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
        // The list did not take the storm, so it is freed here through the interface that
        // allocated it.
        DeleteThroughInterface(storm, GetMemoryInterface());
        return nullptr;
    }
    storm->start_time = startTime;
    storm->end_time = endTime;
    storm->centreKm = centreKm;
    storm->radiusKm = radiusKm;
    return storm;
}

const CloudKeyframer::Storm* CloudKeyframer::GetStorm(float time) const
{
    for (const Storm* s : storms)
        if (s->start_time < time && time < s->end_time)
            return s;
    return nullptr;
}

CloudKeyframer::Storm* CloudKeyframer::GetStorm(float time)
{
    // The cast to const selects the other overload; without it this would call itself forever.
    return const_cast<Storm*>(static_cast<const CloudKeyframer*>(this)->GetStorm(time));
}

CloudKeyframer::Storm* CloudKeyframer::GetStorm(int index)
{
    if (index < 0 || index >= static_cast<int>(storms.size()))
        return nullptr;
    return storms[static_cast<size_t>(index)];
}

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
    DeleteThroughInterface(storms[static_cast<size_t>(index)], GetMemoryInterface());
    // Later storms move down one index, while their unique ids stay the same.
    storms.erase(storms.begin() + index);
}

void CloudKeyframer::DeleteAllStorms()
{
    for (Storm* s : storms)
        DeleteThroughInterface(s, GetMemoryInterface());
    storms.clear();
}

// Update runs before the empty check, so a storm whose last strike has just been dropped can get
// its next one in the same call.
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
} // namespace orvel::clouds
