// The three texture slots of a cloud keyframer: keying each slot to a subdivision, the texture
// cycle, and how far each slot's fill has come.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <cmath>

namespace orvel::clouds
{
namespace
{
int Mod3(int i)
{
    return ((i % 3) + 3) % 3;
}
} // namespace

void KeyframeInUse::Restart()
{
    fillState.Restart();
    progress = 0.0f;
    filled = false;
    fillState.checksum = 0;
}

void KeyframeInUse::Init(int w, int l, int h)
{
    filled = false;
    long long texels = static_cast<long long>(w) * l * h;
    if (texels > 0x7FFFFFFF)
        texels = 0x7FFFFFFF;
    if (texelCapacity < texels)
    {
        Clear();
        texelCapacity = static_cast<int>(texels);
    }
}

KeyframeInUse& CloudKeyframer::GetKeyframeInUse(int i)
{
    return keyframesInUse[Mod3(GetTextureCycle() + i)];
}

const KeyframeInUse& CloudKeyframer::GetKeyframeInUse(int i) const
{
    return keyframesInUse[Mod3(GetTextureCycle() + i)];
}

orvel::sky::BaseKeyframe* CloudKeyframer::GetSubdivisionKeyframe(int i)
{
    return &GetKeyframeInUse(i).keyframe;
}

const orvel::sky::BaseKeyframe* CloudKeyframer::GetSubdivisionKeyframe(int i) const
{
    return &GetKeyframeInUse(i).keyframe;
}

void CloudKeyframer::EnsureSubdivisionValidity(int i)
{
    orvel::sky::SubdivInterpolation sub = GetSubdivision(GetSubdivisionBaseIndex() + i, GetRealTime());
    KeyframeInUse& u = GetKeyframeInUse(i);
    if (i == 2 || GetSubdivisionMethod() != kRealTime || u.fillState.checksum == 0)
        EnsureUseStateValidity(u, sub, i);
}

void CloudKeyframer::EnsureUseStateValidity(KeyframeInUse& u, const orvel::sky::SubdivInterpolation& sub,
                                            int i)
{
    CloudKeyframe& K = u.keyframe;
    const int mode = GetRecalculationMode();
    // In a smoothed mode a keyed slot is never re-keyed here.
    if (u.fillState.checksum != 0 && mode != 0)
        return;
    K.time = static_cast<float>(sub.time);
    const CloudKeyframe* k1c;
    const CloudKeyframe* k2c;
    float s;
    GetInterpolationPair(K.time, k1c, k2c, s);
    // The pair's checksums are cached on the keyframes themselves.
    CloudKeyframe* K1 = const_cast<CloudKeyframe*>(k1c);
    CloudKeyframe* K2 = const_cast<CloudKeyframe*>(k2c);
    const unsigned G = GetGlobalChecksum();
    if (G != lastGlobalChecksum)
    {
        const int n = GetNumKeyframes();
        for (int j = 0; j < n; ++j)
            ModifiableKeyframe(j)->checksum = 0;
        // The empty keyframe stands in past the ends of the list: its checksum follows too.
        emptyKeyframe.checksum = 0;
        lastGlobalChecksum = G;
    }
    if (K1->checksum == 0)
        K1->checksum = K1->GetPropertiesChecksum() + G;
    if (K2->checksum == 0)
        K2->checksum = K2->GetPropertiesChecksum() + G;
    const unsigned key = K1->checksum * 65536u + K2->checksum * 256u + BitsOf(sub.interpolation);
    if (key == u.fillState.checksum)
    {
        if (mode == 0)
            InterpKeyframe(&K);
        return;
    }
    u.Restart();
    if (i == 0 || i == 1)
    {
        ++subdivisionCounter;
        ORVEL_INFO("Cloud subdivision Restart");
    }
    K.time = static_cast<float>(sub.time);
    if (mode == 0)
    {
        InterpKeyframe(&K);
    }
    else
    {
        // Smoothed: move a fraction of the way from the previous subdivision's state towards the
        // keyframes' state, so that after N subdivisions a tenth of the difference is left.
        const CloudKeyframe* j1;
        const CloudKeyframe* j2;
        float js;
        GetInterpolationPair(K.time, j1, j2, js);
        // The previous subdivision's slot: the one before u in the cycle, or, for a record that is
        // not one of the three slots, the slot of subdivision i - 1.
        int previous = Mod3(GetTextureCycle() + i + 2);
        for (int s = 0; s < 3; ++s)
            if (&keyframesInUse[s] == &u)
                previous = Mod3(s + 2);
        *interpolationStart = keyframesInUse[previous].keyframe;
        interpolationTarget->time = K.time;
        InterpolateKeyframe(interpolationTarget, j1, j2, js);
        const int N = std::max(1, GetNumSubdivisions());
        const float f = std::exp(std::log(0.1f) / static_cast<float>(N));
        InterpolateKeyframe(&K, interpolationStart, interpolationTarget, 1.0f - f);
    }
    u.fillState.checksum = key;
    K.checksum = CalcChecksum(&K);
    InitLightDirection(u);
}

void CloudKeyframer::CycleTexturesForward()
{
    BaseKeyframer::CycleTexturesForward(); // base index + 1, cycle + 1
    keyframesInUse[Mod3(GetTextureCycle() + 2)].Restart();
}

void CloudKeyframer::CycleTexturesBackward()
{
    BaseKeyframer::CycleTexturesBackward(); // base index - 1, cycle - 1
    keyframesInUse[Mod3(GetTextureCycle())].Restart();
    KeyframeInUse& next = keyframesInUse[Mod3(GetTextureCycle() + 2)];
    if (!next.filled)
        next.Restart();
}

bool CloudKeyframer::IsKeyframeInUse(int k) const
{
    const int n = GetNumKeyframes();
    if (n == 0)
        return true;
    // Keyframes b, b + 1 and b + 2 (b the subdivision base index), counted round the list: the
    // distance from b is taken with a non-negative remainder, so the range is right where it wraps.
    const long long d = (static_cast<long long>(k) - GetSubdivisionBaseIndex()) % n;
    return (d < 0 ? d + n : d) <= 2;
}

void CloudKeyframer::SubdivisionMethodChanged()
{
    if (GetRecalculationMode() == 1)
        return;
    Reset();
    ORVEL_INFO("SkyKeyframer Subdivision Method changed, new value is "
               << static_cast<int>(GetSubdivisionMethod()));
}

void CloudKeyframer::NumSubdivisionsChanged()
{
    ORVEL_INFO("CloudKeyframer Num Subdivisions changed, new value is " << GetNumSubdivisions());
}

CloudKeyframe* CloudKeyframer::GetNextModifiableKeyframe()
{
    const int n = GetNumKeyframes();
    if (n == 0)
        return nullptr;
    if (GetRecalculationMode() == 0)
    {
        const int b = GetSubdivisionBaseIndex() + 3;
        if (IsLooping())
            return ModifiableKeyframe(((b % n) + n) % n);
        if (b >= 0 && b < n)
            return ModifiableKeyframe(b);
        return nullptr;
    }
    int a = GetKeyframeAtTime(interpolatedKeyframe.time) + 1;
    if (IsLooping())
        a = ((a % n) + n) % n;
    else
        a = std::clamp(a, 0, n - 1);
    return ModifiableKeyframe(a);
}

void CloudKeyframer::InitLightDirection(KeyframeInUse& u)
{
    const CloudKeyframe& k = u.keyframe;
    orvel::math::Vector3 d(0.0f, 0.0f, 1.0f);
    if (skyInterface)
    {
        orvel::sky::float4 l = skyInterface->GetDirectionToLight(k.time, k.cloudBase);
        d = orvel::math::Vector3(l.x, l.y, l.z);
    }
    ApplyCloudKeyframe(&k);
    u.lightingSetup = cloudNode.CalcLightingSetup(d, 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth,
                                                  1000.0f * k.cloudHeight);
    u.filled = false;
    u.filledTexels = 0;
}

int CloudKeyframer::GridHeightForTextures() const
{
    return GetMake2DTextures() ? 1 : cloudNode.GetGridHeight();
}

void CloudKeyframer::InitCallback()
{
    const int w = cloudNode.GetGridWidth();
    const int l = cloudNode.GetGridLength();
    const int h = GridHeightForTextures();
    for (KeyframeInUse& u : keyframesInUse)
        u.Init(w, l, h);
}

void CloudKeyframer::EnsureFillTextureSizes()
{
    InitCallback();
}

int3 CloudKeyframer::GetTextureSizes()
{
    if (keyframesInUse[Mod3(GetTextureCycle())].texelCapacity == 0)
        InitCallback();
    return int3(cloudNode.GetGridWidth(), cloudNode.GetGridLength(), GridHeightForTextures());
}

void CloudKeyframer::PartialUpdate(int i)
{
    KeyframeInUse& u = GetKeyframeInUse(i);
    if (GetMake2DTextures())
    {
        u.filled = true;
        return;
    }
    if (u.filled)
        return;
    // The slot is complete once every texel of its density grid has been filled; a slot whose
    // keyframe has no light space is never filled.
    const GpuCloudsParameters p = GetGpuCloudsParameters(i);
    if (!SlotCanBeFilled(i))
        return;
    const long long total = static_cast<long long>(p.densityGrid[0]) * p.densityGrid[1] * p.densityGrid[2];
    if (u.filledTexels >= total)
        u.filled = true;
}

void CloudKeyframer::UpdateCloudTexture(int i, float f)
{
    KeyframeInUse& u = GetKeyframeInUse(i);
    if (u.filled || !(f > 0.0f))
        return;
    if (!GetMake2DTextures() && !SlotCanBeFilled(i))
        return;
    EnsureFillTextureSizes();
    const long long total = static_cast<long long>(cloudNode.GetGridWidth()) * cloudNode.GetGridLength() *
                            GridHeightForTextures();
    double want = static_cast<double>(total) * static_cast<double>(f);
    long long n = want >= static_cast<double>(total) ? total : static_cast<long long>(want);
    if (n > u.filledTexels)
    {
        u.filledTexels = static_cast<int>(std::min<long long>(n, 0x7FFFFFFF));
        if (n >= total)
        {
            u.filledTexels = static_cast<int>(std::min<long long>(total, 0x7FFFFFFF));
            u.filled = true;
        }
    }
}

void CloudKeyframer::ApplyCloudKeyframe(const CloudKeyframe* k)
{
    if (!k || !cloudInterface)
        return;
    cloudNode.SetNoiseOctaves(k->octaves);
    cloudNode.SetLightResponse(k->directLight);
    cloudNode.SetSecondaryLightResponse(k->indirectLight);
    cloudNode.SetAmbientLightResponse(k->ambientLight);
    cloudNode.SetChurn(k->churn);
    cloudNode.SetMieAsymmetry(k->lightAsymmetry);
    HeightProfileHumidityCallback& profile = heightProfileHumidityCallback;
    profile.upperDensity = k->upperDensity;
    profile.baseLayer = k->distributionBaseLayer;
    profile.transition = k->distributionTransition;
}
} // namespace orvel::clouds
