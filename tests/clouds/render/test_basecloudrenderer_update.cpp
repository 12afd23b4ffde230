// The cloud renderer's once-per-frame update on the recording platform: when the interpolated volume is
// rebuilt from the keyframe textures (the interpolation-checksum machine), what the blend and mip passes
// bind and dispatch, the fluid-solver branch, the texture cycle and the retirement of point lights.
#include "recordedcloudrenderer.h"

#include "platform/sky/basekeyframer.h"

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordedCloudRendererTest;

namespace
{
class CloudUpdateTest : public RecordedCloudRendererTest
{
protected:
    // Moves the keyframer to a time that gives a new interpolation checksum.
    void SetTime(float days)
    {
        keyframer.SetRealTime(days);
        keyframer.GetInterpolatedKeyframe().time = days;
    }
    int MixDispatches() { return int(Dispatches("mix_clouds").size()); }
};
} // namespace

// A new checksum is drawn on two frames and then counts as complete; a change in the middle of a rebuild
// starts it again; a paused sequence draws nothing.
TEST_F(CloudUpdateTest, AChecksumIsRebuiltOnTwoFramesThenLeftAlone)
{
    SetTime(0.25f);
    const unsigned c = keyframer.GetInterpolationChecksum();
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    EXPECT_TRUE(ScopeOpened("RenderCombinedCloudTexture"));
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    EXPECT_EQ(renderer.completedChecksum, c);
    for (int i = 0; i < 3; ++i)
    {
        Frame();
        EXPECT_EQ(MixDispatches(), 0) << "paused frame " << i;
        EXPECT_EQ(renderer.rebuildCount, 0);
    }

    // A change mid-rebuild: the first frame of checksum A, then B, restarts the machine at B.
    SetTime(0.5f);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    SetTime(0.75f);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    EXPECT_EQ(renderer.completedChecksum, 0u);
    EXPECT_EQ(renderer.blockStep, 0);
    EXPECT_EQ(renderer.checksumInProgress, keyframer.GetInterpolationChecksum());
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    Frame();
    EXPECT_EQ(MixDispatches(), 0);
}

// Every value is some keyframer's checksum, 0 included (no subdivision yet, time 0): the first frames
// must still build the volume. A volume made afresh is built again whatever the checksum.
TEST_F(CloudUpdateTest, AChecksumOfZeroAndAFreshVolumeAreStillBuilt)
{
    SetTime(0.0f);
    ASSERT_EQ(keyframer.GetInterpolationChecksum(), 0u);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    Frame();
    EXPECT_EQ(MixDispatches(), 0);

    // New device objects: the same checksum, an empty new texture.
    renderer.InvalidateDeviceObjects();
    renderer.RestoreDeviceObjects(&platform);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
    Frame();
    EXPECT_EQ(MixDispatches(), 0);

    // A grid change resizes the texture: rebuilt though the checksum stayed.
    keyframer.GetCloudGridInterface()->SetGrid(8, 8, 4);
    ASSERT_EQ(keyframer.GetInterpolationChecksum(), 0u);
    Frame();
    EXPECT_EQ(MixDispatches(), 1);
}

// The blend reads the cycle's earlier keyframe texture and the next one, writes the interpolated texture,
// in groups of 4 x 4 x 4 texels over the whole texture.
TEST_F(CloudUpdateTest, TheBlendBindsTheCycleAndCoversTheTextureInGroupsOfFour)
{
    keyframer.GetCloudGridInterface()->SetGrid(128, 128, 16);
    struct Case
    {
        int cycle;
        const char* earlier;
        const char* later;
    } cases[] = {{0, "Clouds: 0", "Clouds: 1"}, {1, "Clouds: 1", "Clouds: 2"}, {2, "Clouds: 2", "Clouds: 0"}};
    float t = 0.1f;
    for (const Case& c : cases)
    {
        while (keyframer.GetTextureCycle() % 3 != c.cycle)
            keyframer.CycleTexturesForward();
        SetTime(t += 0.1f);
        Frame();
        SCOPED_TRACE(c.cycle);
        EXPECT_EQ(renderer.textureCycleIndex, c.cycle);
        const auto d = Dispatches("mix_clouds");
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0], (std::array<int, 3>{32, 32, 4}));
        std::vector<std::string> bindings;
        for (const test::RecordedCall* b : platform.Log().All("Effect::SetTexture"))
            if (b->args[1] == "cloudDensity" || b->args[1] == "cloudDensity2")
                bindings.push_back(b->args[1] + "=" + b->args[2]);
        ASSERT_GE(bindings.size(), 2u);
        EXPECT_EQ(bindings[0], std::string("cloudDensity=") + c.earlier);
        EXPECT_EQ(bindings[1], std::string("cloudDensity2=") + c.later);
        const test::RecordedCall* out = platform.Log().Find("Effect::SetUnorderedAccessView");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->args[1], "outputTexture3d");
        EXPECT_EQ(out->args[2], "Clouds: Interpolated 3D Cloud");
        // The per-view record of the rebuild: one block, the whole texture.
        EXPECT_EQ(renderer.cloudPerViewConstants.amortizationScale.x, 1u);
        EXPECT_EQ(renderer.cloudPerViewConstants.amortizationOffset.x, 0u);
    }
}

