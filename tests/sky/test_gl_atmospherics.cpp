// The atmospherics renderer's scattering volume on the GPU: its layout, its transmittance against the
// closed form, its in-scatter against the double-precision ray-march, the height fog and the light shafts
// under a cloud shadow.
#include "skyglfixture.h"

#include "platform/sky/baseatmosphericsrenderer.h"

using namespace skytest;

namespace
{
class TestAtmospherics : public BaseAtmosphericsRenderer
{
public:
    using BaseAtmosphericsRenderer::BaseAtmosphericsRenderer;
    using BaseAtmosphericsRenderer::tables;
};

class AtmosphericsTest : public SkyGLTest
{
protected:
    void SetUp() override
    {
        SkyGLTest::SetUp();
        if (IsSkipped())
            return;
        atmospherics = std::make_unique<TestAtmospherics>(nullptr);
        atmospherics->RestoreDeviceObjects(platform);
        atmospherics->SetSkyInterface(keyframer.get());
        atmospherics->SetMaxFadeDistanceKm(300.0f);
    }
    void TearDown() override
    {
        atmospherics.reset();
        shadow.reset();
        SkyGLTest::TearDown();
    }
    // Renders the volume of view `viewId` with the camera at `altitudeMetres`.
    ScatteringVolume* Volume(int viewId, double altitudeMetres, bool lowQuality = false, bool godrays = false)
    {
        SetView(viewId, altitudeMetres, math::Vector3(0, 1, 0));
        Frame();
        atmospherics->PreRenderUpdate(Context());
        atmospherics->RenderLightspaceScatteringVolume(Context(), lowQuality, nullptr, nullptr, nullptr, godrays);
        return atmospherics->GetScatteringVolume(viewId);
    }
    // Samples `texture` of a volume through the shared include for (distance km, world direction) pairs.
    std::vector<Float4Record> Sample(const ScatteringVolume* v, Texture* texture,
                                     const std::vector<std::pair<double, math::Vector3>>& queries, float scale = 1.0f)
    {
        std::vector<Float4Record> q;
        for (const auto& [km, d] : queries)
            q.push_back({float(km / 300.0), d.x, d.y, d.z});
        math::Matrix4x4 m = v->matrix;
        for (float& e : m.m)
            e *= scale;
        return Probe("volume", q, 1, {{"volumeTexture", texture}}, m);
    }
    // A cloud shadow of one value everywhere over a layer from 1 to 3 km.
    void SetShadow(float value)
    {
        shadow.reset(platform->CreateTexture("cloud shadow"));
        shadow->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT);
        std::vector<float> texels(4 * 4 * 4, value);
        shadow->SetTexels(Context(), texels.data(), 0, 16);
        // World metres to (u, v, w) in the column-vector convention: everywhere within a huge box.
        math::Matrix4x4 toCloud;
        for (int i = 0; i < 3; ++i)
            toCloud(i, i) = 1e-7f, toCloud(i, 3) = 0.5f;
        atmospherics->SetCloudShadowTexture(shadow.get(), toCloud);
        const float origin[3] = {-5e6f, -5e6f, 1000.0f}, scale[3] = {1.0f, 1.0f, 1.0f / 2000.0f};
        atmospherics->SetCloudOriginAndScale(origin, scale);
    }
    std::unique_ptr<TestAtmospherics> atmospherics;
    std::unique_ptr<Texture> shadow;
};
} // namespace

TEST_F(AtmosphericsTest, RecordMatchesTheShadersLayout)
{
    const std::string declaration = BlockDeclaration("sky/scattering_volume.comp", "AtmosphericsConstants");
    ASSERT_FALSE(declaration.empty());
    const auto layout = orvel::test::GetBlockLayout(declaration, "AtmosphericsConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    EXPECT_TRUE(orvel::test::MatchesRecord(
        layout, sizeof(AtmosphericsConstants),
        {{"lightX", offsetof(AtmosphericsConstants, lightX)},
         {"lightY", offsetof(AtmosphericsConstants, lightY)},
         {"lightZ", offsetof(AtmosphericsConstants, lightZ)},
         {"lightDirection", offsetof(AtmosphericsConstants, lightDirection)},
         {"cameraKm", offsetof(AtmosphericsConstants, cameraKm)},
         {"sunDirection", offsetof(AtmosphericsConstants, sunDirection)},
         {"moonDirection", offsetof(AtmosphericsConstants, moonDirection)},
         {"sunIrradiance", offsetof(AtmosphericsConstants, sunIrradiance)},
         {"fog", offsetof(AtmosphericsConstants, fog)},
         {"fogColour", offsetof(AtmosphericsConstants, fogColour)},
         {"cloudShadowMatrix", offsetof(AtmosphericsConstants, cloudShadowMatrix)},
         {"cloudLayer", offsetof(AtmosphericsConstants, cloudLayer)},
         {"volumeSize", offsetof(AtmosphericsConstants, volumeSize)}}));
}

