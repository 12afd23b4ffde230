#pragma once
// What the weather renderer's view tests share: the noon environment with one cloud keyframe on a small layer,
// the world direction of a pixel, the low-resolution clouds of a view read back, and a view's picture as the
// frame renderer shows it, written where the tests' pictures go.
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/crossplatform/texture.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/sky/skykeyframer.h"
#include "tests/clouds/render/cloudrendererfixture.h"

#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::test
{
// The folder the tests' pictures go to, made when missing.
inline std::string ImageFolder()
{
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return ORVEL_TEST_IMAGE_DIR;
}

// An HDR value as the frame renderer shows it at exposure 1: the HDR renderer's filmic curve and sRGB, 0 to 1.
inline float Shown(float v)
{
    v = std::max(v, 0.0f);
    const float filmic = std::clamp(v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f), 0.0f, 1.0f);
    return filmic <= 0.0031308f ? 12.92f * filmic : 1.055f * std::pow(filmic, 1.0f / 2.4f) - 0.055f;
}

// A size x size picture of RGBA floats (row 0 at the bottom) as shown, written as name.png into ImageFolder.
inline bool SaveShownPicture(const std::string& name, const std::vector<float>& rgba, int size)
{
    crossplatform::ImageData image;
    image.width = size;
    image.length = size;
    image.format = crossplatform::RGBA_8_UNORM;
    image.texels.resize(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Top row first.
            const float* src = &rgba[(size_t(size - 1 - y) * size + x) * 4];
            uint8_t* dst = &image.texels[(size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t(Shown(src[c]) * 255.0f + 0.5f);
            dst[3] = 255;
        }
    return crossplatform::SaveImageFile(ImageFolder() + "/" + name + ".png", image);
}

// A layer of w x l x h cells, 30 km wide and 3 km high from 1.5 km, with one keyframe, at noon.
inline void MakeNoonWeather(clouds::Environment& env, int w, int l, int h)
{
    MakeSmallLayer(*env.cloudKeyframer, w, l, h);
    clouds::CloudKeyframe* k = env.cloudKeyframer->InsertKeyframe(0.5f);
    k->cloudBase = 1.5f;
    k->cloudHeight = 3.0f;
    k->cloudWidth = 30.0f;
    env.skyKeyframer->SetTime(0.5f);
    testing::internal::CaptureStdout();
    env.Update();
    testing::internal::GetCapturedStdout();
}

// The world direction (not unit) of pixel (x, y) of a size x size view, row 0 at the bottom.
inline math::Vector3 PixelDirection(const crossplatform::ViewStruct& v, int x, int y, int size)
{
    const float cx = 2.0f * (x + 0.5f) / size - 1.0f, cy = 2.0f * (y + 0.5f) / size - 1.0f;
    // Row vectors: (clip, 1) * invViewProj is the world point.
    const float clip[4] = {cx, cy, 0.5f, 1.0f};
    float p[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p[j] += clip[i] * v.invViewProj.m[i * 4 + j];
    return math::Vector3(p[0] / p[3] - v.cam_pos.x, p[1] / p[3] - v.cam_pos.y, p[2] / p[3] - v.cam_pos.z);
}

// Element `which` of view `viewId`'s low-resolution clouds (six faces of side x side RGBA), or nothing when
// it cannot be read.
inline std::vector<float> LowResolutionClouds(crossplatform::DeviceContext& ctx, clouds::BaseWeatherRenderer& weather,
                                              int viewId, int& side, int which = 0)
{
    crossplatform::Texture* low = weather.GetFramebuffer(viewId)->GetLowResFramebuffer(which);
    side = low ? low->GetWidth() : 0;
    if (!low || !low->IsValid() || low->GetFormat() != crossplatform::RGBA_16_FLOAT)
        return {};
    const int texels = side * side * 6;
    std::vector<uint16_t> halves(size_t(texels) * 4);
    if (!low->CopyToMemory(ctx, halves.data(), 0, texels))
        return {};
    std::vector<float> cube(halves.size());
    std::transform(halves.begin(), halves.end(), cube.begin(), [](uint16_t h) { return glm::unpackHalf1x16(h); });
    return cube;
}
} // namespace orvel::test
