// The cloud layer export's refusals, on the recording platform: whatever it needs and is missing gives a
// warning and adds and saves nothing, and a layer of more boxes than 32-bit index counts hold is refused.
#include "cloudlayerexport.h"
#include "recording/recordingplatform.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/weather/exportcloudlayer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>
#include <climits>

using namespace orvel;
using orvel::test::CloudLayer;
using orvel::test::RecordingPlatform;
using orvel::test::SavingProvider;

// Every row builds a fresh layer, scene and provider, takes away the one thing it names and
// exports. The first row takes nothing away and must succeed, which shows that the refusals in the
// other rows come from what is missing and not from the setup.
TEST(ExportCloudLayer, NothingIsAddedOrSavedWithoutWhatItNeeds)
{
    base::EnableDebugBreaks(false);
    RecordingPlatform platform;
    struct Row
    {
        // Matched by text in the export call below: a name that matches no comparison there
        // removes nothing, so its row would export and fail.
        const char* missing;
        // The end of the expected message; null marks the row that must export.
        const char* warning;
    } rows[] = {
        {"", nullptr},
        {"scene renderer", "a scene renderer with a scene"},
        {"scene", "a scene renderer with a scene"},
        {"provider", "a scene provider"},
        {"weather renderer", "a weather renderer"},
        {"environment", "an environment"},
        {"cloud keyframer", "a cloud keyframer"},
        {"cloud renderer", "a cloud renderer"},
        {"platform", "a render platform"},
    };
    for (const Row& r : rows)
    {
        const std::string missing = r.missing;
        CloudLayer layer(&platform);
        // One filled voxel at index (1 * 8 + 1) * 16 + 2 = 146, its third byte 1 and the other 255
        // voxels 0.
        layer.Fill({{CloudLayer::Index(2, 1, 1), 0x00010000u}});
        scene::Scene editorScene;
        scene::BaseSceneRenderer sceneRenderer(&editorScene), sceneless(nullptr);
        SavingProvider provider;
        test::CloudsOnlyWeather unrestored(&layer.env, nullptr); // no cloud renderer made yet
        test::CloudsOnlyWeather environmentless(nullptr, nullptr);
        clouds::CloudKeyframer* keyframer = layer.env.cloudKeyframer;
        // The keyframer is no argument of the export, so it is taken out of the environment that
        // the layer's weather renderer was built on.
        if (missing == "cloud keyframer")
            layer.env.cloudKeyframer = nullptr;

        testing::internal::CaptureStderr();
        clouds::ExportCloudLayer(missing == "scene renderer" ? nullptr
                                 : missing == "scene"        ? &sceneless
                                                             : &sceneRenderer,
                                 missing == "provider" ? nullptr : &provider,
                                 missing == "weather renderer" ? nullptr
                                 : missing == "environment"    ? &environmentless
                                 : missing == "cloud renderer" ? &unrestored
                                                               : &layer.weather,
                                 missing == "platform" ? nullptr : &platform, "clouds.fbx");
        const std::string err = testing::internal::GetCapturedStderr();
        // Put back before the layer is destroyed at the end of the row.
        layer.env.cloudKeyframer = keyframer;

        if (!r.warning)
        {
            EXPECT_EQ(editorScene.GetObjectCount(), 1);
            EXPECT_EQ(provider.saves, 1);
            continue;
        }
        EXPECT_NE(err.find(std::string("ExportCloudLayer: no cloud layer exported without ") + r.warning),
                  std::string::npos)
            << r.missing << ": " << err;
        EXPECT_EQ(editorScene.GetObjectCount(), 0) << r.missing;
        EXPECT_EQ(provider.saves, 0) << r.missing;
    }
}

// 36 indices a box: 59,652,323 boxes keep the index count within a signed 32-bit int, one more does not.
TEST(ExportCloudLayer, ALayerOfMoreBoxesThan32BitIndexCountsHoldIsRefused)
{
    // 36 * 59,652,323 = 2,147,483,628, which is 19 below INT_MAX; one more box gives
    // 2,147,483,664. The low 32 bits of 2^40 are all zero, so a count cut to 32 bits would pass
    // for an empty layer.
    const struct
    {
        uint64_t filled;
        bool fits;
    } rows[] = {{0, true}, {1, true}, {59652323, true}, {59652324, false}, {uint64_t(1) << 40, false}};
    for (const auto& r : rows)
    {
        EXPECT_EQ(clouds::CloudLayerBoxesFit(r.filled), r.fits) << r.filled;
        // Checks the table itself, in 64-bit arithmetic that 36 * 2^40 does not overflow.
        EXPECT_EQ(36 * r.filled <= uint64_t(INT_MAX), r.fits) << r.filled;
    }
}