TEST_F(AtmosphericsTest, VolumeSizesLightSpaceAndEveryDirection)
{
    SetSunElevation(*keyframer, 35.0);
    ScatteringVolume* full = Volume(1, 0.0);
    ASSERT_NE(full->texture, nullptr);
    EXPECT_EQ(full->texture->GetWidth(), 64);
    EXPECT_EQ(full->texture->GetLength(), 32);
    EXPECT_EQ(full->texture->GetDepth(), 32);
    EXPECT_FALSE(full->godrays);
    ScatteringVolume* low = Volume(2, 0.0, true);
    EXPECT_NE(low, full);
    EXPECT_EQ(low->texture->GetWidth(), 32);
    EXPECT_EQ(low->texture->GetLength(), 16);
    EXPECT_EQ(low->texture->GetDepth(), 16);
    // The matrix turns the world about the vertical so that the light's azimuth is +x.
    const float4 l = keyframer->GetDirectionAtAltitude(0.0f);
    const math::Vector3 z = full->matrix.TransformDirectionRowVector(math::Vector3(l.x, l.y, l.z));
    EXPECT_NEAR(z.y, 0.0f, 1e-5);
    EXPECT_NEAR(z.z, l.z, 1e-5);
    EXPECT_GT(z.x, 0.0f);
    const math::Vector3 up = full->matrix.TransformDirectionRowVector(math::Vector3(0, 0, 1));
    EXPECT_NEAR(up.z, 1.0f, 1e-6);
    ExpectFiniteAndNonNegative(Read(full->texture), "volume");
}

// One kilometre along the ground at sea level keeps exp(-1000 m x sum sigma_i(0)) of the light (0.9898
// red, 0.9632 blue; the volume holds their mean), whichever way it runs; nothing has gathered at the camera.
TEST_F(AtmosphericsTest, OneKilometreAlongTheGroundMatchesTheClosedForm)
{
    SetSunElevation(*keyframer, 35.0);
    ScatteringVolume* v = Volume(0, 0.0);
    const Rgb sigma = Atmosphere().Extinction(0.0);
    EXPECT_NEAR(std::exp(-sigma.r), 0.9898, 1e-4);
    EXPECT_NEAR(std::exp(-sigma.b), 0.9632, 1e-4);
    const double expected = (std::exp(-sigma.r) + std::exp(-sigma.g) + std::exp(-sigma.b)) / 3.0;
    std::vector<std::pair<double, math::Vector3>> q;
    for (const math::Vector3& d : {math::Vector3(0, 1, 0), math::Vector3(1, 0, 0), math::Vector3(-0.6f, -0.8f, 0)})
        q.push_back({1.0, d});
    q.push_back({0.0, math::Vector3(0, 1, 0)});
    for (float scale : {1.0f, 300000.0f})
    {
        const std::vector<Float4Record> r = Sample(v, v->texture, q, scale);
        ASSERT_EQ(r.size(), q.size());
        for (size_t i = 0; i + 1 < q.size(); ++i)
            EXPECT_NEAR(r[i].w, expected, 0.01 * expected) << "direction " << i << ", matrix scaled by " << scale;
        EXPECT_FLOAT_EQ(r.back().w, 1.0f);
        EXPECT_EQ(r.back().y, 0.0f);
    }
}

// At night under a bright moon the air's in-scatter is the moon's.
TEST_F(AtmosphericsTest, UnderABrightMoonAtNightTheAirScattersMoonlight)
{
    ASSERT_TRUE(SetBrightMoonlitNight()) << "a night with a bright moon high up";
    ScatteringVolume* v = Volume(0, 0.0);
    const float4 m = keyframer->GetDirectionToMoon(), s = keyframer->GetDirectionToSun();
    const double phase = std::acos(std::clamp(-double(dot3(s, m)), -1.0, 1.0));
    const double moon = MoonIrradianceFactor(phase);
    const float l = std::sqrt(m.x * m.x + m.y * m.y);
    const std::vector<Float4Record> r = Sample(v, v->texture, {{10.0, math::Vector3(m.x / l, m.y / l, 0.0f)}});
    ASSERT_EQ(r.size(), 1u);
    // Ten kilometres of air at the ground scatter of the order of 0.1 (Rayleigh in green) x 0.06 (the
    // phase function at a right angle or so) of the moon's irradiance per steradian; the sun, far below the
    // horizon, next to nothing.
    EXPECT_GT(r[0].y, 1.0e-3 * moon) << "moon irradiance factor " << moon;
    EXPECT_LT(r[0].y, 0.1 * moon);
}

