// The cloud renderer's constant records as its fillers write them: the per-frame record from the
// interpolated keyframe and the sky (noise time and drift, black-body colours, the rain region), the
// per-view record (step count, cell sizes, amortization), the cloud-shadow fields and the light passes.
#include "cloudrendererfixture.h"
#include "clouds/render/cloudrendermaths.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/sky/baseskyinterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::TestCloudRenderer;

namespace
{
// A sky whose every answer is distinct, so that a value read from the wrong query shows.
struct TestSky : sky::BaseSkyInterface
{
    // The keyframe, not this value, sets the simulation time in the noise test, so the two can
    // differ there.
    float time = 0.25f;
    float GetTime() const override { return time; }
    sky::float4 GetDirectionToLight(float, float) const override { return {0.0f, 0.6f, 0.8f}; }
    sky::float4 GetDirectionAtAltitude(float) const override { return {0.0f, 0.6f, 0.8f}; }
    sky::float4 GetDirectionToSun() const override { return {0.6f, 0.0f, 0.8f}; }
    sky::float4 GetDirectionToMoon() const override { return {0.0f, -0.8f, 0.6f}; }
    float GetSkyBrightness() const override { return 0.7f; }
    sky::float4 GetSkyColour() const override { return {0.1f, 0.2f, 0.3f, 0.4f}; }
    // The frame test expects the first number as a scale of 1/50 and the second as an offset of
    // -2/50, so swapping the pair breaks both checks.
    std::pair<float, float> GetAltitudeRangeKm() const override { return {50.0f, 2.0f}; }
    sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f}; }
    // A linear fall with height gives the cloud base and top different temperatures: 275 K at 2 km
    // and 249 K at 6 km.
    float GetTemperatureKelvin(float altitudeKm) const override { return 288.0f - 6.5f * altitudeKm; }
    sky::float4 GetLightColour(float) const override { return {}; }
    sky::float4 GetAmbientColour(float) const override { return {}; }
    sky::float4 GetSunlight(float, float) const override { return {}; }
    sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};

// The tolerance is absolute, not relative, and a tolerance of 0 demands equal values. The checks
// are non-fatal, so one failing component does not hide the others.
void ExpectVec3(const vec3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Holds a keyframe with known values, the sky and a renderer wired to both. GoogleTest builds a
// new fixture for each test, so a test may change the keyframe or detach the sky without affecting
// the next one.
class CloudConstantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the 64 km width and 4 km height below, this grid gives cells 1 km wide and 4 / 8 =
        // 0.5 km high; the expected noise scale depends on that 0.5.
        keyframer.GetCloudGridInterface()->SetGrid(64, 64, 8);
        CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
        // Base 2 plus height 4 puts the cloud top at 6 km, where the second black-body colour
        // takes its temperature.
        k.cloudBase = 2.0f;
        k.cloudHeight = 4.0f;
        k.cloudWidth = 64.0f;
        k.fractalAmplitude = 2.0f;
        // In metres: the record holds it as 0.02 km, and the noise frequency comes out as 0.01 /
        // 0.02 = 0.5.
        k.fractalWavelength = 20.0f;
        k.precipitation = 0.5f;
        k.windDirection = 0.5f;
        k.windSpeed = 12.0f;
        k.precipitationWindEffect = 0.25f;
        k.directLight = 2.0f;
        k.indirectLight = 3.0f;
        k.ambientLight = 0.5f;
        k.lightAsymmetry = 0.8f;
        k.edgeSharpness = 0.2f;
        k.baseNoiseFactor = 0.4f;
        k.EdgeWorleyScale = 25.0f;
        k.EdgeWorleyNoise = 0.3f;
        // The offsets are in metres while the record is in kilometres, so these become 1.5 and
        // -0.5 km.
        k.offsetx = 1500.0f;
        k.offsety = -500.0f;
        k.precipitationRegion.rainEffectStrength = 0.6f;
        renderer.SetSkyInterface(&sky);
    }

    // Returns the renderer's own record, not a copy. A second call overwrites what an earlier
    // reference shows, so check or copy values before filling again.
    CloudConstants& Fill(float realTime)
    {
        renderer.SetCloudConstants(renderer.cloudConstants, realTime);
        return renderer.cloudConstants;
    }

    // Members are built in this order and destroyed in reverse. The renderer is given the
    // addresses of the sky and the keyframer, so both must be declared before it.
    TestSky sky;
    CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
};
} // namespace

