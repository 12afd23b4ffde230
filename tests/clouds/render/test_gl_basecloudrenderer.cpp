// The cloud renderer's device objects on the headless GL device: the records it shares with its shaders,
// what RestoreDeviceObjects creates (names, samplers, the cube matrices, the blend states, the effects and
// the rainbow textures), the external cloud texture, a missing effect or texture file, and a life cycle
// that leaves no GL object or memory behind.
#include "cloudrendererglfixture.h"
#include "tests/clouds/keyframes/countingmemory.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/crossplatform/cubemaths.h"
#include "tests/opengl/globjectcount.h"
#include "tests/opengl/recordlayout.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;
using orvel::test::TestCloudRenderer;

namespace
{
// A shader include as the compiler sees it, without the lines only the effect loader understands.
std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

class CloudRendererGLTest : public test::CloudRendererGLFixture
{
};
} // namespace

// Arrays are reported by their first element; the block's size covers the rest.
#define MEMBER(record, field) {#field, offsetof(record, field)}

TEST_F(CloudRendererGLTest, RecordsMatchTheirShaderDeclarations)
{
    using C = CloudConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_constants.glsl"), "CloudConstants"), sizeof(C),
        {MEMBER(C, inverseScales),       MEMBER(C, sunlitPrecipitation),  MEMBER(C, selectY),
         MEMBER(C, interpolation),       MEMBER(C, noiseScale),           MEMBER(C, lightAsymmetry),
         MEMBER(C, lightResponse),       MEMBER(C, sunDirection),         MEMBER(C, extinctionPerKm),
         MEMBER(C, cloudOriginKm),       MEMBER(C, skyScalar),            MEMBER(C, selectXZ),
         MEMBER(C, fractalWavelengthKm), MEMBER(C, selectXZ2),            MEMBER(C, skyRangeScale),
         MEMBER(C, cloudConstantsReserved1), MEMBER(C, precipitationWindOffset), MEMBER(C, skyColour),
         MEMBER(C, edgeSharpness),       MEMBER(C, cloudConstantsReserved2), MEMBER(C, maxFadeDistanceKm),
         MEMBER(C, edgeNoiseAmplitude),  MEMBER(C, skyRangeOffset),       MEMBER(C, crossSectionOffset),
         MEMBER(C, edgeNoiseOctaves),    MEMBER(C, noiseFrequency),       MEMBER(C, rainEffect),
         MEMBER(C, blackbodyColour),     MEMBER(C, precipitation),        MEMBER(C, blackbodyColourTop),
         MEMBER(C, edgeNoiseTextureSize), MEMBER(C, skyDirection2),       MEMBER(C, baseNoiseFactor),
         MEMBER(C, noiseOffset),         MEMBER(C, constantFactor),       MEMBER(C, rainThreshold),
         MEMBER(C, edgeWorleyScale),     MEMBER(C, edgeWorleyNoise),      MEMBER(C, rainEdge),
         MEMBER(C, rainCentreKm),        MEMBER(C, rainRadiusKm),         MEMBER(C, selectHalf),
         MEMBER(C, noiseTime)}));
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_static_constants.glsl"), "CloudStaticConstants"),
        sizeof(CloudStaticConstants), {{"cubeInvViewProj[0]", 0}}));
    using V = CloudPerViewConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_per_view_constants.glsl"), "CloudPerViewConstants"),
        sizeof(V),
        {{"faceRanges[0]", offsetof(V, faceRanges)},
         MEMBER(V, scatteringMatrix),   MEMBER(V, depthToLinFadeDistParams), MEMBER(V, cellSizeKm),
         MEMBER(V, stepCount),          MEMBER(V, gridOriginKm),             MEMBER(V, cloudPerViewReserved0),
         MEMBER(V, viewPositionKm),     MEMBER(V, crossSectionMode),         MEMBER(V, shadowRange),
         MEMBER(V, shadowTextureSize),  MEMBER(V, queryStart),               MEMBER(V, faceIndex),
         MEMBER(V, amortizationOffset), MEMBER(V, viewValue),                MEMBER(V, targetSize),
         MEMBER(V, targetSize2),        MEMBER(V, amortizationScale),        MEMBER(V, maxCloudDistanceKm),
         {"activeFaces[0]", offsetof(V, activeFaces)}}));
    using L = CloudLightpassConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_lightpass_constants.glsl"), "CloudLightpassConstants"),
        sizeof(L),
        {MEMBER(L, lightPositionKm), MEMBER(L, lightRadiusKm), MEMBER(L, irradiance), MEMBER(L, cosMaxAngle),
         MEMBER(L, minIrradiance), MEMBER(L, maxRadiusKm), MEMBER(L, cloudLightpassReserved)}));
    using R = RendernoiseConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("rendernoise/rendernoise_constants.glsl"), "RendernoiseConstants"),
        sizeof(R),
        {MEMBER(R, octaves), MEMBER(R, persistence), MEMBER(R, texSize), MEMBER(R, mip), MEMBER(R, frequency),
         MEMBER(R, strength), MEMBER(R, rendernoiseReserved)}));
}

