// The interpolated cloud volume on the headless GL device: the blend of two keyframe textures that
// "mix_clouds" writes, and the mip levels that "cloud_mip" builds from it.
#include "cloudvolumefixture.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CloudVolumeGLTest;
using orvel::test::KeyTexel;

namespace
{
// Distinct, varied values per channel, texel and keyframe.
KeyTexel Pattern(int slot, int x, int y, int z)
{
    KeyTexel t;
    t.r = uint8_t((x * 17 + y * 5 + z * 31 + slot * 90) % 256);
    t.g = uint8_t((x * 3 + y * 29 + z * 7 + slot * 40) % 256);
    t.b = uint8_t((x * 11 + y * 13 + z * 37 + slot * 150) % 256);
    t.a = uint8_t((x + y + z + slot * 60) % 256);
    return t;
}

std::vector<KeyTexel> ReadLevel(Texture* t, int mip, int w, int l, int h)
{
    std::vector<KeyTexel> v(size_t(w) * l * h);
    glGetTextureImage(static_cast<opengl::Texture*>(t)->GetGLTexture(), mip, GL_RGBA, GL_UNSIGNED_BYTE,
                      GLsizei(v.size() * 4), v.data());
    return v;
}
} // namespace

// After a rebuild every texel is the earlier keyframe's blended with the next one's by the interpolation
// value, channel by channel; the third keyframe texture takes no part. Read back within one step of 8 bits.
TEST_F(CloudVolumeGLTest, TheInterpolatedVolumeIsTheTexelBlendOfTwoKeyframes)
{
    FillKeyframes(Pattern);
    for (float days : {0.3f, 0.0f})
    {
        BuildVolume(days);
        const float s = renderer.cloudConstants.interpolation;
        SCOPED_TRACE(s);
        if (days > 0.0f) // a blend strictly between the two keyframes
        {
            ASSERT_TRUE(s > 0.1f && s < 0.9f);
        }
        const std::vector<KeyTexel> v = ReadVolume();
        int worst = 0;
        for (int z = 0; z < H; ++z)
            for (int y = 0; y < L; ++y)
                for (int x = 0; x < W; ++x)
                {
                    const KeyTexel a = Pattern(0, x, y, z), b = Pattern(1, x, y, z);
                    const KeyTexel& o = v[(size_t(z) * L + y) * W + x];
                    const uint8_t KeyTexel::*channels[] = {&KeyTexel::r, &KeyTexel::g, &KeyTexel::b, &KeyTexel::a};
                    for (auto c : channels)
                    {
                        const float expected = float(a.*c) + (float(b.*c) - float(a.*c)) * s;
                        worst = std::max(worst, int(std::lround(std::fabs(float(o.*c) - expected) + 0.49f)));
                    }
                }
        EXPECT_LE(worst, 1);
    }
}

// Each level of a mip-mapped volume is the mean of the 2 x 2 x 2 texels above it.
TEST_F(CloudVolumeGLTest, MipLevelsAreTheMeansOfTheLevelAbove)
{
    Texture* external = platform->CreateTexture("external mip-mapped clouds");
    ASSERT_TRUE(external->EnsureTexture3DSizeAndFormat(platform, W, L, H, RGBA_8_UNORM, true, 3, false));
    renderer.SetExternalCloudTexture(external);
    FillKeyframes(Pattern);
    BuildVolume(0.2f);
    int w = W, l = L, h = H;
    std::vector<KeyTexel> above = ReadLevel(external, 0, w, l, h);
    for (int mip = 1; mip < 3; ++mip)
    {
        const int w2 = w / 2, l2 = l / 2, h2 = h / 2;
        const std::vector<KeyTexel> level = ReadLevel(external, mip, w2, l2, h2);
        int worst = 0;
        for (int z = 0; z < h2; ++z)
            for (int y = 0; y < l2; ++y)
                for (int x = 0; x < w2; ++x)
                {
                    float sum[4] = {0, 0, 0, 0};
                    for (int k = 0; k < 8; ++k)
                    {
                        const KeyTexel& t =
                            above[(size_t(2 * z + (k >> 2)) * l + 2 * y + ((k >> 1) & 1)) * w + 2 * x + (k & 1)];
                        sum[0] += t.r, sum[1] += t.g, sum[2] += t.b, sum[3] += t.a;
                    }
                    const KeyTexel& o = level[(size_t(z) * l2 + y) * w2 + x];
                    const int got[4] = {o.r, o.g, o.b, o.a};
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, int(std::lround(std::fabs(got[c] - sum[c] / 8.0f) + 0.49f)));
                }
        EXPECT_LE(worst, 1) << "mip " << mip;
        above = level;
        w = w2, l = l2, h = h2;
    }
    renderer.InvalidateDeviceObjects();
    delete external;
}