TEST_F(CloudConstantsTest, FrameRecordFollowsTheKeyframeAndTheSky)
{
    const CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    // The frame record keeps this in kilometres; the per-view record passes its own fade distance
    // on in metres.
    renderer.SetMaxFadeDistanceKm(250.0f);
    const CloudConstants& c = Fill(3.0f);
    ExpectVec3(c.inverseScales, 1.0f / 64.0f, 1.0f / 64.0f, 0.25f);
    // The precipitation of 0.5 times 0.8, the z that the sky's light and sun directions share.
    EXPECT_FLOAT_EQ(c.sunlitPrecipitation, 0.5f * 0.8f);
    ExpectVec3(c.selectY, 0, 1, 0);
    EXPECT_FLOAT_EQ(c.interpolation, keyframer.GetInterpolation());
    // Fractal amplitude x the cell height (km) x the inverse scales.
    ExpectVec3(c.noiseScale, 2.0f * 0.5f / 64.0f, 2.0f * 0.5f / 64.0f, 2.0f * 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(c.lightAsymmetry, 0.8f);
    EXPECT_FLOAT_EQ(c.lightResponse.x, 0.5f);
    // The indirect light of 3 scaled by 0.079577, about 0.2387.
    EXPECT_FLOAT_EQ(c.lightResponse.y, 0.079577f * 3.0f);
    EXPECT_EQ(c.lightResponse.z, 0.0f);
    EXPECT_FLOAT_EQ(c.lightResponse.w, 0.5f);
    // The sun's own direction: the direction to the light has its 0.6 in y instead of x, so mixing
    // up the two queries fails here.
    ExpectVec3(c.sunDirection, 0.6f, 0.0f, 0.8f);
    ExpectVec3(c.skyDirection2, 0.0f, -0.8f, 0.6f);
    // The lower south-west corner of the box, moved by the wind's offset.
    ExpectVec3(c.cloudOriginKm, 1.5f - 32.0f, -0.5f - 32.0f, 2.0f);
    EXPECT_FLOAT_EQ(c.skyScalar, 0.7f);
    ExpectVec3(c.selectXZ, 1, 0, 1);
    ExpectVec3(c.selectXZ2, 1, 0, 1);
    EXPECT_FLOAT_EQ(c.fractalWavelengthKm, 0.02f);
    EXPECT_FLOAT_EQ(c.skyRangeScale, 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(c.skyRangeOffset, -2.0f / 50.0f);
    // min(0.25 x 12 / 6, 2) along the wind.
    EXPECT_FLOAT_EQ(c.precipitationWindOffset.x, std::sin(0.5f) * 0.5f);
    // Sine goes to x and cosine to y, so a wind direction of 0 points along +y; the drift test
    // relies on this.
    EXPECT_FLOAT_EQ(c.precipitationWindOffset.y, std::cos(0.5f) * 0.5f);
    ExpectVec3(c.skyColour, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(c.edgeSharpness, 0.2f);
    EXPECT_FLOAT_EQ(c.maxFadeDistanceKm, 250.0f);
    // Computed from the keyframer's persistence rather than written as a number, so the check
    // still holds if that default changes.
    EXPECT_FLOAT_EQ(c.edgeNoiseAmplitude, std::pow(keyframer.GetEdgeNoisePersistence(), 3.0f));
    EXPECT_EQ(c.edgeNoiseOctaves, keyframer.GetEdgeNoiseOctaves());
    ExpectVec3(c.noiseFrequency, 0.5f, 0.5f, 0.5f);
    // The region's rain strength of 0.6 times the precipitation of 0.5, so 0.3.
    EXPECT_FLOAT_EQ(c.rainEffect, 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(c.edgeNoiseTextureSize, float(keyframer.GetEdgeNoiseTextureSize()));
    EXPECT_FLOAT_EQ(c.baseNoiseFactor, 0.4f);
    EXPECT_FLOAT_EQ(c.constantFactor, 6.25f);
    EXPECT_FLOAT_EQ(c.edgeWorleyScale, 25.0f);
    EXPECT_FLOAT_EQ(c.edgeWorleyNoise, 0.3f);
    ExpectVec3(c.selectHalf, 0.5f, 0.5f, 0.5f);
    // Black-body colours at the air temperatures of the cloud base and top.
    const float t0 = 288.0f - 6.5f * 2.0f, t1 = 288.0f - 6.5f * 6.0f;
    // The tolerance is 0 because the expected colours come from the same function at the same
    // temperatures. The three wavelengths are the ones the test sky reports, in x, y, z order.
    ExpectVec3(c.blackbodyColour, sky::Sky::Blackbody(t0, 650.0f), sky::Sky::Blackbody(t0, 550.0f),
               sky::Sky::Blackbody(t0, 450.0f), 0.0f);
    ExpectVec3(c.blackbodyColourTop, sky::Sky::Blackbody(t1, 650.0f), sky::Sky::Blackbody(t1, 550.0f),
               sky::Sky::Blackbody(t1, 450.0f), 0.0f);
    // Fields other writers own are left as they were.
    EXPECT_EQ(c.precipitation, 0.0f);
    EXPECT_EQ(c.rainThreshold, 0.0f);
    ExpectVec3(c.crossSectionOffset, 0, 0, 0);
    (void)k;
}

TEST_F(CloudConstantsTest, PrecipitationWindOffsetIsCappedAtTwo)
{
    // Uncapped, this would be 0.25 x 60 / 6 = 2.5, just past the limit of 2.
    keyframer.GetInterpolatedKeyframe().windSpeed = 60.0f;
    const CloudConstants& c = Fill(1.0f);
    EXPECT_FLOAT_EQ(c.precipitationWindOffset.x, std::sin(0.5f) * 2.0f);
    EXPECT_FLOAT_EQ(c.precipitationWindOffset.y, std::cos(0.5f) * 2.0f);
}

TEST_F(CloudConstantsTest, NoiseTimeFollowsRealOrSimulationTime)
{
    // Noise time runs at 0.3 of real time: 10 s gives 3.
    EXPECT_FLOAT_EQ(Fill(10.0f).noiseTime, 3.0f);
    renderer.SetUseSimulationTime(true);
    // Keyframe time is in days: 0.5 x 86400 s x 0.3 = 12960. The real time of 11 passed next would
    // give 3.3 if it were still in use.
    keyframer.GetInterpolatedKeyframe().time = 0.5f;
    EXPECT_FLOAT_EQ(Fill(11.0f).noiseTime, 12960.0f);
}

// The drift advances every frame; a frame whose real time does not move forward repeats the step of the
// last frame that did.
TEST_F(CloudConstantsTest, NoiseDriftKeepsMovingWhenTimeStalls)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    // With no wind offset the record shows the drift alone, and the direction of 0 below keeps
    // that drift out of x.
    k.offsetx = k.offsety = 0.0f;
    k.windDirection = 0.0f;
    k.windSpeed = 10.0f;
    k.churn = 1.0f;
    k.fractalWavelength = 1.0f; // noise offsets scaled by 0.01 / 0.001 = 10
    // Drift per second of step: (0, 0.01, 0.005). Real time 1.5 does not move time forward (the last was
    // 2), so 4 steps by 2 seconds.
    const struct
    {
        float realTime, y, z;
    } frames[] = {{1.0f, 0.0f, 0.0f}, {2.0f, 0.1f, 0.05f}, {2.0f, 0.2f, 0.1f}, {1.5f, 0.3f, 0.15f}, {4.0f, 0.4f, 0.2f},
                  {5.0f, 0.6f, 0.3f}};
    // The record shows the drift from before the current frame's step. The call at 4.0 therefore
    // still reads 0.4, one more 1 s step, and its own 2 s step appears at 5.0 as 0.6. The order of
    // the rows matters, since each builds on the last.
    for (const auto& f : frames)
    {
        const CloudConstants& c = Fill(f.realTime);
        EXPECT_NEAR(c.noiseOffset.x, 0.0f, 1e-5f) << f.realTime;
        EXPECT_NEAR(c.noiseOffset.y, f.y, 1e-5f) << f.realTime;
        EXPECT_NEAR(c.noiseOffset.z, f.z, 1e-5f) << f.realTime;
    }
    // The wind's offset moves the noise the other way, and the offset wraps into [0, 1).
    k.offsetx = 30.0f; // -0.03 km x 10 = -0.3
    // Copied by value because the next fill overwrites the record. It is about 0 here, so the
    // result expected below is frac(-0.3) = 0.7.
    const float before = renderer.cloudConstants.noiseOffset.x;
    EXPECT_NEAR(Fill(5.0f).noiseOffset.x, frac(before - 0.3f), 1e-5f);
}

TEST_F(CloudConstantsTest, RainRegionOrItsDefaults)
{
    // The set-up leaves the region switched off, so the defaults apply. These checks must come
    // before the second fill, which writes to the same record.
    const CloudConstants& plain = Fill(1.0f);
    ExpectVec3(plain.rainCentreKm, 0, 0, 0);
    EXPECT_EQ(plain.rainRadiusKm, 10000.0f);
    EXPECT_EQ(plain.rainEdge, 1.0f);

    PrecipitationRegion& r = keyframer.GetInterpolatedKeyframe().precipitationRegion;
    r.regional = true;
    r.rainCentreKm = vec2(3.0f, 4.0f);
    r.rainRadiusKm = 20.0f;
    r.edge = 0.25f;
    r.lockToClouds = true; // moves with the offset (1.5, -0.5) km
    const CloudConstants& regional = Fill(2.0f);
    // The centre (3, 4) moves by the cloud offset to (4.5, 3.5), and z is the cloud base of 2 km.
    ExpectVec3(regional.rainCentreKm, 4.5f, 3.5f, 2.0f);
    EXPECT_EQ(regional.rainRadiusKm, 20.0f);
    // The edge is given as a fraction of the radius and stored as a distance: 0.25 x 20 = 5 km.
    EXPECT_EQ(regional.rainEdge, 5.0f);
}

TEST_F(CloudConstantsTest, WithoutASkyTheSkyValuesStayZero)
{
    renderer.SetSkyInterface(nullptr);
    const CloudConstants& c = Fill(1.0f);
    ExpectVec3(c.blackbodyColour, 0, 0, 0);
    ExpectVec3(c.blackbodyColourTop, 0, 0, 0);
    ExpectVec3(c.sunDirection, 0, 0, 0);
    // Zero although the keyframe's precipitation is 0.5, because the other factor comes from the
    // sky.
    EXPECT_EQ(c.sunlitPrecipitation, 0.0f);
    EXPECT_EQ(c.skyRangeScale, 0.0f);
    EXPECT_EQ(c.constantFactor, 6.25f);
}

TEST_F(CloudConstantsTest, LightPassConstantsFollowTheIrradiance)
{
    const struct
    {
        float maxRadius;
        vec3 viewer;
        float radius, cosMaxAngle;
    } table[] = {
        {0.0f, vec3(20, 0, 0), 10.0f, std::cos(std::asin(0.5f))}, // 10 km of a viewer 20 km away
        {0.0f, vec3(0, 5, 0), 10.0f, -1.0f},                      // the viewer inside the lit sphere
        {2.0f, vec3(20, 0, 0), 2.0f, std::cos(std::asin(0.1f))},  // a maximum radius overrides
    };
    for (const auto& row : table)
    {
        // An irradiance of 125.6636 falls to the minimum of 0.1 at sqrt(125.6636 / (4 pi x 0.1)) =
        // 10 km, the radius expected when no maximum is given. The angle then follows from radius
        // over distance: asin(10 / 20) is 30 degrees, cosine 0.866. Inside the sphere no such
        // angle exists and -1 is expected.
        renderer.SetCloudLightpassConstants(vec3(0, 0, 0), 0.15f, row.maxRadius, vec3(125.6636f, 0, 0), row.viewer);
        const CloudLightpassConstants& c = renderer.cloudLightpassConstants;
        EXPECT_NEAR(c.maxRadiusKm, row.radius, 1e-4f);
        EXPECT_NEAR(c.cosMaxAngle, row.cosMaxAngle, 1e-5f);
        EXPECT_FLOAT_EQ(c.minIrradiance, 0.1f);
        EXPECT_FLOAT_EQ(c.lightRadiusKm, 0.15f);
        ExpectVec3(c.irradiance, 125.6636f, 0, 0);
    }
    // The strength is now in z instead of x and must still give 10 km, so the radius cannot depend
    // on the first component alone. Light and viewer shift together and stay 20 km apart.
    renderer.SetCloudLightpassConstants(vec3(1, 2, 3), 0.5f, 0.0f, vec3(0, 0, 125.6636f), vec3(21, 2, 3));
    ExpectVec3(renderer.cloudLightpassConstants.lightPositionKm, 1, 2, 3);
    EXPECT_NEAR(renderer.cloudLightpassConstants.maxRadiusKm, 10.0f, 1e-4f);
}

namespace
{
class PerViewConstantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keyframer.GetCloudGridInterface()->SetGrid(64, 64, 8);
        CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
        k.cloudWidth = 64.0f;
        k.cloudHeight = 4.0f;
        k.cloudBase = 1.0f;
        // The slice limits are kept per view id, so the tests' SetMaxSlices(3, ...) calls must use
        // this number.
        view.view_id = 3;
        view.proj = crossplatform::Camera::MakeDepthReversedProjectionMatrix(1.2f, 0.9f, 1.0f, 0.0f);
        view.cam_pos = math::Vector3(1000.0f, -2000.0f, 500.0f);
    }
    // Returns the renderer's own record, so each call replaces the contents seen through earlier
    // references.
    CloudPerViewConstants& Fill(const mat4* matrix = nullptr, const crossplatform::AmortizationStruct* a = nullptr)
    {
        CloudPerViewConstants& c = renderer.cloudPerViewConstants;
        // Fills the record with non-zero bytes first, so a field that the filler neither writes
        // nor clears fails the zero checks.
        std::memset(static_cast<void*>(&c), 0x5a, sizeof(c));
        renderer.SetCloudPerViewConstants(c, view, 0.75f, vec4(), matrix, a);
        return c;
    }

    CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
    crossplatform::ViewStruct view;
};
} // namespace

TEST_F(PerViewConstantsTest, StepCountOfTheFixtureAndItsGuards)
{
    // The count starts from slices / 16 x (1 + (8 / layers) / 0.65), drops the fraction towards
    // zero and moves an odd result up to the next even one. For 100 slices and 8 layers, 15.9
    // becomes 15 and then 16; -6.35 becomes -6, already even.
    const struct
    {
        int slices;      // for view 3; 0 leaves the keyframer's DefaultNumSlices
        int defaultSlices;
        int gridHeight;
        float heightKm;
        int stepCount;
    } table[] = {
        {100, 200, 8, 4.0f, 16},   // h 0.65, s 0.5, 8 layers: 6.25 (1 + 1 / 0.65) = 15.9 -> 15 -> 16
        {100, 200, 16, 4.0f, 12},  // 16 layers: 8 / 16 is 0.5 (a float division): 11.06 -> 12
        {0, 200, 8, 4.0f, 32},     // the keyframer's 200 slices: 31.7 -> 31 -> 32
        {0, 1000, 8, 4.0f, 40},    // a file's 1000 slices are held at 255: 40.4 -> 40
        {100, 200, 8, 0.0f, 84},   // no height: one layer, 6.25 (1 + 8 / 0.65) = 83.2 -> 83 -> 84
        {-40, 200, 8, 4.0f, -6},   // -2.5 x 2.54 = -6.35 -> -6
    };
    for (const auto& row : table)
    {
        keyframer.GetCloudGridInterface()->SetGrid(64, 64, row.gridHeight);
        keyframer.GetInterpolatedKeyframe().cloudHeight = row.heightKm;
        keyframer.SetDefaultNumSlices(row.defaultSlices);
        // Set on every row, zero included, because the renderer outlives the loop pass and would
        // otherwise keep the previous row's limit.
        renderer.SetMaxSlices(3, row.slices);
        EXPECT_EQ(Fill().stepCount, row.stepCount) << row.slices << " slices, " << row.gridHeight << " layers, "
                                                    << row.heightKm << " km";
    }
}

TEST_F(PerViewConstantsTest, RecordIsFilledAfreshForEachView)
{
    keyframer.SetMaxCloudDistanceKm(150.0f);
    renderer.SetMaxSlices(3, 100);
    renderer.SetMaxFadeDistanceKm(300.0f);
    const CloudPerViewConstants& plain = Fill();
    // Horizontal cells are 64 km / 64 = 1 km scaled by 0.65; the vertical one is 4 km / 8 = 0.5
    // without that scale.
    ExpectVec3(plain.cellSizeKm, 0.65f, 0.65f, 0.5f);
    ExpectVec3(plain.viewPositionKm, 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(plain.viewValue, 0.75f);
    EXPECT_FLOAT_EQ(plain.maxCloudDistanceKm, 150.0f);
    const math::Vector3 origin = keyframer.GetGridOrigin();
    ExpectVec3(plain.gridOriginKm, origin.x / 1000.0f, origin.y / 1000.0f, origin.z / 1000.0f);
    // The 300 km fade distance is passed in metres. Both sides come from the same function and
    // view, so the comparison is exact.
    const crossplatform::Float4 p = crossplatform::GetDepthToDistanceParameters(view, 300000.0f);
    EXPECT_EQ(plain.depthToLinFadeDistParams.x, p.x);
    EXPECT_EQ(plain.depthToLinFadeDistParams.w, p.w);
    // Everything else is zero: the faces, the matrix without one, the amortization without one.
    for (const uint4& f : plain.faceRanges)
        EXPECT_EQ(f.x | f.y | f.z | f.w, 0u);
    for (float e : plain.scatteringMatrix.m)
        EXPECT_EQ(e, 0.0f);
    EXPECT_EQ(plain.amortizationScale.x | plain.amortizationOffset.x, 0u);
    EXPECT_EQ(plain.shadowRange, 0.0f);
    EXPECT_EQ(plain.queryStart, 0);
    EXPECT_EQ(plain.targetSize.x, 0u);

    mat4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i + 1);
    crossplatform::AmortizationStruct a;
    a.setAmortization(3);
    a.validate(crossplatform::Int4{0, 0, 1, 1});
    const CloudPerViewConstants& full = Fill(&m, &a);
    // Sixteen different entries compared byte for byte, so a transposed or reordered matrix would
    // fail.
    EXPECT_EQ(std::memcmp(full.scatteringMatrix.m, m.m, sizeof(m.m)), 0);
    // An amortization of 3 spreads over x and y, while z stays at 1.
    EXPECT_EQ(full.amortizationScale.x, 3u);
    EXPECT_EQ(full.amortizationScale.y, 3u);
    EXPECT_EQ(full.amortizationScale.z, 1u);
    const crossplatform::UInt3 o = a.offset();
    EXPECT_EQ(full.amortizationOffset.x, o.x);
    EXPECT_EQ(full.amortizationOffset.y, o.y);
}

TEST_F(PerViewConstantsTest, ShadowFieldsComeFromTheShadowRecord)
{
    keyframer.SetCloudShadowRange(50.0f);
    keyframer.SetShadowTextureSize(64);
    CloudPerViewConstants& c = Fill();
    // Copied because c is the live record that the shadow call is about to change; the check below
    // then shows that the call leaves the step count alone.
    const int steps = c.stepCount;
    renderer.SetCloudShadowPerViewConstants(c, vec3(0, 0, 0));
    // The keyframer takes the range in kilometres, and both the per-view and the shadow record
    // hold it in metres.
    EXPECT_EQ(c.shadowRange, 50000.0f);
    EXPECT_EQ(c.shadowTextureSize, 64);
    EXPECT_EQ(c.stepCount, steps);
    EXPECT_EQ(renderer.GetCloudShadowStruct().shadowRange, 50000.0f);
}
