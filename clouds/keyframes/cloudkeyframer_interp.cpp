// The cloud keyframer's per-frame update and the blending of keyframes.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <cmath>

namespace orvel::clouds
{
namespace
{
constexpr float kPi = 3.1415926536f;

Mask LerpMask(const Mask& a, const Mask& b, float s)
{
    Mask m;
    m.x = lerp(a.x, b.x, s);
    m.y = lerp(a.y, b.y, s);
    m.radius = lerp(a.radius, b.radius, s);
    m.thickness = lerp(a.thickness, b.thickness, s);
    return m;
}

vec2 LerpVec2(const vec2& a, const vec2& b, float s)
{
    return vec2(lerp(a.x, b.x, s), lerp(a.y, b.y, s));
}

vec2 WindVector(const CloudKeyframe& k)
{
    return vec2(k.windSpeed * std::sin(k.windDirection), k.windSpeed * std::cos(k.windDirection));
}
} // namespace

float CutoffExp(float x)
{
    if (x < -10.0f)
        return 0.0f;
    return std::exp(x);
}

int IntLog2(int n)
{
    float f = static_cast<float>(n);
    if (std::fabs(f) < 1e-8f)
        f = 1.0f;
    double l = std::log(static_cast<double>(f)) / std::log(2.0);
    if (!std::isfinite(l))
        return 0;
    return static_cast<int>(l);
}

unsigned ChecksumOf(const vec2& v)
{
    return BitsOf(v.x) + BitsOf(v.y);
}
unsigned ChecksumOf(const vec3& v)
{
    return BitsOf(v.x) + BitsOf(v.y) + BitsOf(v.z);
}
unsigned ChecksumOf(const mat4& m)
{
    unsigned sum = 0;
    for (float f : m.m)
        sum += BitsOf(f);
    return sum;
}

void CloudKeyframer::GetInterpolationPair(double t, const CloudKeyframe*& k1, const CloudKeyframe*& k2,
                                          float& s) const
{
    orvel::sky::KeyframeInterpolation ki = GetKeyframeInterpolation(t);
    s = ki.interpolation;
    // While looping, the base keyframer's index wraps: the partner of the last keyframe is the
    // first one (of the next loop).
    k1 = KeyframeOrEmpty(ki.index);
    k2 = KeyframeOrEmpty(ki.index + 1);
}

void CloudKeyframer::InterpKeyframe(CloudKeyframe* K) const
{
    if (!K)
        return;
    const CloudKeyframe* k1;
    const CloudKeyframe* k2;
    float s;
    GetInterpolationPair(K->time, k1, k2, s);
    InterpolateKeyframe(K, k1, k2, s);
}

void CloudKeyframer::InterpolateKeyframeFromSubdivisions(CloudKeyframe* K) const
{
    if (!K)
        return;
    orvel::sky::InterpolationInSubdivision in = GetInterpolationInSubdivision(K->time);
    const CloudKeyframe* K1 = (in.a >= 0 && in.a < 3) ? &keyframesInUse[in.a].keyframe : nullptr;
    const CloudKeyframe* K2 = (in.b >= 0 && in.b < 3) ? &keyframesInUse[in.b].keyframe : nullptr;
    ORVEL_ASSERT_TEXT(K1 && K2 && K1 != K && K2 != K, "K1&&K2&&K1!=K&&K2!=K");
    InterpolateKeyframe(K, K1, K2, in.interpolation);
}

float CloudKeyframer::GetInterpolation() const
{
    return GetSubdivisionInterpolation(interpolatedKeyframe.time).interpolation;
}

void CloudKeyframer::InterpolateOffsets(CloudKeyframe* K, const CloudKeyframe* K1, const CloudKeyframe* K2,
                                        float s) const
{
    double t1 = K1->time;
    double t2 = K2->time;
    vec2 o1(K1->offsetx, K1->offsety);
    vec2 o2(K2->offsetx, K2->offsety);
    const double kt = K->time;
    double P = GetLoopPeriod();
    // Unwrap the pair around K's time. A period that is not finite and above 0 cannot be unwrapped.
    if (IsLooping() && std::isfinite(P) && P > 0.0)
    {
        // One loop moves the layer by the drift of one period. The loop offset is the offset
        // reached one period after keyframe 0 with the initial offset included; integrated offsets
        // start keyframe 0 at the initial offset, so the drift is the difference (adding the whole
        // loop offset would shift every loop by the initial offset once more).
        vec2 O = loopOffset;
        if (!GetExplicitOffsets())
            O -= vec2(initialOffset.x, initialOffset.y);
        auto shift = [&](double n)
        {
            t1 += n * P;
            t2 += n * P;
            o1 += O * static_cast<float>(n);
            o2 += O * static_cast<float>(n);
        };
        if (t1 > t2)
        {
            t2 += P;
            o2 += O;
        }
        double q = (kt - t1) / P;
        if (std::isfinite(q))
        {
            shift(std::floor(q));
            // Whole periods computed directly, then a few single steps for rounding at the edges.
            if (kt > t2)
            {
                double m = std::ceil((kt - t2) / P);
                if (std::isfinite(m) && m > 0.0)
                    shift(m);
            }
            for (int guard = 0; guard < 4 && kt > t2; ++guard)
                shift(1.0);
            for (int guard = 0; guard < 4 && t1 > kt; ++guard)
                shift(-1.0);
        }
    }
    const float T = static_cast<float>((kt - t1) * GetTimeFactor());
    if (GetOverrideWind())
        return; // the update moves the offsets directly
    vec2 offset;
    if (K1 == &emptyKeyframe && K2 != &emptyKeyframe)
    {
        // Before the first keyframe (not looping) the pair starts at the empty keyframe, whose
        // offsets are not a position the layer had. The layer arrives at keyframe 0's offset: the
        // offset is taken back from there over the wind blending from the empty keyframe's, so it
        // runs on without a jump into keyframe 0. Explicit offsets hold keyframe 0's position.
        if (GetExplicitOffsets())
        {
            offset = o2;
        }
        else
        {
            const float T2 = static_cast<float>((t2 - kt) * GetTimeFactor());
            const vec2 w2 = WindVector(*K2);
            const vec2 w = LerpVec2(WindVector(*K1), w2, s);
            offset = o2 - (w + w2) * (T2 / 2.0f);
        }
    }
    else if (GetExplicitOffsets())
    {
        offset = LerpVec2(o1, o2, s);
    }
    else
    {
        vec2 w1 = WindVector(*K1);
        vec2 w2 = WindVector(*K2);
        offset = o1 + w1 * T + (w2 - w1) * (T * s / 2.0f);
    }
    K->offsetx = offset.x;
    K->offsety = offset.y;
}

void CloudKeyframer::InterpolateKeyframe(CloudKeyframe* K, const CloudKeyframe* K1, const CloudKeyframe* K2,
                                         float s) const
{
    if (!K || !K1 || !K2)
        return;
    // Blending a keyframe with itself as a source: work from copies, since the masks of K are
    // rewritten in place below.
    CloudKeyframe copy1, copy2;
    if (K1 == K)
    {
        copy1 = *K1;
        K1 = &copy1;
    }
    if (K2 == K)
    {
        copy2 = *K2;
        K2 = &copy2;
    }
    if (std::isnan(s))
    {
        ORVEL_WARN("Invalid interpolation");
        s = 0.0f;
    }
#define ORVEL_LERP_FIELD(f) K->f = lerp(K1->f, K2->f, s)
    ORVEL_LERP_FIELD(cloudiness);
    ORVEL_LERP_FIELD(distributionBaseLayer);
    ORVEL_LERP_FIELD(distributionTransition);
    ORVEL_LERP_FIELD(upperDensity);
    ORVEL_LERP_FIELD(persistence);
    ORVEL_LERP_FIELD(windSpeed);
    ORVEL_LERP_FIELD(windDirection);
    ORVEL_LERP_FIELD(cloudBase);
    ORVEL_LERP_FIELD(cloudHeight);
    ORVEL_LERP_FIELD(cloudWidth);
    ORVEL_LERP_FIELD(directLight);
    ORVEL_LERP_FIELD(indirectLight);
    ORVEL_LERP_FIELD(ambientLight);
    ORVEL_LERP_FIELD(precipitation);
    ORVEL_LERP_FIELD(fractalAmplitude);
    ORVEL_LERP_FIELD(fractalWavelength);
    ORVEL_LERP_FIELD(EdgeWorleyNoise);
    ORVEL_LERP_FIELD(EdgeWorleyScale);
    ORVEL_LERP_FIELD(edgeSharpness);
    ORVEL_LERP_FIELD(churn);
    ORVEL_LERP_FIELD(lightAsymmetry);
    ORVEL_LERP_FIELD(extinction);
    ORVEL_LERP_FIELD(simulation);
    ORVEL_LERP_FIELD(WorleyNoise);
    ORVEL_LERP_FIELD(WorleyScale);
    ORVEL_LERP_FIELD(rainToSnow);
    ORVEL_LERP_FIELD(precipitationWindEffect);
    ORVEL_LERP_FIELD(precipitationWaver);
    ORVEL_LERP_FIELD(diffusivity);
    ORVEL_LERP_FIELD(godrayStrength);
    ORVEL_LERP_FIELD(baseNoiseFactor);
#undef ORVEL_LERP_FIELD

    // Octaves: the fractional count is kept for the 2D renderer, the integer count truncated.
    K->fractionalOctaves = lerp(static_cast<float>(K1->octaves), static_cast<float>(K2->octaves), s);
    float oct = K->fractionalOctaves;
    K->octaves = std::isfinite(oct) && std::fabs(oct) < 2.0e9f ? static_cast<int>(oct) : K1->octaves;

    InterpolateOffsets(K, K1, K2, s);

    // Precipitation region.
    PrecipitationRegion& r = K->precipitationRegion;
    const PrecipitationRegion& r1 = K1->precipitationRegion;
    const PrecipitationRegion& r2 = K2->precipitationRegion;
    r.rainCentreKm = LerpVec2(r1.rainCentreKm, r2.rainCentreKm, s);
    r.rainRadiusKm = lerp(r1.rainRadiusKm, r2.rainRadiusKm, s);
    r.edge = lerp(r1.edge, r2.edge, s);
    r.rainEffectStrength = lerp(r1.rainEffectStrength, r2.rainEffectStrength, s);
    r.regional = r1.regional || r2.regional;
    r.lockToClouds = r1.lockToClouds || r2.lockToClouds;

    // Masks: those of K fade out unless a source still holds them.
    auto& masks = K->masks;
    for (auto& entry : masks)
        entry.second.thickness = 0.0f;
    for (const auto& [id, m1] : K1->masks)
    {
        auto in2 = K2->masks.find(id);
        auto inK = masks.find(id);
        if (in2 != K2->masks.end())
        {
            // Held by both neighbours: present in K whether or not it was before.
            masks[id] = LerpMask(m1, in2->second, s);
        }
        else if (inK != masks.end())
        {
            Mask& m = inK->second;
            m.x = m1.x;
            m.y = m1.y;
            m.radius = lerp(m1.radius, 0.0f, s);
            m.thickness = lerp(m1.thickness, 0.0f, s);
        }
    }
    for (const auto& [id, m2] : K2->masks)
    {
        if (K1->masks.count(id))
            continue;
        Mask& m = masks[id];
        m.x = m2.x;
        m.y = m2.y;
        m.radius = lerp(0.0f, m2.radius, s);
        m.thickness = lerp(0.0f, m2.thickness, s);
    }
    for (auto it = masks.begin(); it != masks.end();)
    {
        if (it->second.thickness == 0.0f)
            it = masks.erase(it);
        else
            ++it;
    }
}

void CloudKeyframer::Update(float t)
{
    // 1. The real-time step.
    float dt = 0.0f;
    if (GetRealTime() != 0.0)
        dt = static_cast<float>(GetRealTime() - GetPreviousRealTime());
    // 2, 3. The base keyframer's window and order.
    if (GetRealtimeSubdivisionEnd() - GetRealtimeSubdivisionStart() <= 0.0)
        CalcRealtimeSubdivisionTimes();
    if (!AreKeyframesSorted())
        SortKeyframes();
    // 4. Without a cloud volume there is nothing more to do.
    if (!cloudInterface)
        return;
    // 5.
    RecalculateOffsets();
    EnsureFillTextureSizes();
    // 6. Advance the subdivisions (this may cycle the texture slots).
    interpolatedKeyframe.time = t;
    orvel::sky::SubdivInterpolation sub = GetSubdivisionInterpolation(t);
    bool changed[3] = {false, false, false};
    BaseKeyframer::Update(changed, t, sub);
    // 7, 8. Keep the three slots keyed and partly filled.
    EnsureSubdivisionValidity(0);
    EnsureSubdivisionValidity(1);
    EnsureSubdivisionValidity(2);
    CalcRealtimeSubdivisionTimes();
    for (int i = 0; i < 3; ++i)
    {
        EnsureSubdivisionValidity(i);
        GetKeyframeInUse(i).progress = (i < 2) ? 1.0f : sub.interpolation;
        PartialUpdate(i);
    }
    // 9, 10. The layer's state for t, from the slots.
    ApplyCloudKeyframe(static_cast<const CloudKeyframe*>(GetSubdivisionKeyframe(2)));
    InterpolateKeyframeFromSubdivisions(&interpolatedKeyframe);
    // 11. The wind settings follow the keyframes, unless they are set directly.
    if (!GetOverrideWind())
    {
        WindSpeed = interpolatedKeyframe.windSpeed;
        WindHeadingDegrees = interpolatedKeyframe.windDirection * 180.0f / kPi;
    }
    // 12, 13.
    ApplyCloudKeyframe(&interpolatedKeyframe);
    Phase = t / 86400.0f * interpolatedKeyframe.churn;
    // 14. Real-time drift.
    if (GetOverrideWind() || GetSubdivisionMethod() == kRealTime)
    {
        float h = WindHeadingDegrees * kPi / 180.0f;
        interpolatedKeyframe.offsetx += WindSpeed * std::sin(h) * dt;
        interpolatedKeyframe.offsety += WindSpeed * std::cos(h) * dt;
        Phase += dt * interpolatedKeyframe.churn;
    }
    // 15, 16.
    lastUpdateTime = t;
    UpdateStorms(t);
}
} // namespace orvel::clouds
