// The cloud renderer's debug views and overlays on the headless GL device: the debug record against its
// shader declaration; the cross sections and auxiliary thumbnails of a default sequence, filled by the GPU
// cloud generator on a small grid, and the overlays in a 64 x 64 view, written as pictures into the build
// folder (tests/clouds/images) for people to look at, with the panels and labels where they belong; and the
// same views drawn again after the device objects are gone.
#include "cloudrendererglfixture.h"
#include "cloudvolumefixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/imagefile.h"
#include "tests/opengl/recordlayout.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
using Pixel = std::array<int, 4>;

std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

// An RGBA8 render target drawn into and read back (x from the left, y from the top).
struct Picture
{
    Picture(RenderPlatform* p, int w, int h) : platform(p), width(w), height(h)
    {
        texture.reset(p->CreateTexture("debug view"));
        texture->EnsureTexture2DSizeAndFormat(p, w, h, RGBA_8_UNORM, false, true);
        p->ClearTexture(p->GetImmediateContext(), texture.get(), Float4{0, 0, 0, 0});
    }
    void Read()
    {
        texels.assign(size_t(width) * height * 4, 0);
        texture->CopyToMemory(platform->GetImmediateContext(), texels.data(), 0, width * height);
    }
    Pixel At(int x, int y) const
    {
        const size_t i = (size_t(height - 1 - y) * width + x) * 4;
        return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }
    // The glyph pixels of a label (white) in the 8 x 12 box at the label's corner.
    int WhiteIn(int x, int y) const
    {
        int white = 0;
        for (int dy = 0; dy < 12; ++dy)
            for (int dx = 0; dx < 8; ++dx)
            {
                const Pixel q = At(x + dx, y + dy);
                white += q[0] > 240 && q[1] > 240 && q[2] > 240 ? 1 : 0;
            }
        return white;
    }
    // How many different colours the rectangle holds.
    size_t Colours(int x, int y, int w, int h) const
    {
        std::set<Pixel> seen;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                seen.insert(At(i, j));
        return seen.size();
    }
    bool Save(const std::string& name) const
    {
        ImageData image;
        image.width = width;
        image.length = height;
        image.format = RGBA_8_UNORM;
        image.texels.resize(texels.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const Pixel q = At(x, y);
                uint8_t* t = &image.texels[(size_t(y) * width + x) * 4];
                t[0] = uint8_t(q[0]), t[1] = uint8_t(q[1]), t[2] = uint8_t(q[2]), t[3] = 255;
            }
        std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
        return SaveImageFile(std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name, image);
    }
    RenderPlatform* platform;
    int width, height;
    std::unique_ptr<Texture> texture;
    std::vector<uint8_t> texels;
};

class CloudDebugViewsGLTest : public test::CloudRendererGLFixture
{
protected:
    // Four keyframes of the values a new keyframe takes, on a 16 x 16 x 8 grid at time 0.3, the renderer's
    // three keyframe textures filled by its generator and the interpolated volume built from them.
    void MakeDefaultSequence()
    {
        keyframer.SetSkyInterface(&sky);
        sky.time = 0.3f;
        sky.direction = sky::float4{0.55f, 0.4f, 0.7331f};
        testing::internal::CaptureStdout();
        for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
            keyframer.InsertKeyframe(t);
        keyframer.Update(0.3f);
        testing::internal::GetCapturedStdout();
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(platform);
        renderer.PreRenderUpdate(Context(), 0.0f);
        BaseGpuCloudGenerator* generator = renderer.GetBaseGpuCloudGenerator();
        ASSERT_NE(generator, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);
            p.fillFraction = 1.0f;
            generator->Update(Context(), (renderer.textureCycleIndex + i) % 3, p, nullptr);
        }
        renderer.ClearIterators();
        for (int frame = 0; frame < 8; ++frame)
            renderer.PreRenderUpdate(Context(), 0.0f);
        renderer.RenderCloudShadowTexture(Context());
    }

    test::FixedSky sky;
};
} // namespace

TEST_F(CloudDebugViewsGLTest, DebugRecordMatchesItsShaderDeclaration)
{
    using D = CloudDebugConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_debug_constants.glsl"), "CloudDebugConstants"), sizeof(D),
        {{"worldToClip", offsetof(D, worldToClip)},
         {"volumeTransform", offsetof(D, volumeTransform)},
         {"boxOriginMetres", offsetof(D, boxOriginMetres)},
         {"volumeType", offsetof(D, volumeType)},
         {"boxSizeMetres", offsetof(D, boxSizeMetres)},
         {"cloudDebugReserved0", offsetof(D, cloudDebugReserved0)},
         {"volumeExtents", offsetof(D, volumeExtents)},
         {"cloudDebugReserved1", offsetof(D, cloudDebugReserved1)},
         {"debugColour", offsetof(D, colour)}}));
}