TEST_F(AtmosphericsTest, InscatterMatchesTheReferenceRayMarch)
{
    SetSunElevation(*keyframer, 35.0);
    ScatteringVolume* v = Volume(0, 500.0);
    Atmosphere reference;
    reference.BuildTables(64, 20);
    const float4 s = keyframer->GetDirectionToSun();
    const double sun[3] = {s.x, s.y, s.z};
    const std::vector<std::pair<double, math::Vector3>> q = {
        {20.0, math::Vector3(0, 0, 1)},
        {75.0, math::Vector3(0, 1, 0)},
        {300.0, math::Vector3(-0.7071f, 0, 0.7071f)},
        {48.0, math::Vector3(s.x, s.y, s.z)},
        {108.0, math::Vector3(-s.x, -s.y, 0.05f)},
    };
    const std::vector<Float4Record> r = Sample(v, v->texture, q);
    ASSERT_EQ(r.size(), q.size());
    for (size_t i = 0; i < q.size(); ++i)
    {
        const math::Vector3 d = q[i].second / std::sqrt(q[i].second.x * q[i].second.x + q[i].second.y * q[i].second.y +
                                                        q[i].second.z * q[i].second.z);
        const double dir[3] = {d.x, d.y, d.z};
        const PathIntegral ref = reference.IntegratePath(0.5, dir, sun, q[i].first, 400, false, true);
        const float gpu[3] = {r[i].x, r[i].y, r[i].z};
        // Towards the sun the aerosols' forward peak is narrower than the volume's cells.
        const double tolerance = i == 3 ? 0.1 : 0.05;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(gpu[c], ref.inscatter[c], tolerance * ref.inscatter[c]) << "query " << i << ", channel " << c;
        EXPECT_NEAR(r[i].w, ref.transmittance.Mean(), 0.01 * ref.transmittance.Mean()) << "query " << i;
    }
}

TEST_F(AtmosphericsTest, HeightFogDimsAndBrightensThePath)
{
    SetSunElevation(*keyframer, 35.0);
    const std::vector<std::pair<double, math::Vector3>> q = {{1.0, math::Vector3(0, 1, 0)}};
    ScatteringVolume* v = Volume(0, 0.0);
    const std::vector<Float4Record> clear = Sample(v, v->texture, q);
    atmospherics->SetFogHeightKm(0.5f);
    atmospherics->SetFogScaleHeightKm(0.2f);
    atmospherics->SetFogDensity(0.2f);
    atmospherics->SetFogColour(keyframer->GetLightColour(0.5f));
    v = Volume(0, 0.0);
    const std::vector<Float4Record> foggy = Sample(v, v->texture, q);
    ASSERT_EQ(clear.size(), 1u);
    ASSERT_EQ(foggy.size(), 1u);
    EXPECT_NEAR(foggy[0].w, clear[0].w * std::exp(-0.2), 0.01 * clear[0].w * std::exp(-0.2));
    EXPECT_GT(foggy[0].y, 3.0f * clear[0].y);
}

