// The records a cloud keyframer packs for the GPU cloud generator: one per texture slot (cached)
// and one for the fluid solver.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/math/matrix4x4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::GpuCloudsParameters;
using orvel::clouds::KeyframeInUse;
using orvel::math::Vector3;

namespace
{
// A sky with one light direction and one ground temperature, both settable.
struct FakeSky : orvel::sky::BaseSkyInterface
{
    orvel::sky::float4 direction{0.0f, 0.0f, 1.0f};
    float groundK = 281.5f;

    float GetTime() const override { return 0.0f; }
    orvel::sky::float4 GetDirectionToLight(float, float) const override { return direction; }
    orvel::sky::float4 GetDirectionAtAltitude(float) const override { return direction; }
    orvel::sky::float4 GetDirectionToSun() const override { return direction; }
    orvel::sky::float4 GetDirectionToMoon() const override { return direction; }
    float GetSkyBrightness() const override { return 1.0f; }
    orvel::sky::float4 GetSkyColour() const override { return {}; }
    std::pair<float, float> GetAltitudeRangeKm() const override { return {100.0f, 0.0f}; }
    orvel::sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f}; }
    float GetTemperatureKelvin(float altitudeKm) const override { return groundK - 6.5f * altitudeKm; }
    orvel::sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    orvel::sky::float4 GetAmbientColour(float) const override { return {}; }
    orvel::sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    orvel::sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};

class GpuParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::base::EnableDebugBreaks(false);
        keyframer.SetSkyInterface(&sky);
    }
    // Two keyframes one day apart whose every packed value differs.
    void AddKeyframes()
    {
        CloudKeyframe* a = keyframer.InsertKeyframe(0.0f);
        CloudKeyframe* b = keyframer.InsertKeyframe(1.0f);
        a->cloudiness = 0.2f, b->cloudiness = 1.0f;
        a->distributionBaseLayer = 0.3f, b->distributionBaseLayer = 0.1f;
        a->distributionTransition = 0.15f, b->distributionTransition = 0.35f;
        a->upperDensity = 0.6f, b->upperDensity = 0.9f;
        a->diffusivity = 0.05f, b->diffusivity = 0.25f;
        a->persistence = 0.4f, b->persistence = 0.8f;
        a->WorleyNoise = 0.25f, b->WorleyNoise = 0.75f;
        a->WorleyScale = 7.0f, b->WorleyScale = 11.0f;
        a->extinction = 0.004f, b->extinction = 0.012f;
        a->cloudBase = 2.0f, b->cloudBase = 3.0f;
        a->cloudHeight = 4.0f, b->cloudHeight = 6.0f;
        a->cloudWidth = 40.0f, b->cloudWidth = 60.0f;
        a->directLight = 0.5f, b->directLight = 1.5f;
        a->octaves = 2, b->octaves = 6;
        a->windSpeed = b->windSpeed = 2.0f;
        a->windDirection = b->windDirection = 0.5f;
        a->SetMask(4, orvel::clouds::Mask{1.0f, 2.0f, 3.0f, 0.5f});
        keyframer.SortKeyframes();
    }
    // Updates without the notices of the slot restarts.
    void Update(float t)
    {
        testing::internal::CaptureStdout();
        keyframer.Update(t);
        testing::internal::GetCapturedStdout();
    }
    const CloudKeyframe& SlotKeyframe(int i) { return keyframer.GetKeyframeInUse(i).keyframe; }
    orvel::math::NoiseInterface* Noise() { return keyframer.GetCloudInterface()->GetNoiseInterface(); }

    FakeSky sky;
    CloudKeyframer keyframer{nullptr, false};
};

// (p - lower) / size for a point of the keyframe's cloud box.
Vector3 Normalised(const CloudKeyframe& k, const Vector3& p)
{
    const float w = 1000.0f * k.cloudWidth, h = 1000.0f * k.cloudHeight, base = 1000.0f * k.cloudBase;
    return Vector3((p.x + w / 2) / w, (p.y + w / 2) / w, (p.z - base) / h);
}

