#pragma once
// A weather renderer on the recording platform that notes every Render and RenderMixedResolution call (with
// the view the context held) instead of drawing, for the tests of the light probes, the cube-map save and
// the frame renderer's probe operations. The platform defines the "spherical_harmonics" effect, so that mip
// copies and coefficient passes are logged.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "recording/recordingplatform.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace orvel::test
{
struct WeatherDraw
{
    std::string what; // "Render" or "RenderMixedResolution"
    int viewId = 0;
    clouds::ZenthraRenderMode mode = clouds::ZenthraRenderMode(0);
    float exposure = 0.0f, gamma = 0.0f;
    crossplatform::Texture* depth = nullptr;
    crossplatform::Texture* cubemap = nullptr;
    bool viewports = false;
    ::vec3 colour;
    int amortization = 0;
    crossplatform::ViewStruct view; // the context's view record at the call
    long long frame = 0;
};

class RecordingWeather : public clouds::BaseWeatherRenderer
{
public:
    explicit RecordingWeather(clouds::Environment* environment = nullptr) : BaseWeatherRenderer(environment, nullptr) {}

    void Render(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct&, clouds::ZenthraRenderMode mode,
                float exposure, float gamma, crossplatform::Texture* depthTexture,
                crossplatform::Texture* cubemapTexture, const crossplatform::Viewport* depthViewports,
                const crossplatform::Viewport* targetViewports, ::vec3 colour, int amortization) override
    {
        WeatherDraw d;
        d.what = "Render";
        d.viewId = ctx.viewStruct.view_id;
        d.mode = mode;
        d.exposure = exposure;
        d.gamma = gamma;
        d.depth = depthTexture;
        d.cubemap = cubemapTexture;
        d.viewports = depthViewports || targetViewports;
        d.colour = colour;
        d.amortization = amortization;
        d.view = ctx.viewStruct;
        d.frame = ctx.frame_number;
        draws.push_back(d);
    }
    bool RenderMixedResolution(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct&,
                               crossplatform::Texture* depthTexture, clouds::ZenthraRenderMode mode, float exposure,
                               float gamma, const crossplatform::Viewport* viewports) override
    {
        WeatherDraw d;
        d.what = "RenderMixedResolution";
        d.viewId = ctx.viewStruct.view_id;
        d.mode = mode;
        d.exposure = exposure;
        d.gamma = gamma;
        d.depth = depthTexture;
        d.viewports = viewports != nullptr;
        d.view = ctx.viewStruct;
        draws.push_back(d);
        return false;
    }

    std::vector<WeatherDraw> draws;
};

// The recording platform with the harmonics' effect, the viewport 1000 x 800 and the project's textures.
inline void DefineProbeEffects(RecordingPlatform& platform)
{
    platform.DefineEffect("spherical_harmonics", {{"", "project", {"main"}, true},
                                                  {"", "sum", {"main"}, true},
                                                  {"", "copy_mip", {"main"}, true},
                                                  {"", "probe", {"main"}, true}});
    platform.SetViewport({0, 0, 1000, 800});
    platform.PushTexturePath(ORVEL_SOURCE_ROOT "/textures"); // the cloud renderer's rainbow textures
}

// One logged mip copy: the face and level read and the weight of what the level below held.
struct MipCopy
{
    int face = -1, mip = -1;
    float blend = -1.0f;
};

// The mip copies in the log, from the copy pass's source binding and constant record.
inline std::vector<MipCopy> MipCopies(const CallLog& log)
{
    std::vector<MipCopy> copies;
    MipCopy current;
    for (const RecordedCall& c : log.Calls())
    {
        if (c.name == "Effect::SetTexture" && c.args.size() > 4 && c.args[1] == "sourceLevel")
        {
            current.face = (int)c.Number(3);
            current.mip = (int)c.Number(4);
        }
        else if (c.name == "Effect::SetConstantBuffer" && c.args.size() > 1 && c.args[1] == "SphericalHarmonicsConstants" &&
                 c.bytes.size() >= 28)
            std::memcpy(&current.blend, c.bytes.data() + 24, sizeof(float));
        else if (c.name == "Effect::Apply" && c.args.size() > 2 && c.args[2] == "copy_mip")
            copies.push_back(current);
    }
    return copies;
}

// Captures std::cerr for its lifetime.
class CerrCapture
{
public:
    CerrCapture() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};
} // namespace orvel::test
