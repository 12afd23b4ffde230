#pragma once
// What the rain and lightning GL tests share: a cleared 256 x 256 RGBA32F target, its pixels read back, a
// picture of them written into the build folder for people to look at, and a camera.
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/crossplatform/renderplatform.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{
constexpr int kImageSize = 256;

struct Pixels
{
    std::vector<crossplatform::Float4> texels; // row 0 at the bottom
    const crossplatform::Float4& At(int x, int y) const { return texels[(size_t)y * kImageSize + x]; }
    bool Lit(int x, int y) const
    {
        const crossplatform::Float4& p = At(x, y);
        return p.x > 0.0f || p.y > 0.0f || p.z > 0.0f || p.w > 0.0f;
    }
    int LitCount() const
    {
        int n = 0;
        for (int y = 0; y < kImageSize; ++y)
            for (int x = 0; x < kImageSize; ++x)
                n += Lit(x, y) ? 1 : 0;
        return n;
    }
    bool AllFinite() const
    {
        for (const crossplatform::Float4& p : texels)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w))
                return false;
        return true;
    }
};

inline std::unique_ptr<crossplatform::Texture> MakeTarget(crossplatform::RenderPlatform* platform)
{
    std::unique_ptr<crossplatform::Texture> t(platform->CreateTexture("target"));
    t->EnsureTexture2DSizeAndFormat(platform, kImageSize, kImageSize, crossplatform::RGBA_32_FLOAT, false, true);
    return t;
}

inline Pixels ReadPixels(crossplatform::DeviceContext& ctx, crossplatform::Texture* target)
{
    Pixels p;
    p.texels.resize((size_t)kImageSize * kImageSize);
    target->CopyToMemory(ctx, p.texels.data(), 0, kImageSize * kImageSize);
    return p;
}

// The pixels over a dark background, scaled so that `white` shows white, top row first.
inline bool SavePicture(const std::string& name, const Pixels& pixels, float white)
{
    crossplatform::ImageData image;
    image.width = image.length = kImageSize;
    image.format = crossplatform::RGBA_8_UNORM;
    image.texels.resize((size_t)kImageSize * kImageSize * 4);
    for (int y = 0; y < kImageSize; ++y)
        for (int x = 0; x < kImageSize; ++x)
        {
            const crossplatform::Float4& p = pixels.At(x, y);
            uint8_t* out = &image.texels[((size_t)(kImageSize - 1 - y) * kImageSize + x) * 4];
            const float c[3] = {p.x, p.y, p.z};
            for (int i = 0; i < 3; ++i)
            {
                // The target holds premultiplied colour (drawn over black): laid over a dark grey.
                const float v = std::clamp((c[i] + 0.02f * white * (1.0f - std::min(p.w, 1.0f))) / white, 0.0f, 1.0f);
                out[i] = static_cast<uint8_t>(255.0f * std::pow(v, 1.0f / 2.2f) + 0.5f);
            }
            out[3] = 255;
        }
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return crossplatform::SaveImageFile(std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name, image);
}

// A view of kImageSize x kImageSize pixels from `position` along `direction`, depth reversed (infinite).
inline void SetView(crossplatform::ViewStruct& v, const math::Vector3& position, const math::Vector3& direction,
                    int viewId = 0)
{
    crossplatform::Camera camera;
    camera.SetPosition(position);
    camera.LookInDirection(direction);
    v.view_id = viewId;
    v.view = camera.MakeViewMatrix();
    v.proj = camera.MakeDepthReversedProjectionMatrix(1.0f);
    v.Init();
}
} // namespace orvel::test
