// Cloud offsets from the wind, and the keyframer's checksums.
#include "clouds/keyframes/cloudkeyframer.h"

#include <cmath>

namespace orvel::clouds
{
namespace
{
// The angle is in radians and runs from +y towards +x: direction 0 gives (0, speed), and a quarter
// turn gives (speed, 0).
vec2 WindVector(const CloudKeyframe& k)
{
    return vec2(k.windSpeed * std::sin(k.windDirection), k.windSpeed * std::cos(k.windDirection));
}
} // namespace

// Integrates the wind from keyframe to keyframe, each offset building on the one before. The list
// must already be in time order, which is why Update sorts before it calls RecalculateOffsets.
void CloudKeyframer::CalcOffsets()
{
    const int n = GetNumKeyframes();
    // Explicit offsets are the user's, and without keyframes there is nothing to integrate.
    if (GetExplicitOffsets() || n == 0)
        return;
    const float timeFactor = GetTimeFactor();
    const CloudKeyframe* first = KeyframeOrEmpty(0);
    // W: keyframe 0 of the next loop (same wind, one loop period later).
    const double wTime = static_cast<double>(first->time) + GetLoopPeriod();
    const vec2 wWind = WindVector(*first);
    vec2 wOffset;
    vec2 offset(initialOffset.x, initialOffset.y);
    for (int i = 0; i < n; ++i)
    {
        CloudKeyframe* K = ModifiableKeyframe(i);
        // Keyframe 0 is pinned to the initial offset, so loopOffset includes that offset too and
        // InterpolateOffsets subtracts it to get the drift of one loop.
        if (i == 0)
        {
            K->offsetx = offset.x;
            K->offsety = offset.y;
        }
        offset = vec2(K->offsetx, K->offsety);
        // Trapezoid rule for a wind changing linearly between K and the next keyframe.
        if (i + 1 < n)
        {
            CloudKeyframe* N = ModifiableKeyframe(i + 1);
            float T = (N->time - K->time) * timeFactor;
            // With winds (0, 10) and (0, 20) and T = 100, the layer moves (0, 1500).
            // InterpolateOffsets reaches the same point at s = 1, so the layer passes the keyframe
            // without a jump.
            vec2 next = offset + (WindVector(*K) + WindVector(*N)) * (T / 2.0f);
            N->offsetx = next.x;
            N->offsety = next.y;
        }
        else
        {
            // The last stretch closes the loop. With a single keyframe it spans the whole period
            // at a constant wind.
            float T = static_cast<float>((wTime - K->time) * timeFactor);
            wOffset = offset + (WindVector(*K) + wWind) * (T / 2.0f);
        }
    }
    loopOffset = wOffset;
    // Taken after the loop because the sum includes the offsets just written; an earlier sum would
    // not match at the next update and would force another integration.
    lastOffsetChecksum = GetOffsetChecksum();
}

void CloudKeyframer::RecalculateOffsets()
{
    if (GetOffsetChecksum() != lastOffsetChecksum)
        CalcOffsets();
}

unsigned CloudKeyframer::GetOffsetChecksum() const
{
    unsigned sum = BitsOf(GetTimeFactor()) + BitsOf(initialOffset.x) + BitsOf(initialOffset.y);
    // Runs on every update: straight over the list.
    for (const orvel::sky::BaseKeyframe* b : keyframes)
    {
        // The cast is unchecked, so the list may hold nothing but CloudKeyframe objects.
        const CloudKeyframe* k = static_cast<const CloudKeyframe*>(b);
        sum += BitsOf(k->windSpeed) + BitsOf(k->windDirection) + BitsOf(k->offsetx) + BitsOf(k->offsety);
    }
    return sum;
}

void CloudKeyframer::Relocate(const float* a, const float* b)
{
    if (!a || !b)
        return;
    // Both arrays need three floats. An initial x of 5 with a[0] = 100 and b[0] = 130 becomes 35.
    initialOffset.x += b[0] - a[0];
    initialOffset.y += b[1] - a[1];
    initialOffset.z += b[2] - a[2];
    if (GetNumKeyframes() > 0)
        CalcOffsets();
}

orvel::math::Vector3 CloudKeyframer::GetWindOffset() const
{
    return orvel::math::Vector3(interpolatedKeyframe.offsetx, interpolatedKeyframe.offsety, 0.0f);
}

orvel::math::Vector3 CloudKeyframer::GetGridOrigin()
{
    const CloudKeyframe& k = interpolatedKeyframe;
    return cloudNode.GetOrigin(orvel::math::Vector3(k.offsetx, k.offsety, 0.0f), 1000.0f * k.cloudBase,
                               1000.0f * k.cloudWidth);
}

// Part of every slot key: when it changes, EnsureUseStateValidity clears the keyframes' cached
// checksums.
unsigned CloudKeyframer::GetGlobalChecksum() const
{
    unsigned sum = 0;
    sum += cloudNode.GetWrap() ? 1u : 0u;
    sum += static_cast<unsigned>(cloudNode.GetNoiseResolution());
    sum += BitsOf(cloudNode.GetNoisePeriod());
    const unsigned w = static_cast<unsigned>(cloudNode.GetGridWidth());
    const unsigned l = static_cast<unsigned>(cloudNode.GetGridLength());
    const unsigned h = static_cast<unsigned>(cloudNode.GetGridHeight());
    // Unequal weights tell width from length: 128 by 64 adds 704 for the two, 64 by 128 adds 832.
    sum += h + 3u * w + 5u * l + 7u * h;
    sum += static_cast<unsigned>(recalculationCounter);
    for (const auto& [id, v] : volumes)
    {
        // The type takes part too, so changing only a volume's kind refills the textures.
        sum += ChecksumOf(v.transform) + ChecksumOf(v.extents) + ChecksumOf(v.extra) +
               static_cast<unsigned>(v.type);
    }
    return sum;
}

unsigned CloudKeyframer::GetSubdivisionChecksum() const
{
    // The counter rises when slot 0 or 1 is keyed anew, not for slot 2.
    return static_cast<unsigned>(GetSubdivisionCounter());
}

unsigned CloudKeyframer::GetInterpolationChecksum() const
{
    unsigned sum = GetSubdivisionChecksum();
    if (GetSubdivisionMethod() == kRealTime)
        sum += BitsOf(GetRealTime());
    else
        sum += BitsOf(interpolatedKeyframe.time);
    return sum;
}
} // namespace orvel::clouds