// The cross sections of the three keyframe textures and the interpolated volume, and the six thumbnails,
// of a default sequence: every panel shows something (cloud and clear air, noise), each label is where its
// panel starts, and the picture goes to the build folder. Drawn again after InvalidateDeviceObjects, the
// views draw no panel at all.
TEST_F(CloudDebugViewsGLTest, PanelsOfTheDefaultSequenceAreWrittenAsAPicture)
{
    MakeDefaultSequence();
    Picture picture(platform, 420, 400);
    picture.texture->ActivateRenderTarget(Context());
    // Cross sections: w = 100, panels 10 high (5 km of 50), horizontal sections below them.
    renderer.RenderCrossSections(Context(), 0, 0, 308, 240);
    // Thumbnails of 64 pixels along the bottom of (200, 130, 200, 256): X = 400, Y = 386.
    renderer.RenderAuxiliaryTextures(Context(), 200, 130, 200, 256);
    picture.texture->DeactivateRenderTarget(Context());
    picture.Read();
    EXPECT_TRUE(picture.Save("cloud_debug_panels.png"));

    const int w = 100, hp = 10;
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const int px = (w + 1) * i + 4;
        // The horizontal section holds cloud and clear air; its label (i < 3) sits at its corner.
        EXPECT_GT(picture.Colours(px + 10, hp + 8 + 14, w - 20, w - 20), 20u);
        EXPECT_GT(picture.Colours(px, 4, w, hp), 1u);
        if (i < 3)
        {
            EXPECT_GT(picture.WhiteIn(px, hp + 8), 3);
        }
        // Nothing between the panels.
        EXPECT_EQ(picture.At(px + w, hp + 8 + w / 2)[3], 0);
    }
    const int s = 64, X = 400, Y = 386;
    const char* names[] = {"Worley (S)", "Worley (L)", "3D Noise", "3D Random", "shadow", "rain"};
    for (int k = 1; k <= 6; ++k)
    {
        SCOPED_TRACE(names[k - 1]);
        EXPECT_GT(picture.WhiteIn(X - k * s, Y - s), 3);
        EXPECT_GT(picture.Colours(X - k * s, Y - s + 14, s, s - 14), 1u);
    }
    // The offsets' labels.
    EXPECT_GT(picture.WhiteIn(200, 145), 3);
    EXPECT_GT(picture.WhiteIn(300, 258), 3);

    renderer.InvalidateDeviceObjects();
    Picture after(platform, 420, 400);
    after.texture->ActivateRenderTarget(Context());
    renderer.RenderCrossSections(Context(), 0, 0, 308, 240);
    renderer.RenderAuxiliaryTextures(Context(), 200, 130, 200, 256);
    renderer.RenderShapeMasks(Context());
    renderer.RenderCloudVolumes(Context());
    after.texture->DeactivateRenderTarget(Context());
    after.Read();
    // No cross section: the panel rectangles stay empty.
    EXPECT_EQ(after.Colours(4, hp + 8 + 14, w, w - 14), 1u);
}

