#pragma once
// A cloud renderer on the recording platform, without a GPU cloud generator: the effect "clouds" with
// the techniques of the per-frame update, the shadow and rain passes and the queries, a fixed sky, and
// helpers that read which compute dispatches and draws a frame made.
#include "cloudrendererfixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

namespace orvel::test
{
class RecordedCloudRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeSmallLayer(keyframer);
        platform.DefineEffect("clouds", {{"", "mix_clouds", {"main"}, true},
                                         {"", "cloud_mip", {"main"}, true},
                                         {"", "cloud_shadow", {"main"}},
                                         {"", "alt_cloud_shadow", {"main"}},
                                         {"", "rain_map", {"main"}},
                                         {"", "point_queries", {"main"}, true},
                                         {"", "line_queries", {"main"}, true}});
        renderer.makeGenerator = false;
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(&platform);
    }
    void TearDown() override { renderer.InvalidateDeviceObjects(); }

    crossplatform::DeviceContext& Context() { return platform.GetImmediateContext(); }

    // One PreRenderUpdate with the log cleared before it.
    void Frame(float realTime = 0.0f)
    {
        platform.Log().Clear();
        renderer.PreRenderUpdate(Context(), realTime);
    }

    // The calls of that name made while `technique` was applied, in order.
    std::vector<const RecordedCall*> CallsWhileApplied(const std::string& technique, const std::string& name)
    {
        std::vector<const RecordedCall*> found;
        std::string applied;
        for (const RecordedCall& c : platform.Log().Calls())
        {
            if (c.name == "Effect::Apply")
                applied = c.args.size() > 2 ? c.args[2] : "";
            else if (c.name == "Effect::Unapply")
                applied.clear();
            else if (c.name == name && applied == technique)
                found.push_back(&c);
        }
        return found;
    }
    // The group counts of every dispatch made while `technique` was applied, in order.
    std::vector<std::array<int, 3>> Dispatches(const std::string& technique)
    {
        std::vector<std::array<int, 3>> found;
        for (const RecordedCall* c : CallsWhileApplied(technique, "Platform::DispatchCompute"))
            found.push_back({int(c->Number(0)), int(c->Number(1)), int(c->Number(2))});
        return found;
    }
    // The quads drawn while `technique` was applied.
    int Draws(const std::string& technique) { return int(CallsWhileApplied(technique, "Platform::DrawQuad").size()); }
    bool ScopeOpened(const std::string& name)
    {
        for (const RecordedCall* c : platform.Log().All("Profiler::Begin"))
            if (!c->args.empty() && c->args[0] == name)
                return true;
        return false;
    }
    RecordingTexture* Recorded(crossplatform::Texture* t) { return static_cast<RecordingTexture*>(t); }

    RecordingPlatform platform;
    FixedSky sky;
    clouds::CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
};
} // namespace orvel::test