// The point of light space (u, v, w) in cloud space: u runs along the first cross axis, v along
// the second, w along the principal axis, sheared along the light step.
Vector3 LightToCloud(const orvel::clouds::LightingSetupStruct& s, float u, float v, float w)
{
    const int a = s.principalAxis, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
    const Vector3& O = s.lightspaceOrigin;
    const Vector3& E = s.lightspaceExtent;
    const Vector3& S = s.lightStep;
    Vector3 p;
    p[a1] = O[a1] + E[a1] * u + E[a] * S[a1] / S[a] * w;
    p[a2] = O[a2] + E[a2] * v + E[a] * S[a2] / S[a] * w;
    p[a] = O[a] + E[a] * w;
    return p;
}

Vector3 Apply(const float* m, const Vector3& x)
{
    return orvel::math::Matrix4x4(m).TransformPoint(x);
}
} // namespace

TEST_F(GpuParameters, SlotRecordIsPackedFromTheSlotKeyframe)
{
    AddKeyframes();
    sky.direction = {0.6f, 0.0f, 0.8f};
    Update(0.05f);
    Update(0.3f); // two subdivisions on: the texture cycle is no longer 0
    ASSERT_NE(keyframer.GetTextureCycle(), 0);
    orvel::math::NoiseInterface* noise = Noise();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const KeyframeInUse& u = keyframer.GetKeyframeInUse(i);
        const CloudKeyframe& k = u.keyframe;
        ASSERT_EQ(&k, keyframer.GetSubdivisionKeyframe(i));
        const GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);
        EXPECT_EQ(p.densityGrid[0], 128);
        EXPECT_EQ(p.densityGrid[1], 128);
        EXPECT_EQ(p.densityGrid[2], 16);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(p.lightGrid[a], u.lightingSetup.lightGrid[a]);
        EXPECT_EQ(p.cloudiness, k.cloudiness);
        EXPECT_EQ(p.baseLayer, k.distributionBaseLayer);
        EXPECT_EQ(p.transition, k.distributionTransition);
        EXPECT_EQ(p.upperDensity, k.upperDensity);
        EXPECT_EQ(p.diffusivity, k.diffusivity);
        EXPECT_EQ(p.noisePersistence, k.persistence);
        EXPECT_EQ(p.worleyNoise, k.WorleyNoise);
        EXPECT_EQ(p.worleyScale, k.WorleyScale);
        EXPECT_FLOAT_EQ(p.noisePhase, k.time / 4.0f); // the noise period of a new keyframer is 4
        EXPECT_EQ(p.noiseOctaves, k.octaves);         // the slot keyframe's, applied to the node
        EXPECT_EQ(p.noiseResolution, 8);
        const float w = 1000.0f * k.cloudWidth;
        EXPECT_FLOAT_EQ(p.origin.x, k.offsetx - w / 2);
        EXPECT_FLOAT_EQ(p.origin.y, k.offsety - w / 2);
        EXPECT_FLOAT_EQ(p.origin.z, 1000.0f * k.cloudBase);
        EXPECT_FLOAT_EQ(p.extents.x, w);
        EXPECT_FLOAT_EQ(p.extents.y, w);
        EXPECT_FLOAT_EQ(p.extents.z, 1000.0f * k.cloudHeight);
        EXPECT_FLOAT_EQ(p.extinctions.x, k.extinction);
        EXPECT_FLOAT_EQ(p.extinctions.y, k.extinction / 12.566371f);
        EXPECT_FLOAT_EQ(p.extinctions.z, k.extinction);
        EXPECT_FLOAT_EQ(p.extinctions.w, k.extinction / 12.566371f);
        EXPECT_TRUE(p.wrap);
        EXPECT_TRUE(p.densityWrap);
        EXPECT_TRUE(p.lightspaceWrap); // sliced vertically: this light is high
        EXPECT_EQ(p.masks, &k.masks);
        EXPECT_EQ(p.volumes, &keyframer.GetVolumes());
        EXPECT_EQ(p.noiseData, noise->GetData());
        EXPECT_EQ(p.noiseGeneration, noise->GetGenerationNumber());
        EXPECT_FLOAT_EQ(p.fillFraction, u.progress / 0.45f);
        EXPECT_EQ(p.lightDirection.x, 0.6f);
        EXPECT_EQ(p.lightDirection.z, 0.8f);
        EXPECT_EQ(p.groundTemperatureK, 281.5f);
        EXPECT_EQ(p.spareD, 0.0f);
        EXPECT_EQ(p.spareInt, 1);
        const unsigned expected = 128u + 8u * 128u + 16u * 16u + k.checksum + 8u + std::bit_cast<unsigned>(4.0f);
        EXPECT_EQ(p.checksum, expected);
        EXPECT_NE(k.checksum, 0u);
        // Identity with z flipped: (x, y, z) -> (x, y, 1 - z).
        const float F[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 1};
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(p.fixedMatrix[e], F[e]) << e;
    }
    // The three slots hold different keyframes, so their records differ.
    EXPECT_NE(keyframer.GetGpuCloudsParameters(0).cloudiness, keyframer.GetGpuCloudsParameters(2).cloudiness);
}

