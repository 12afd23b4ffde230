#pragma once
// GL tests of what the cloud renderer derives from its interpolated volume: a small layer (16 x 16 x 8
// cells, 16 km wide, 5 km high at 1 km), a renderer without a GPU cloud generator whose keyframe textures
// the test fills itself, and a fixed sky.
#include "cloudrendererfixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "tests/opengl/gltestfixture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::test
{
// One texel of a keyframe texture: R, G and A the optical depths towards the light, down to the base and up
// to the top (encoded; 0 is no cloud on the way, full light), B density.
struct KeyTexel
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

class CloudVolumeGLTest : public GLTest
{
protected:
    static constexpr int W = 16, L = 16, H = 8;

    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        MakeSmallLayer(keyframer, W, L, H);
        clouds::CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
        k.cloudBase = 1.0f;
        k.cloudHeight = 5.0f;
        k.cloudWidth = 16.0f;
        k.offsetx = k.offsety = 0.0f;
        renderer.makeGenerator = false;
        renderer.SetWorleyTextureSize(16);
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(platform);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            renderer.InvalidateDeviceObjects();
        GLTest::TearDown();
    }

    // Sizes the three keyframe textures to the grid and fills them: f(slot, x, y, z).
    void FillKeyframes(const std::function<KeyTexel(int, int, int, int)>& f)
    {
        for (int slot = 0; slot < 3; ++slot)
        {
            crossplatform::Texture* t = renderer.cloudTextures[slot];
            t->EnsureTexture3DSizeAndFormat(platform, W, L, H, crossplatform::RGBA_8_UNORM, true, 1, false);
            std::vector<KeyTexel> texels(size_t(W) * L * H);
            for (int z = 0; z < H; ++z)
                for (int y = 0; y < L; ++y)
                    for (int x = 0; x < W; ++x)
                        texels[(size_t(z) * L + y) * W + x] = f(slot, x, y, z);
            t->SetTexels(Context(), texels.data(), 0, int(texels.size()));
        }
    }
    // The same texels in every keyframe: density d(x, y, z) in 0 to 1, no cloud on the way to the light.
    void FillDensity(const std::function<float(int, int, int)>& d)
    {
        FillKeyframes([&](int, int x, int y, int z) {
            KeyTexel t;
            t.b = uint8_t(d(x, y, z) * 255.0f + 0.5f);
            return t;
        });
    }
    // Moves the keyframer to a time whose checksum is new, and runs the update on two frames, which
    // builds the interpolated volume.
    void BuildVolume(float days = 0.125f)
    {
        keyframer.SetRealTime(days);
        keyframer.GetInterpolatedKeyframe().time = days;
        renderer.PreRenderUpdate(Context(), 0.0f);
        renderer.PreRenderUpdate(Context(), 0.0f);
    }
    std::vector<KeyTexel> ReadVolume()
    {
        std::vector<KeyTexel> v(size_t(W) * L * H);
        EXPECT_TRUE(renderer.cloudTexture->CopyToMemory(Context(), v.data(), 0, int(v.size())));
        return v;
    }

    FixedSky sky;
    clouds::CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
};
} // namespace orvel::test
