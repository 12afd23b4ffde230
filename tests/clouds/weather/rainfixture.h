#pragma once
// The precipitation renderer on the recording platform: an effect "rain" with every group, technique and
// pass (or fewer), a sky whose time and colour the test sets, a camera, and frames of PreRenderUpdate and
// Render with fixed arguments. TestRain opens the renderer's state to the tests.
#include "clouds/weather/baseprecipitationrenderer.h"
#include "tests/clouds/volume/fixedsky.h"
#include "platform/crossplatform/camera.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{
struct RainSky : FixedSky
{
    float time = 0.25f;
    sky::float4 ambient{0.2f, 0.3f, 0.4f, 1.0f};
    mutable float askedAltitudeKm = -1.0f;
    float GetTime() const override { return time; }
    sky::float4 GetAmbientColour(float altitudeKm) const override
    {
        askedAltitudeKm = altitudeKm;
        return ambient;
    }
};

// The renderer with its state in reach.
class TestRain : public clouds::BasePrecipitationRenderer
{
public:
    const clouds::PrecipitationViewStore* ViewStore(int id) const
    {
        auto it = viewStores.find(id);
        return it == viewStores.end() ? nullptr : it->second.get();
    }
    clouds::PrecipitationViewStore& MutableStore(int id) { return Store(id); }
    int ViewStoreCount() const { return static_cast<int>(viewStores.size()); }
    const clouds::RainConstants& Constants() const { return rainConstants; }
    const clouds::RainPerViewConstants& PerView() const { return rainPerViewConstants; }
    const vec4& FallVelocity() const { return fallVelocity; }
    float TimeStep() const { return timeStep; }
    int ParticleCount() const { return particleCount; }
    crossplatform::Effect* EffectPointer() const { return effect; }
    crossplatform::RenderPlatform* Platform() const { return renderPlatform; }
    int hookCalls = 0;

protected:
    void TextureRepeatChanged() override { ++hookCalls; }
};

// The drawing groups, techniques and passes of the effect "rain" as given, and its compute group
// "prepare" that works out the particles.
inline std::vector<TechniqueDesc> RainTechniques(const std::vector<std::string>& groups = {"write_alpha",
                                                                                             "dont_write_alpha"},
                                                 const std::vector<std::string>& techniques = {
                                                     "rain_particles_nomask", "rain_particles_no_cubemap_nomask",
                                                     "rain_particles_normal_nomask", "snow_particles_nomask"})
{
    std::vector<TechniqueDesc> all;
    for (const std::string& g : groups)
        for (const std::string& t : techniques)
            all.push_back({g, t, {"forward_depth", "reverse_depth", "forward_depth_msaa", "reverse_depth_msaa"}});
    all.push_back({"prepare", "rain", {"main"}, true});
    all.push_back({"prepare", "snow", {"main"}, true});
    return all;
}

// A record as it was last set on the effect.
template <class T> bool LastRecord(const CallLog& log, const std::string& block, T& out)
{
    const std::vector<const RecordedCall*> calls = log.All("Effect::SetConstantBuffer");
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if ((*it)->args.size() > 1 && (*it)->args[1] == block && (*it)->bytes.size() == sizeof(T))
        {
            std::memcpy(static_cast<void*>(&out), (*it)->bytes.data(), sizeof(T));
            return true;
        }
    return false;
}

class RainFixture
{
public:
    // No techniques: no effect "rain" at all.
    explicit RainFixture(const std::vector<TechniqueDesc>& techniques = RainTechniques())
    {
        if (!techniques.empty())
            platform.DefineEffect("rain", techniques);
        platform.SetViewport(crossplatform::Viewport{0, 0, 640, 360});
        rain.SetBaseSkyInterface(&sky);
        rain.RestoreDeviceObjects(&platform);
        rain.SetMaxParticles(1000);
        SetCamera(math::Vector3(0.0f, 0.0f, 2.0f));
    }

    crossplatform::DeviceContext& Ctx() { return platform.GetImmediateContext(); }

    void SetCamera(const math::Vector3& position, bool reversed = false, int viewId = 0)
    {
        crossplatform::Camera camera;
        camera.SetPosition(position);
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.0f));
        crossplatform::ViewStruct& v = Ctx().viewStruct;
        v.view_id = viewId;
        v.view = camera.MakeViewMatrix();
        v.proj = reversed ? camera.MakeDepthReversedProjectionMatrix(16.0f / 9.0f)
                          : camera.MakeProjectionMatrix(16.0f / 9.0f);
        v.Init();
    }

    // One frame: the next frame number, PreRenderUpdate and Render.
    void Frame(float time, clouds::RainMethod method = clouds::RAIN_METHOD_CUBEMAP,
               crossplatform::Texture* cubemap = nullptr, bool writeAlpha = false, float step = 1.0f / 60.0f)
    {
        ++Ctx().frame_number;
        rain.PreRenderUpdate(Ctx(), step);
        Draw(time, method, cubemap, writeAlpha);
    }
    // Render alone, in the current frame.
    void Draw(float time, clouds::RainMethod method = clouds::RAIN_METHOD_CUBEMAP,
              crossplatform::Texture* cubemap = nullptr, bool writeAlpha = false)
    {
        rain.Render(Ctx(), depth, cubemap, fadeDistance, viewportTexCoords, lightA, lightB, method, time, writeAlpha);
    }

    // Vertices of the last draw of this frame's log, or -1 when nothing was drawn.
    int DrawnVertices() const
    {
        const RecordedCall* draw = const_cast<RecordingPlatform&>(platform).Log().Last("Platform::Draw");
        return draw ? static_cast<int>(draw->Number(0)) : -1;
    }

    RecordingPlatform platform;
    RainSky sky;
    TestRain rain;
    crossplatform::Texture* depth = nullptr;
    float fadeDistance = 300000.0f;
    vec4 viewportTexCoords{0.1f, 0.2f, 0.5f, 0.6f};
    vec3 lightA{1.0f, 0.9f, 0.8f};
    vec3 lightB{0.01f, 0.02f, 0.03f};
};
} // namespace orvel::test