// The light-space matrix takes the setup's step, origin and extent in that order: light-space
// (0, 0, 0) is the light-space origin and each unit moves one extent along its sheared axis. A
// record built with any two of these vectors exchanged maps these points elsewhere.
TEST_F(GpuParameters, LightSpaceMatricesFollowTheSlotsLightSetup)
{
    struct Case
    {
        orvel::sky::float4 light;
        bool wrap;
        int axis;
    };
    const Case cases[] = {
        {{0.6f, 0.0f, 0.8f}, true, 2},
        {{0.6f, 0.0f, 0.8f}, false, 2},
        {{0.99f, 0.1f, 0.1f}, false, 0},
        {{0.1f, -0.99f, 0.1f}, true, 1},
    };
    AddKeyframes();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis);
        sky.direction = c.light;
        keyframer.GetCloudProperties().SetWrap(c.wrap);
        testing::internal::CaptureStdout();
        keyframer.Reset(); // slots set up again for the new light
        testing::internal::GetCapturedStdout();
        Update(0.3f);
        for (int i = 0; i < 3; ++i)
        {
            const KeyframeInUse& u = keyframer.GetKeyframeInUse(i);
            ASSERT_EQ(u.lightingSetup.principalAxis, c.axis);
            const GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);
            EXPECT_EQ(p.lightspaceWrap, c.wrap && c.axis == 2);
            const float corners[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.25f, 0.5f, 0.75f}, {1, 1, 1}};
            for (const auto& x : corners)
            {
                const Vector3 expected = Normalised(u.keyframe, LightToCloud(u.lightingSetup, x[0], x[1], x[2]));
                const Vector3 got = Apply(p.lightspaceToCloudspace, Vector3(x[0], x[1], x[2]));
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(got[a], expected[a], 2e-5f) << x[0] << " " << x[1] << " " << x[2] << " axis " << a;
                // And back again.
                const Vector3 back = Apply(p.cloudspaceToLightspace, got);
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(back[a], x[a], 2e-4f);
            }
        }
    }
}

TEST_F(GpuParameters, UnchangedInputsReturnTheCachedRecordWithTheNewFillFraction)
{
    AddKeyframes();
    Update(0.3f);
    KeyframeInUse& u = keyframer.GetKeyframeInUse(2);
    const GpuCloudsParameters first = keyframer.GetGpuCloudsParameters(2);
    // Neither the sky nor the progress enters the checksum: the record comes from the cache, with
    // the old light direction and the new fill fraction.
    sky.direction = {0.0f, 0.6f, 0.8f};
    sky.groundK = 250.0f;
    u.progress = 0.9f;
    const GpuCloudsParameters second = keyframer.GetGpuCloudsParameters(2);
    EXPECT_EQ(second.lightDirection.y, first.lightDirection.y);
    EXPECT_EQ(second.groundTemperatureK, first.groundTemperatureK);
    EXPECT_EQ(second.checksum, first.checksum);
    EXPECT_FLOAT_EQ(second.fillFraction, 0.9f / 0.45f);
    // A new noise period is a new checksum (its bit pattern enters the sum, and the keyframer's global
    // checksum that the slot keyframe's checksum holds moves with it): rebuilt.
    const unsigned globalBefore = keyframer.GetGlobalChecksum();
    keyframer.GetCloudProperties().SetNoisePeriod(5.0f);
    const GpuCloudsParameters third = keyframer.GetGpuCloudsParameters(2);
    EXPECT_EQ(third.checksum, first.checksum - std::bit_cast<unsigned>(4.0f) + std::bit_cast<unsigned>(5.0f) -
                                  globalBefore + keyframer.GetGlobalChecksum());
    EXPECT_EQ(third.lightDirection.y, 0.6f);
    EXPECT_EQ(third.groundTemperatureK, 250.0f);
    EXPECT_FLOAT_EQ(third.noisePhase, u.keyframe.time / 5.0f);
    EXPECT_FLOAT_EQ(third.fillFraction, 0.9f / 0.45f);
}

