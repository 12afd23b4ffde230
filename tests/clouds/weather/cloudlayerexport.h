#pragma once
// A cloud layer to export, on any render platform: a grid of 16 x 8 x 2 voxels, 16 km wide and 1 km high with
// its base at 2 km, the wind offset (10, 20, 0) metres, and a weather renderer with only a cloud renderer
// (without GPU cloud generator) whose volume texture the test fills itself. And a provider that records the
// saves it is asked for.
#include "tests/clouds/render/cloudrendererfixture.h"
#include "tests/scene/inertprovider.h"

#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/scene.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{
class CloudsOnlyWeather : public clouds::BaseWeatherRenderer
{
public:
    using clouds::BaseWeatherRenderer::BaseWeatherRenderer;
    sky::BaseSkyRenderer* CreateSkyRenderer(sky::SkyKeyframer*, base::MemoryInterface*) override { return nullptr; }
    clouds::BaseCloudRenderer* CreateCloudRenderer(clouds::CloudKeyframer* k, base::MemoryInterface* m) override
    {
        auto* r = new (m) TestCloudRenderer(k, m);
        if (r)
            r->makeGenerator = false;
        return r;
    }
    clouds::Base2DCloudRenderer* Create2DCloudRenderer(clouds::CloudKeyframer*, base::MemoryInterface*) override
    {
        return nullptr;
    }
    clouds::BaseLightningRenderer* CreateLightningRenderer(clouds::CloudKeyframer*, sky::SkyKeyframer*,
                                                           base::MemoryInterface*) override
    {
        return nullptr;
    }
    sky::BaseAtmosphericsRenderer* CreateAtmosphericsRenderer(base::MemoryInterface*) override { return nullptr; }
    clouds::BasePrecipitationRenderer* CreatePrecipitationRenderer(base::MemoryInterface*) override
    {
        return nullptr;
    }
};

struct CloudLayer
{
    static constexpr int W = 16, L = 8, H = 2;

    explicit CloudLayer(crossplatform::RenderPlatform* p) : platform(p)
    {
        MakeSmallLayer(*env.cloudKeyframer, W, L, H);
        clouds::CloudKeyframe& k = env.cloudKeyframer->GetInterpolatedKeyframe();
        k.cloudWidth = 16.0f;
        k.cloudHeight = 1.0f;
        k.cloudBase = 2.0f;
        k.offsetx = 10.0f;
        k.offsety = 20.0f;
        weather.CreateSubObjects();
        weather.GetBaseCloudRenderer()->RestoreDeviceObjects(p);
        volume.reset(p->CreateTexture("exported clouds"));
        volume->EnsureTexture3DSizeAndFormat(p, W, L, H, crossplatform::RGBA_8_UNORM, true, 1, false);
        weather.GetBaseCloudRenderer()->SetExternalCloudTexture(volume.get());
        Fill({});
    }
    ~CloudLayer() { weather.GetBaseCloudRenderer()->InvalidateDeviceObjects(); }

    // The volume's texels: the given values at their value indices ((z * L + y) * W + x), 0 elsewhere.
    void Fill(const std::map<int, uint32_t>& values)
    {
        std::vector<uint32_t> texels(size_t(W) * L * H, 0u);
        for (const auto& [index, value] : values)
            texels[size_t(index)] = value;
        volume->SetTexels(platform->GetImmediateContext(), texels.data(), 0, int(texels.size()));
    }
    static int Index(int x, int y, int z) { return (z * L + y) * W + x; }

    crossplatform::RenderPlatform* platform;
    // Declared before the renderer, so that it outlives the renderer's use of it.
    std::unique_ptr<crossplatform::Texture> volume;
    clouds::Environment env;
    CloudsOnlyWeather weather{&env, nullptr};
};

// Counts the saves and keeps what the last one was given.
class SavingProvider : public InertProvider
{
public:
    void Save(scene::BaseSceneRenderer* r, Object* o, const char* name) override
    {
        ++saves;
        renderer = r;
        object = o;
        fileName = name ? name : "(null)";
    }
    int saves = 0;
    scene::BaseSceneRenderer* renderer = nullptr;
    Object* object = nullptr;
    std::string fileName;
};
} // namespace orvel::test