// The overlays in a 64 x 64 view looking down on the layer: the grid, a box placement volume, a mask circle
// and the cloud tool, in a picture for people to look at. The volume's box, drawn alone, lies where the
// middle of the layer projects.
TEST_F(CloudDebugViewsGLTest, OverlaysInASmallViewAreWrittenAsAPicture)
{
    MakeDefaultSequence();
    // Box fractions to a frame centred on the layer's middle (the volume's transform, as the density pass
    // applies it: f M with the translation in the last column), 20 km wide and 4 km high.
    mat4 t;
    t.m[0] = t.m[5] = t.m[10] = t.m[15] = 1.0f;
    t.m[3] = t.m[7] = t.m[11] = -0.5f;
    keyframer.SetVolume(1, CLOUD_VOLUME_BOX, t, vec3(0.2f, 0.2f, 0.4f), vec2(1.0f, 0.0f));
    static_cast<CloudKeyframe*>(keyframer.GetKeyframe(0))->SetMask(1, Mask{0.0f, 0.0f, 15.0f, 1.0f});

    Camera camera;
    camera.SetPosition(math::Vector3(0.0f, -40000.0f, 60000.0f));
    camera.LookInDirection(math::Vector3(0.0f, 0.6f, -0.8f));
    ViewStruct& view = Context().viewStruct;
    view.view = camera.MakeViewMatrix();
    view.proj = Camera::MakeProjectionMatrix(1.5f, 1.5f, 10.0f, 0.0f);
    view.Init();

    Picture box(platform, 64, 64);
    box.texture->ActivateRenderTarget(Context());
    renderer.RenderCloudVolumes(Context());
    box.texture->DeactivateRenderTarget(Context());
    box.Read();
    // Where the middle of the layer (the origin, 5.5 km up) projects.
    const CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    const float middle[4] = {0.0f, 0.0f, 1000.0f * (k.cloudBase + 0.5f * k.cloudHeight), 1.0f};
    float clip[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            clip[j] += middle[i] * view.viewProj.m[i * 4 + j];
    const float px = (clip[0] / clip[3] * 0.5f + 0.5f) * 64.0f, py = (0.5f - 0.5f * clip[1] / clip[3]) * 64.0f;
    float sx = 0.0f, sy = 0.0f;
    int magenta = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const Pixel p = box.At(x, y);
            if (p[0] > 60 && p[2] > 60 && p[1] < p[0] / 2)
                ++magenta, sx += x + 0.5f, sy += y + 0.5f;
        }
    ASSERT_GT(magenta, 20);
    EXPECT_NEAR(sx / magenta, px, 3.0f);
    EXPECT_NEAR(sy / magenta, py, 3.0f);

    Picture picture(platform, 64, 64);
    picture.texture->ActivateRenderTarget(Context());
    renderer.RenderCloudVolumes(Context());
    renderer.RenderShapeMasks(Context());
    renderer.RenderCloudTool(Context(), CLOUD_TOOL_INTERACTIVE, vec3(0.0f, 0.6f, -0.8f), 1.0f, 2.0f);
    renderer.RenderDebugInfo(Context(), 64, 64);
    picture.texture->DeactivateRenderTarget(Context());
    picture.Read();
    EXPECT_TRUE(picture.Save("cloud_overlays.png"));
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            drawn += picture.At(x, y)[3] > 0 ? 1 : 0;
    EXPECT_GT(drawn, 200);
}

namespace
{
class CrossSectionGLTest : public test::CloudVolumeGLTest
{
};
} // namespace

// The sections are the right way round: in keyframe textures holding cloud only in the west half of the
// layer's lower half, the vertical section shows cloud at its lower left and the horizontal one (near the
// base) in its left half; a wrapped layer's sections are moved by half a width, the cloud to the right.
TEST_F(CrossSectionGLTest, SectionsShowWestAndDownWhereTheyAre)
{
    FillKeyframes([](int, int x, int, int z) {
        test::KeyTexel t; // full direct and sky light
        t.b = x < W / 2 && z < H / 2 ? 255 : 0;
        return t;
    });
    testing::internal::CaptureStdout();
    for (float time : {0.0f, 1.0f, 2.0f, 3.0f})
    {
        CloudKeyframe* k = keyframer.InsertKeyframe(time);
        k->cloudWidth = 10.0f;
        k->cloudHeight = 5.0f;
    }
    testing::internal::GetCapturedStdout();
    const int w = 100, hp = 50; // 5 km of 10
    for (bool wrap : {false, true})
    {
        SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
        keyframer.GetCloudProperties().SetWrap(wrap);
        Picture picture(platform, 320, 170);
        picture.texture->ActivateRenderTarget(Context());
        renderer.RenderCrossSections(Context(), 0, 0, 308, 400);
        picture.texture->DeactivateRenderTarget(Context());
        picture.Read();
        if (!wrap)
        {
            EXPECT_TRUE(picture.Save("cloud_cross_sections_west_low.png"));
        }
        const int cloudLeft = wrap ? 3 * w / 4 : w / 4, clearLeft = wrap ? w / 4 : 3 * w / 4;
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            const int px = (w + 1) * i + 4;
            // Vertical section: cloud low in the west, clear above it and in the east.
            EXPECT_GT(picture.At(px + cloudLeft, 4 + 3 * hp / 4)[0], 200);
            EXPECT_LT(picture.At(px + cloudLeft, 4 + hp / 4)[0], 40);
            EXPECT_LT(picture.At(px + clearLeft, 4 + 3 * hp / 4)[0], 40);
            // Horizontal section near the base: cloud in the west half, north and south alike.
            for (int row : {hp + 8 + 20, hp + 8 + w - 20})
            {
                EXPECT_GT(picture.At(px + cloudLeft, row)[0], 200) << row;
                EXPECT_LT(picture.At(px + clearLeft, row)[0], 40) << row;
            }
        }
    }
}