// Each of these changes makes the next record a new one (a cache miss): its sky values are new.
TEST_F(GpuParameters, ChangedInputsRebuildTheRecord)
{
    struct Case
    {
        const char* what;
        void (*change)(CloudKeyframer&);
        bool checksumChanges;
    };
    const Case cases[] = {
        {"grid width", [](CloudKeyframer& k) { k.GetCloudGridInterface()->SetGridWidth(64); }, true},
        {"grid height", [](CloudKeyframer& k) { k.GetCloudGridInterface()->SetGridHeight(32); }, true},
        {"noise resolution", [](CloudKeyframer& k) { k.GetCloudProperties().SetNoiseResolution(4); }, true},
        // A new seed reaches the noise with the next octave change: the table is built again at a new
        // address, and the record must point to the new one even though its checksum is the same.
        {"noise table",
         [](CloudKeyframer& k)
         {
             k.GetCloudProperties().SetRandomSeed(7);
             k.GetCloudProperties().SetNoiseOctaves(k.GetCloudProperties().GetNoiseOctaves() == 4 ? 3 : 4);
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CloudKeyframer k(nullptr, false);
        FakeSky s;
        k.SetSkyInterface(&s);
        k.InsertKeyframe(0.0f);
        k.InsertKeyframe(1.0f);
        testing::internal::CaptureStdout();
        k.Update(0.3f);
        testing::internal::GetCapturedStdout();
        const GpuCloudsParameters before = k.GetGpuCloudsParameters(1);
        s.groundK = 200.0f;
        c.change(k);
        const GpuCloudsParameters after = k.GetGpuCloudsParameters(1);
        EXPECT_EQ(after.groundTemperatureK, 200.0f);
        EXPECT_EQ(after.checksum != before.checksum, c.checksumChanges);
        orvel::math::NoiseInterface* noise = k.GetCloudInterface()->GetNoiseInterface();
        EXPECT_EQ(after.noiseData, noise->GetData());
        EXPECT_EQ(after.noiseGeneration, noise->GetGenerationNumber());
        EXPECT_EQ(after.densityGrid[0], k.GetCloudGridInterface()->GetGridWidth());
        EXPECT_EQ(after.densityGrid[2], k.GetCloudGridInterface()->GetGridHeight());
    }
}

// A changed keyframe re-keys the slots around it at the next update; their records follow.
TEST_F(GpuParameters, ReKeyedSlotGetsANewRecord)
{
    AddKeyframes();
    Update(0.3f);
    const GpuCloudsParameters before = keyframer.GetGpuCloudsParameters(1);
    static_cast<CloudKeyframe*>(keyframer.GetKeyframe(1))->SetFloat("cloudiness", 0.0f);
    Update(0.3f);
    const GpuCloudsParameters after = keyframer.GetGpuCloudsParameters(1);
    EXPECT_NE(after.checksum, before.checksum);
    EXPECT_FLOAT_EQ(after.cloudiness, 0.2f * (1.0f - SlotKeyframe(1).time)); // 0.2 at day 0, 0 at day 1
    EXPECT_EQ(after.cloudiness, SlotKeyframe(1).cloudiness);
}

// A slot keyframe whose values change while its slot keeps its key (the smoothed recalculation mode never
// re-keys a keyed slot) gets a new record from its values, not the cached one of its old values.
TEST_F(GpuParameters, SlotValuesChangedWithoutANewKeyGetANewRecord)
{
    AddKeyframes();
    Update(0.3f);
    const GpuCloudsParameters before = keyframer.GetGpuCloudsParameters(1);
    keyframer.GetKeyframeInUse(1).keyframe.cloudiness = 0.9f;
    const GpuCloudsParameters after = keyframer.GetGpuCloudsParameters(1);
    EXPECT_NE(after.checksum, before.checksum);
    EXPECT_EQ(after.cloudiness, 0.9f);
}

// Building a record applies the slot keyframe to the cloud node and then the interpolated keyframe
// again, so the node is left as the update set it.
TEST_F(GpuParameters, CloudNodeIsLeftAsTheInterpolatedKeyframeSetIt)
{
    AddKeyframes();
    Update(0.3f);
    const CloudKeyframe& interpolated = keyframer.GetInterpolatedKeyframe();
    ASSERT_NE(SlotKeyframe(0).octaves, interpolated.octaves);
    ASSERT_NE(SlotKeyframe(0).directLight, interpolated.directLight);
    keyframer.GetCloudProperties().SetNoisePeriod(2.0f); // every cached record is now stale
    const GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(0);
    EXPECT_EQ(p.noiseOctaves, SlotKeyframe(0).octaves);
    EXPECT_EQ(keyframer.GetCloudProperties().GetNoiseOctaves(), interpolated.octaves);
    const auto* node = static_cast<const orvel::clouds::FastCloudNode*>(keyframer.GetCloudInterface());
    EXPECT_EQ(node->GetLightResponse(), interpolated.directLight);
}

// Octave counts differ between the keyframes, so every update applies different ones to the cloud
// node. The noise table depends only on resolution and seed: it stays where it is, with the same
// generation number, so the GPU uploads it once and cached records never point to a freed table.
TEST_F(GpuParameters, OctaveChangesKeepTheNoiseTable)
{
    AddKeyframes();
    Update(0.3f);
    orvel::math::NoiseInterface* noise = Noise();
    const float* table = noise->GetData();
    const int generation = noise->GetGenerationNumber();
    const GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(0);
    for (float t : {0.31f, 0.5f, 0.9f, 0.1f})
    {
        Update(t);
        for (int i = 0; i < 3; ++i)
            keyframer.GetGpuCloudsParameters(i);
        EXPECT_EQ(noise->GetData(), table);
        EXPECT_EQ(noise->GetGenerationNumber(), generation);
    }
    EXPECT_EQ(p.noiseData, table);
    // The octave count still reaches the noise itself.
    keyframer.GetCloudProperties().SetNoiseOctaves(1);
    const auto* timed = static_cast<const orvel::math::Noise3D*>(noise);
    EXPECT_EQ(timed->GetOctaves(), 1);
    keyframer.GetCloudProperties().SetNoiseOctaves(4);
    EXPECT_EQ(timed->GetOctaves(), 4);
    EXPECT_EQ(noise->GetData(), table);
    // A new resolution is a new table.
    keyframer.GetCloudProperties().SetNoiseResolution(16);
    EXPECT_NE(noise->GetGenerationNumber(), generation);
}

// A keyframe with no cloud box has no light space to invert: its slot is not filled, and the
// warning says why, once per key.
TEST_F(GpuParameters, SlotWithoutACloudBoxIsNotFilled)
{
    struct Case
    {
        float width, height;
    };
    for (const Case& c : {Case{0.0f, 5.0f}, Case{40.0f, -1.0f}, Case{-3.0f, 0.0f}})
    {
        SCOPED_TRACE(c.width);
        CloudKeyframer k(nullptr, false);
        for (float t : {0.0f, 1.0f})
        {
            CloudKeyframe* kf = k.InsertKeyframe(t);
            kf->cloudWidth = c.width;
            kf->cloudHeight = c.height;
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        k.Update(0.3f);
        std::string warnings = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(warnings.find("warning B0001: Cloud texture slot"), std::string::npos) << warnings;
        EXPECT_NE(warnings.find("is not filled"), std::string::npos) << warnings;
        EXPECT_NE(warnings.find("cloud width of"), std::string::npos) << warnings;

        KeyframeInUse& u = k.GetKeyframeInUse(1);
        testing::internal::CaptureStderr();
        const GpuCloudsParameters p = k.GetGpuCloudsParameters(1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // said once for this key
        EXPECT_EQ(p.fillFraction, 0.0f);
        for (float e : p.lightspaceToCloudspace)
            EXPECT_EQ(e, 0.0f);
        for (float e : p.cloudspaceToLightspace)
            EXPECT_TRUE(std::isfinite(e));
        // Neither the texel count nor the per-frame check marks it filled.
        k.UpdateCloudTexture(1, 1.0f);
        EXPECT_FALSE(u.filled);
        u.filledTexels = 128 * 128 * 16;
        k.PartialUpdate(1);
        EXPECT_FALSE(u.filled);
    }
}

TEST_F(GpuParameters, SlotWithACloudBoxIsFilledWithoutWarning)
{
    AddKeyframes();
    testing::internal::CaptureStderr();
    Update(0.3f);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(keyframer.GetGpuCloudsParameters(i).fillFraction, -1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    keyframer.UpdateCloudTexture(1, 1.0f);
    EXPECT_TRUE(keyframer.GetKeyframeInUse(1).filled);
}

// Indices outside the cache still give the record of slot (index + cycle) mod 3, uncached.
TEST_F(GpuParameters, IndicesOutsideTheCacheAreNotCached)
{
    AddKeyframes();
    Update(0.3f);
    for (int index : {-1, 4, 7, 1000})
    {
        SCOPED_TRACE(index);
        const int i = ((index % 3) + 3) % 3;
        const GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(index);
        EXPECT_EQ(p.cloudiness, SlotKeyframe(i).cloudiness);
        EXPECT_EQ(p.checksum, keyframer.GetGpuCloudsParameters(i).checksum);
        sky.groundK += 1.0f; // not cached: each call reads the sky again
        EXPECT_EQ(keyframer.GetGpuCloudsParameters(index).groundTemperatureK, sky.groundK);
    }
}

TEST_F(GpuParameters, SimulationRecordComesFromTheInterpolatedKeyframe)
{
    AddKeyframes();
    sky.direction = {0.0f, 0.6f, 0.8f};
    Update(0.3f);
    const CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    const GpuCloudsParameters p = keyframer.GetGpuSimulationParameters();
    EXPECT_EQ(p.densityGrid[0], 128);
    EXPECT_EQ(p.densityGrid[1], 128);
    EXPECT_EQ(p.densityGrid[2], 16);
    const float w = 1000.0f * k.cloudWidth;
    EXPECT_FLOAT_EQ(p.extents.x, w);
    EXPECT_FLOAT_EQ(p.extents.z, 1000.0f * k.cloudHeight);
    EXPECT_FLOAT_EQ(p.origin.x, k.offsetx - w / 2);
    EXPECT_FLOAT_EQ(p.origin.y, k.offsety - w / 2);
    EXPECT_FLOAT_EQ(p.origin.z, 1000.0f * k.cloudBase);
    EXPECT_EQ(p.lightDirection.y, 0.6f);
    EXPECT_FLOAT_EQ(p.extinctions.y, k.extinction / 12.566371f);
    EXPECT_FLOAT_EQ(p.extinctions.z, k.extinction);
    EXPECT_EQ(p.noisePhase, 0.3f); // a time, not divided by the noise period
    EXPECT_TRUE(p.densityWrap);
    EXPECT_EQ(p.cloudiness, k.cloudiness);
    EXPECT_EQ(p.groundTemperatureK, 281.5f);
    // Everything else is zero.
    EXPECT_EQ(p.checksum, 0u);
    EXPECT_EQ(p.fillFraction, 0.0f);
    EXPECT_EQ(p.spareInt, 0);
    EXPECT_EQ(p.noiseOctaves, 0);
    EXPECT_EQ(p.noiseData, nullptr);
    EXPECT_EQ(p.masks, nullptr);
    EXPECT_EQ(p.volumes, nullptr);
    EXPECT_FALSE(p.wrap);
    EXPECT_FALSE(p.lightspaceWrap);
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(p.lightspaceToCloudspace[e] + p.fixedMatrix[e] + p.cloudspaceToLightspace[e], 0.0f);
    // Not cached: the next record reads the sky again.
    sky.groundK = 260.0f;
    EXPECT_EQ(keyframer.GetGpuSimulationParameters().groundTemperatureK, 260.0f);
}

// Without a sky the light comes from straight above and the ground has the standard temperature.
TEST_F(GpuParameters, WithoutASkyTheLightIsVertical)
{
    keyframer.SetSkyInterface(nullptr);
    AddKeyframes();
    Update(0.3f);
    for (const GpuCloudsParameters& p : {keyframer.GetGpuCloudsParameters(1), keyframer.GetGpuSimulationParameters()})
    {
        EXPECT_EQ(p.lightDirection.x, 0.0f);
        EXPECT_EQ(p.lightDirection.z, 1.0f);
        EXPECT_FLOAT_EQ(p.groundTemperatureK, 288.15f);
    }
    EXPECT_EQ(keyframer.GetKeyframeInUse(1).lightingSetup.principalAxis, 2);
}

// The generator reads the record by field: each has the declared type, and they lie in the declared
// order.
TEST(GpuCloudsParametersRecord, FieldsHaveTheirTypesInOrder)
{
    using R = GpuCloudsParameters;
    static_assert(std::is_same_v<decltype(R::densityGrid), int[3]> && std::is_same_v<decltype(R::lightGrid), int[3]>);
    static_assert(std::is_same_v<decltype(R::noiseOctaves), int> && std::is_same_v<decltype(R::noiseResolution), int>);
    static_assert(std::is_same_v<decltype(R::noisePersistence), float> && std::is_same_v<decltype(R::spareD), float>);
    static_assert(std::is_same_v<decltype(R::lightspaceToCloudspace), float[16]> &&
                  std::is_same_v<decltype(R::fixedMatrix), float[16]> &&
                  std::is_same_v<decltype(R::cloudspaceToLightspace), float[16]>);
    static_assert(std::is_same_v<decltype(R::wrap), bool> && std::is_same_v<decltype(R::lightspaceWrap), bool> &&
                  std::is_same_v<decltype(R::densityWrap), bool>);
    static_assert(std::is_same_v<decltype(R::noiseData), const float*>);
    static_assert(std::is_same_v<decltype(R::noiseGeneration), int> && std::is_same_v<decltype(R::spareInt), int>);
    static_assert(std::is_same_v<decltype(R::checksum), unsigned int>);
    const size_t order[] = {
        offsetof(R, densityGrid),        offsetof(R, lightGrid),      offsetof(R, cloudiness),
        offsetof(R, baseLayer),          offsetof(R, transition),     offsetof(R, upperDensity),
        offsetof(R, diffusivity),        offsetof(R, noisePhase),     offsetof(R, noiseOctaves),
        offsetof(R, noisePersistence),   offsetof(R, noiseResolution), offsetof(R, lightspaceToCloudspace),
        offsetof(R, fixedMatrix),        offsetof(R, cloudspaceToLightspace), offsetof(R, origin),
        offsetof(R, extents),            offsetof(R, extinctions),    offsetof(R, wrap),
        offsetof(R, lightspaceWrap),     offsetof(R, masks),          offsetof(R, volumes),
        offsetof(R, noiseData),          offsetof(R, noiseGeneration), offsetof(R, fillFraction),
        offsetof(R, densityWrap),        offsetof(R, checksum),       offsetof(R, lightDirection),
        offsetof(R, groundTemperatureK), offsetof(R, spareD),         offsetof(R, worleyNoise),
        offsetof(R, worleyScale),        offsetof(R, spareInt),
    };
    for (size_t f = 1; f < std::size(order); ++f)
        EXPECT_LT(order[f - 1], order[f]) << "field " << f;
    // A copy carries every field, the matrices and pointers included.
    R a;
    a.lightspaceToCloudspace[15] = 3.0f;
    a.noiseGeneration = 9;
    a.spareInt = 1;
    const R b = a;
    EXPECT_EQ(b.lightspaceToCloudspace[15], 3.0f);
    EXPECT_EQ(b.noiseGeneration, 9);
    EXPECT_EQ(b.spareInt, 1);
}