TEST_F(CloudRendererGLTest, RestoreCreatesTheNamedTexturesSamplersAndStates)
{
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.GetBaseGpuCloudGenerator(), nullptr);
    EXPECT_EQ(renderer.renderPlatform, platform);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(renderer.cloudTextures[i], nullptr);
        EXPECT_EQ(renderer.cloudTextures[i]->GetName(), "Clouds: " + std::to_string(i));
    }
    ASSERT_NE(renderer.cloudTexture, nullptr);
    EXPECT_EQ(renderer.cloudTexture->GetName(), "Clouds: Interpolated 3D Cloud");
    ASSERT_NE(renderer.shadowTexture, nullptr);
    EXPECT_EQ(renderer.shadowTexture->GetName(), "Clouds: shadow_fb");
    ASSERT_NE(renderer.rainMapTexture, nullptr);
    EXPECT_EQ(renderer.rainMapTexture->GetName(), "Clouds: rain_map");

    // Samplers: (x, y, z addressing, filtering, comparison).
    ASSERT_NE(renderer.wrapSamplerState, nullptr);
    ASSERT_NE(renderer.clampSamplerState, nullptr);
    const SamplerStateDesc& w = renderer.wrapSamplerState->GetDesc();
    const SamplerStateDesc& c = renderer.clampSamplerState->GetDesc();
    EXPECT_EQ((std::array<int, 5>{w.x, w.y, w.z, w.filtering, w.depthComparison}), (std::array<int, 5>{0, 0, 1, 1, 0}));
    EXPECT_EQ((std::array<int, 5>{c.x, c.y, c.z, c.filtering, c.depthComparison}), (std::array<int, 5>{1, 1, 1, 1, 0}));

    // The faces' inverse view-projections (depth reversed, left-handed), every element negated.
    for (int f = 0; f < 6; ++f)
    {
        float expected[16];
        GetCubeInvViewProjMatrix(expected, f, true, false);
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(renderer.cloudStaticConstants.cubeInvViewProj[f].m[e], -expected[e]) << f << "," << e;
    }

    // Both effects are loaded and every buffer is linked to its effect.
    EXPECT_FALSE(renderer.recompileNeeded);
    ASSERT_NE(renderer.effect, nullptr);
    ASSERT_NE(renderer.noiseEffect, nullptr);
    EXPECT_TRUE(renderer.cloudConstants.IsLinkedToEffect(renderer.effect));
    EXPECT_TRUE(renderer.cloudStaticConstants.IsLinkedToEffect(renderer.effect));
    EXPECT_TRUE(renderer.cloudPerViewConstants.IsLinkedToEffect(renderer.effect));
    EXPECT_TRUE(renderer.cloudLightpassConstants.IsLinkedToEffect(renderer.effect));
    EXPECT_TRUE(renderer.rendernoiseConstants.IsLinkedToEffect(renderer.noiseEffect));
    for (const char* t : {"random_3d_compute", "noise_3d_compute_8bit", "perlin_worley_3d_compute_8bit",
                          "worley_3d_compute_8bit"})
        EXPECT_NE(renderer.noiseEffect->GetTechniqueByName(t), nullptr) << t;

    // The blend states: one description, written with all four channels and with colour only.
    const unsigned char expectedHead[] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    const int expectedTarget[] = {1, 1, 1, 4, 0, 4};
    for (auto [state, mask] : {std::pair{renderer.blendAllChannels, 15}, std::pair{renderer.blendColourOnly, 7}})
    {
        ASSERT_NE(state, nullptr);
        const RenderStateDesc& d = state->GetDesc();
        const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
        EXPECT_EQ(std::memcmp(bytes, expectedHead, 4), 0);
        EXPECT_EQ(bytes[4], 0);
        EXPECT_EQ(bytes[5], 1);
        EXPECT_EQ(std::memcmp(bytes + 8, expectedHead + 8, 4), 0);
        int target[6];
        std::memcpy(target, bytes + 12, sizeof(target));
        EXPECT_EQ(std::memcmp(target, expectedTarget, sizeof(target)), 0);
        EXPECT_EQ(bytes[36], mask);
        // The other seven target records stay zero.
        for (size_t i = 40; i < sizeof(RenderStateDesc); ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }

    // The rainbow textures are loaded from the texture path, as stored.
    for (Texture* t : {renderer.rainbowScatterTexture, renderer.rainbowDiffractionTexture})
    {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->IsValid());
        EXPECT_EQ(t->GetWidth(), 256);
        EXPECT_EQ(t->GetLength(), 64);
        EXPECT_EQ(t->GetFormat(), RGBA_8_UNORM);
    }
}