// A texture with mips has each level built from the one above, in groups of 4 x 4 x 1; the renderer's own
// texture has its whole chain, down to one texel on its longest side, and builds every level of it.
TEST_F(CloudUpdateTest, MipLevelsAreBuiltEachFromTheOneAbove)
{
    keyframer.GetCloudGridInterface()->SetGrid(32, 16, 4);
    SetTime(0.3f);
    Frame();
    EXPECT_EQ(Dispatches("cloud_mip"), (std::vector<std::array<int, 3>>{
                                           {4, 2, 2}, {2, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));

    crossplatform::Texture* external = platform.CreateTexture("external");
    Recorded(external)->SetShape(32, 32, crossplatform::RGBA_8_UNORM, 1, 4, 1, false, 8);
    renderer.SetExternalCloudTexture(external);
    Frame();
    EXPECT_EQ(Dispatches("cloud_mip"),
              (std::vector<std::array<int, 3>>{{4, 4, 4}, {2, 2, 2}, {1, 1, 1}}));
    std::vector<std::string> levels;
    for (const test::RecordedCall& c : platform.Log().Calls())
        if ((c.name == "Effect::SetTexture" && c.args[1] == "cloudDensity") ||
            c.name == "Effect::SetUnorderedAccessView")
            levels.push_back(c.args[1] + ":" + c.args[2] + ":" + c.args[3] + ":" + c.args[4]);
    // After the blend's bindings (whole textures), mip m - 1 is read and m written, array index 0.
    std::vector<std::string> mipBindings(levels.end() - 6, levels.end());
    EXPECT_EQ(mipBindings, (std::vector<std::string>{"cloudDensity:external:0:0", "outputTexture3d:external:0:1",
                                                     "cloudDensity:external:0:1", "outputTexture3d:external:0:2",
                                                     "cloudDensity:external:0:2", "outputTexture3d:external:0:3"}));
    renderer.InvalidateDeviceObjects();
    delete external;
}

// While the keyframe simulates, the fluid solver steps the volume instead of the blend: afresh from the
// volume on its first frame (the sky's time has not moved yet), then by the sky's time step; its top level
// is all it writes, so the mip step follows. The first frame without simulation rebuilds the volume though
// the checksum did not change (what the solver left is no blend of keyframes), and the next simulation
// starts afresh again.
TEST_F(CloudUpdateTest, SimulationFramesStepTheSolverInsteadOfTheBlend)
{
    platform.DefineEffect("orvel_gpu_clouds", {{"", "jacobi", {"clear", "iterate"}, true},
                                               {"", "init_simulation", {"main"}, true},
                                               {"", "advection", {"main"}, true}});
    renderer.InvalidateDeviceObjects();
    renderer.makeGenerator = true;
    renderer.RestoreDeviceObjects(&platform);
    ASSERT_NE(renderer.GetBaseGpuCloudGenerator(), nullptr);
    SetTime(0.4f);
    sky.time = 0.4f;
    Frame();
    Frame();
    Frame();
    ASSERT_EQ(MixDispatches(), 0);

    struct Step
    {
        float simulation;
        float skySeconds; // sky time moved since the last frame
        bool reset, step, mix;
    } steps[] = {{1.0f, 10.0f, true, false, false}, {1.0f, 10.0f, false, true, false},
                 {0.0f, 10.0f, false, false, true}, {1.0f, 10.0f, true, false, false}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(&s - steps);
        keyframer.GetInterpolatedKeyframe().simulation = s.simulation;
        sky.time += s.skySeconds / 86400.0f;
        Frame();
        EXPECT_EQ(Dispatches("init_simulation").size(), s.reset ? 1u : 0u);
        EXPECT_EQ(!Dispatches("advection").empty(), s.step);
        EXPECT_EQ(MixDispatches(), s.mix ? 1 : 0);
        EXPECT_EQ(ScopeOpened("RenderCombinedCloudTexture"), s.mix);
        EXPECT_TRUE(ScopeOpened("Mips"));
    }
}

// The cycle index only moves forward to the keyframer's cycle modulo 3.
TEST_F(CloudUpdateTest, TheTextureCycleFollowsTheKeyframerForward)
{
    struct Case
    {
        int start;
        int forward;  // CycleTexturesForward calls
        int backward; // CycleTexturesBackward calls
        int expected;
    } cases[] = {{0, 4, 0, 1}, {0, 0, 1, 2}, {2, 0, 0, 0}, {1, 2, 0, 2}, {2, 0, 4, 2}};
    for (const Case& c : cases)
    {
        clouds::CloudKeyframer k(nullptr, false);
        test::TestCloudRenderer r(&k, nullptr);
        for (int i = 0; i < c.forward; ++i)
            k.CycleTexturesForward();
        for (int i = 0; i < c.backward; ++i)
            k.CycleTexturesBackward();
        r.textureCycleIndex = c.start;
        r.EnsureTextureCycle();
        EXPECT_EQ(r.textureCycleIndex, c.expected) << "cycle " << k.GetTextureCycle() << " from " << c.start;
    }
}

// A light not refreshed is erased by the eighth update after it was set, never earlier, and stale lights
// go one per frame.
TEST_F(CloudUpdateTest, StalePointLightsExpireOnePerFrame)
{
    renderer.SetPointLight(7, vec3(0, 0, 1000), 100.0f, 200.0f, vec3(1, 1, 1));
    for (int i = 1; i <= 7; ++i)
    {
        Frame();
        EXPECT_EQ(renderer.pointLights.count(7), 1u) << "after update " << i;
    }
    Frame();
    EXPECT_EQ(renderer.pointLights.count(7), 0u);

    // Two lights set on the same frame, a third refreshed every frame.
    renderer.SetPointLight(1, vec3(), 1.0f, 1.0f, vec3());
    renderer.SetPointLight(2, vec3(), 1.0f, 1.0f, vec3());
    for (int i = 1; i <= 7; ++i)
    {
        renderer.SetPointLight(3, vec3(), 1.0f, 1.0f, vec3());
        Frame();
    }
    ASSERT_EQ(renderer.pointLights.size(), 3u);
    renderer.SetPointLight(3, vec3(), 1.0f, 1.0f, vec3());
    Frame();
    EXPECT_EQ(renderer.pointLights.count(1), 0u);
    EXPECT_EQ(renderer.pointLights.count(2), 1u);
    renderer.SetPointLight(3, vec3(), 1.0f, 1.0f, vec3());
    Frame();
    EXPECT_EQ(renderer.pointLights.count(2), 0u);
    EXPECT_EQ(renderer.pointLights.count(3), 1u);
}

// The per-frame update keeps the real time, moves the frame counter and recompiles when asked to.
TEST_F(CloudUpdateTest, TheUpdateRecompilesWhenAskedAndCountsFrames)
{
    const int frames = renderer.frameCounter;
    renderer.recompileNeeded = true;
    Frame(12.5f);
    EXPECT_EQ(platform.Log().Count("Platform::CreateEffect"), 2); // "clouds" and "orvel_rendernoise"
    EXPECT_EQ(renderer.frameCounter, frames + 1);
    EXPECT_TRUE(ScopeOpened("BaseCloudRenderer::PreRenderUpdate"));
    Frame(13.0f);
    EXPECT_EQ(platform.Log().Count("Platform::CreateEffect"), 0);
}