TEST_F(AtmosphericsTest, CloudShadowDarkensTheLightShafts)
{
    SetSunElevation(*keyframer, 35.0);
    const std::vector<std::pair<double, math::Vector3>> q = {{20.0, math::Vector3(0, 1, 0.02f)},
                                                              {150.0, math::Vector3(1, 0, 0.01f)}};
    // Without a shadow, or with the shafts switched off, no godrays are rendered.
    ScatteringVolume* v = Volume(0, 0.0, false, true);
    EXPECT_FALSE(v->godrays);
    SetShadow(0.0f);
    atmospherics->SetShowGodrays(false);
    EXPECT_FALSE(Volume(0, 0.0, false, true)->godrays);
    atmospherics->SetShowGodrays(true);
    EXPECT_FALSE(Volume(0, 0.0, false, false)->godrays) << "the caller did not ask for them";

    // A layer that lets no light through: below it the sun's single scattering is gone.
    v = Volume(0, 0.0, false, true);
    ASSERT_TRUE(v->godrays);
    ASSERT_TRUE(v->godraysTexture && v->shadowTexture);
    ExpectFiniteAndNonNegative(Read(v->godraysTexture), "godrays volume");
    ExpectFiniteAndNonNegative(Read(v->shadowTexture), "godrays temp");
    const std::vector<Float4Record> plain = Sample(v, v->texture, q), dark = Sample(v, v->godraysTexture, q),
                                    accumulation = Sample(v, v->shadowTexture, q);
    for (size_t i = 0; i < q.size(); ++i)
    {
        EXPECT_LT(dark[i].y, 0.8f * plain[i].y) << i;
        EXPECT_FLOAT_EQ(dark[i].w, plain[i].w) << "the shadow changes no transmittance";
        EXPECT_NEAR(accumulation[i].x, 0.0f, 1e-4) << "the froxel is in the shadow";
        EXPECT_NEAR(accumulation[i].y, 0.0f, 1e-4) << "so is the whole path";
    }
    // A layer that lets all light through changes nothing.
    SetShadow(1.0f);
    v = Volume(0, 0.0, false, true);
    const std::vector<Float4Record> same = Sample(v, v->godraysTexture, q), base = Sample(v, v->texture, q),
                                    lit = Sample(v, v->shadowTexture, q);
    for (size_t i = 0; i < q.size(); ++i)
    {
        EXPECT_NEAR(same[i].y, base[i].y, 1e-5f * base[i].y) << i;
        EXPECT_FLOAT_EQ(lit[i].x, 1.0f);
        EXPECT_FLOAT_EQ(lit[i].y, 1.0f);
    }
}

// Under an overcast deck (1 to 3 km) the light shafts' air is lit by what the deck lets through: the clear
// sky's light dimmed by the cloud above (10% of it here) and the sunlight the deck scatters down (30% of
// the sun's irradiance on a level surface), a diffuse light from above whose radiance F / pi, with its
// reflection by the ground, gives a source of sigma_s F (1 + albedo) / (2 pi). Against the double-precision
// ray-march's integrals along level paths below the deck: the multiple scattering and the sunlit
// isotropic single scattering, weighted so.
TEST_F(AtmosphericsTest, UnderAnOvercastDeckTheAirIsLitByTheLightBelowIt)
{
    SetSunElevation(*keyframer, 35.0);
    SetShadow(0.0f);
    std::vector<float> shadowTexels, diffuseTexels;
    for (int i = 0; i < 16; ++i)
    {
        shadowTexels.insert(shadowTexels.end(), {0.0f, 0.1f, 8.0f, 1.0f});
        diffuseTexels.insert(diffuseTexels.end(), {0.1f, 0.3f, 0.0f, 1.0f});
    }
    shadow->SetTexels(Context(), shadowTexels.data(), 0, 16);
    std::unique_ptr<Texture> diffuse(platform->CreateTexture("cloud diffuse"));
    diffuse->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT);
    diffuse->SetTexels(Context(), diffuseTexels.data(), 0, 16);
    atmospherics->SetCloudDiffuseTexture(diffuse.get());

    const std::vector<std::pair<double, math::Vector3>> q = {{20.0, math::Vector3(0, 1, 0)},
                                                              {60.0, math::Vector3(1, 0, 0)},
                                                              {40.0, math::Vector3(-1, 0, 0)}};
    ScatteringVolume* v = Volume(0, 500.0, false, true);
    ASSERT_TRUE(v->godrays);
    const std::vector<Float4Record> under = Sample(v, v->godraysTexture, q), clear = Sample(v, v->texture, q);
    Atmosphere reference;
    reference.BuildTables(64, 20);
    const float4 s = keyframer->GetDirectionToSun();
    const double sun[3] = {s.x, s.y, s.z};
    const double m = keyframer->GetMultiplier(keyframer->GetTime());
    const double albedo = reference.GetParameters().groundAlbedo;
    for (size_t i = 0; i < q.size(); ++i)
    {
        const double dir[3] = {q[i].second.x, q[i].second.y, q[i].second.z};
        const PathIntegral ref = reference.IntegratePath(0.5, dir, sun, q[i].first, 400, false, true);
        const float gpu[3] = {under[i].x, under[i].y, under[i].z};
        for (int c = 0; c < 3; ++c)
        {
            const double want = m * (0.1 * ref.multiple[c] + 0.3 * s.z * 2.0 * (1.0 + albedo) * ref.isotropic[c]);
            EXPECT_NEAR(gpu[c], want, 0.05 * want) << "query " << i << ", channel " << c;
        }
        EXPECT_LT(under[i].z, 0.5f * clear[i].z) << "not the clear sky's blue haze";
        EXPECT_FLOAT_EQ(under[i].w, clear[i].w) << "the deck's light changes no transmittance";
    }
    atmospherics->SetCloudDiffuseTexture(nullptr);
}