// An effect or a texture file that cannot be found leaves nulls and invalid textures, reported as
// warnings, and the renderer still restores, updates and invalidates.
TEST_F(CloudRendererGLTest, MissingEffectsAndTextureFilesAreReportedNotFatal)
{
    opengl::RenderPlatform bare;
    bare.RestoreDeviceObjects(nullptr);
    CaptureWarnings warnings;
    renderer.RestoreDeviceObjects(&bare);
    renderer.PreRenderUpdate(bare.GetImmediateContext(), 1.0f);
    const std::string text = warnings.Text();
    EXPECT_EQ(renderer.effect, nullptr);
    EXPECT_EQ(renderer.noiseEffect, nullptr);
    EXPECT_EQ(renderer.mixCloudsTechnique, nullptr);
    EXPECT_FALSE(renderer.recompileNeeded);
    ASSERT_NE(renderer.rainbowScatterTexture, nullptr);
    EXPECT_FALSE(renderer.rainbowScatterTexture->IsValid());
    EXPECT_NE(text.find("rainbow_scatter.png"), std::string::npos) << text;
    EXPECT_NE(text.find("clouds"), std::string::npos) << text;
    renderer.InvalidateDeviceObjects();
}

TEST_F(CloudRendererGLTest, AnExternalCloudTextureIsNeverDeletedOrResized)
{
    renderer.RestoreDeviceObjects(platform);
    Texture* external = platform->CreateTexture("external");
    external->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, RGBA_8_UNORM, true);
    renderer.SetExternalCloudTexture(external);
    EXPECT_EQ(renderer.cloudTexture, external);
    // The size check follows the keyframer but leaves the external texture as it is.
    renderer.EnsureCorrectTextureSizes(Context());
    EXPECT_EQ(renderer.cloudTextureSize[0], 16);
    EXPECT_EQ(renderer.cloudTextureSize[2], 8);
    EXPECT_EQ(external->GetWidth(), 4);
    renderer.InvalidateDeviceObjects();
    EXPECT_EQ(renderer.cloudTexture, nullptr);
    EXPECT_TRUE(external->IsValid());
    renderer.SetExternalCloudTexture(external);
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.cloudTexture, nullptr);
    EXPECT_NE(renderer.cloudTexture, external);
    EXPECT_EQ(renderer.cloudTexture->GetName(), "Clouds: Interpolated 3D Cloud");
    EXPECT_TRUE(external->IsValid());
    delete external;
}

// Restore, update, invalidate and restore again, twice: no GL object and no memory of the interface is
// left behind, and the generator stays the same object throughout.
TEST_F(CloudRendererGLTest, RestoreInvalidateRestoreLeavesNothingBehind)
{
    CountingMemory memory;
    auto cycle = [&](TestCloudRenderer& r) {
        r.SetWorleyTextureSize(16);
        r.RestoreDeviceObjects(platform);
        r.PreRenderUpdate(Context(), 1.0f);
        r.InvalidateDeviceObjects();
    };
    {
        // The first cycle leaves what the platform keeps for good (compiled programs).
        TestCloudRenderer warmUp(&keyframer, &memory);
        cycle(warmUp);
    }
    ASSERT_TRUE(memory.live.empty());
    const GLuint bound = 4096;
    const test::GLObjectCount before = test::CountGLObjectsBelow(bound);
    {
        TestCloudRenderer r(&keyframer, &memory);
        cycle(r);
        BaseGpuCloudGenerator* generator = r.GetBaseGpuCloudGenerator();
        ASSERT_NE(generator, nullptr);
        const size_t held = memory.GetCurrentAllocationSize();
        cycle(r);
        EXPECT_EQ(r.GetBaseGpuCloudGenerator(), generator);
        EXPECT_EQ(memory.GetCurrentAllocationSize(), held);
        EXPECT_EQ(memory.allocations, 2); // the warm-up's generator and this one's
    }
    EXPECT_EQ(test::CountGLObjectsBelow(bound), before);
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());
}
