// The depth elements of a frame on the recording platform: what the terrain and the scene renderer are given
// (cloud shadow, lightning, the sky's light at the camera, the environment cube and the sun), ShowTerrain,
// and the lock that RemoveView takes.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "framehost.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/scene.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "platform/terrain/baseterrainrenderer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::FrameHost;
using orvel::test::RecordingPlatform;

namespace
{
// A terrain that notes what it was given when it is drawn.
struct NotingTerrain : terrain::BaseTerrainRenderer
{
    using BaseTerrainRenderer::BaseTerrainRenderer;
    int renders = 0;
    float exposure = 0.0f;
    crossplatform::Texture* shadow = nullptr;
    math::Vector3 sun, moon, ambient;
    terrain::LightningIllumination strike;
    void Render(crossplatform::DeviceContext&, float e) override
    {
        ++renders;
        exposure = e;
        shadow = cloudShadowTexture;
        sun = sunIrradiance;
        moon = moonIrradiance;
        ambient = ambientIrradiance;
        strike = lightning;
    }
};
// A scene renderer that notes the light it was given.
struct NotingScene : scene::BaseSceneRenderer
{
    using BaseSceneRenderer::BaseSceneRenderer;
    std::vector<scene::PhysicalLightRenderData> lights;
    void Render(crossplatform::DeviceContext&, const scene::PhysicalLightRenderData& light) override
    {
        lights.push_back(light);
    }
};

// A host whose terrain and scene renderers note their calls.
struct DepthHost : FrameHost
{
    DepthHost(Environment* env, scene::Scene* scene) : FrameHost(env, scene, nullptr, true)
    {
        DeleteThroughInterface(terrainRenderer, memoryInterface);
        terrainRenderer = terrain = new (memoryInterface) NotingTerrain(memoryInterface);
        terrain->SetBaseSkyInterface(env->skyKeyframer);
        DeleteThroughInterface(sceneRenderer, memoryInterface);
        sceneRenderer = sceneNotes = new (memoryInterface) NotingScene(scene);
    }
    NotingTerrain* terrain;
    NotingScene* sceneNotes;
    void TakeLock(const char* who) { Lock(who); }
    void ReleaseLock() { Unlock(); }
};

struct Rig
{
    RecordingPlatform platform;
    Environment env;
    scene::Scene scene;
    crossplatform::Camera camera;
    DepthHost renderer{&env, &scene};
    Rig()
    {
        platform.SetViewport({0, 0, 32, 32});
        camera.SetPosition(math::Vector3(100.0f, 200.0f, 500.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.0f));
        renderer.GetOrvelWeatherRenderer()->SetMaximumCubemapResolution(16);
        renderer.RestoreDeviceObjects(&platform);
        renderer.AddView(false);
        renderer.SetCamera(0, &camera);
    }
};
} // namespace

TEST(ZenthraRendererDepthElements, TerrainAndSceneReceiveTheFramesLight)
{
    Rig rig;
    rig.renderer.Frame(rig.platform.GetImmediateContext(), {0});
    NotingTerrain& terrain = *rig.renderer.terrain;
    ASSERT_EQ(terrain.renders, 1);
    EXPECT_EQ(terrain.exposure, 1.0f);
    BaseWeatherRenderer* weather = rig.renderer.GetOrvelWeatherRenderer();
    EXPECT_EQ(terrain.shadow, weather->GetBaseCloudRenderer()->GetCloudShadowStruct().cloudShadowTexture);

    // The scene's light is the sky's at the camera, asked under the view's own query id; the terrain's is the
    // sky's at the ground under the camera (the sun's light through the whole air, and the sky's irradiance
    // there), which differs from the camera's 500 m up.
    const sky::LightingQueryResult lighting =
        weather->GetBaseSkyRenderer()->GetLightingQuery(159478074, math::Vector3(100.0f, 200.0f, 500.0f));
    const sky::LightingQueryResult ground =
        weather->GetBaseSkyRenderer()->GetLightingQuery(1, math::Vector3(100.0f, 200.0f, 0.0f));
    ASSERT_TRUE(lighting.valid);
    ASSERT_TRUE(ground.valid);
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(std::fabs(b), 1e-3f); };
    EXPECT_TRUE(near(terrain.sun.x, ground.sunlight.x)) << terrain.sun.x << " " << ground.sunlight.x;
    EXPECT_TRUE(near(terrain.moon.y, ground.moonlight.y));
    EXPECT_TRUE(near(terrain.ambient.z, ground.ambient.z));
    EXPECT_LT(terrain.sun.z, lighting.sunlight.z) << "the air below the camera dims the sun at the ground";
    EXPECT_GT(terrain.ambient.z, 0.0f);
    EXPECT_EQ(terrain.strike.brightness, 0.0f) << "no strike yet";

    ASSERT_EQ(rig.renderer.sceneNotes->lights.size(), 1u);
    const scene::PhysicalLightRenderData& light = rig.renderer.sceneNotes->lights[0];
    EXPECT_EQ(light.diffuseCubemap, rig.renderer.Envmap()->GetTexture());
    const sky::float4 towards = rig.env.skyKeyframer->GetDirectionAtAltitude(0.0f);
    EXPECT_FLOAT_EQ(light.dirToSun.z, towards.z);
    EXPECT_TRUE(near(light.sunColour.x, lighting.sunlight.x + lighting.moonlight.x));

    // A hidden cloud layer casts no shadow on the terrain.
    rig.env.cloudKeyframer->SetVisible(false);
    rig.renderer.Frame(rig.platform.GetImmediateContext(), {0});
    ASSERT_EQ(terrain.renders, 2);
    EXPECT_EQ(terrain.shadow, nullptr);

    rig.renderer.SetShowTerrain(false);
    rig.renderer.Frame(rig.platform.GetImmediateContext(), {0});
    EXPECT_EQ(terrain.renders, 2) << "ShowTerrain off leaves the terrain out";
    EXPECT_EQ(rig.renderer.sceneNotes->lights.size(), 3u);
}

TEST(ZenthraRendererDepthElements, RemoveViewWaitsForTheLock)
{
    Rig rig;
    rig.renderer.AddView(false);
    rig.renderer.TakeLock("test");
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        testing::internal::CaptureStdout();
        rig.renderer.RemoveView(1);
        testing::internal::GetCapturedStdout();
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed) << "RemoveView waits while another holder has the lock";
    rig.renderer.ReleaseLock();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(rig.renderer.GetViewManager().GetViewCount(), 1);
}
