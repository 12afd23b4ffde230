#pragma once
// A small RGBA8 render target for tests that draw and read pixels back, addressed as the platform's
// pixel rectangles are: x from the left, y from the top.
#include "gltestfixture.h"
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{
class PixelTarget
{
public:
    using Pixel = std::array<uint8_t, 4>;

    PixelTarget(opengl::RenderPlatform* p, int w, int h, const char* name = "pixels") : platform(p), width(w), height(h)
    {
        texture.reset(platform->CreateTexture(name));
        texture->EnsureTexture2DSizeAndFormat(platform, w, h, crossplatform::RGBA_8_UNORM, false, true);
        Clear(crossplatform::Float4{0, 0, 0, 0});
    }
    void Clear(const crossplatform::Float4& c) { platform->ClearTexture(platform->GetImmediateContext(), texture.get(), c); }
    void Activate() { texture->ActivateRenderTarget(platform->GetImmediateContext()); }
    void Deactivate() { texture->DeactivateRenderTarget(platform->GetImmediateContext()); }
    // Reads the target back; Get then answers from that copy.
    void Read()
    {
        texels.assign((size_t)width * height * 4, 0);
        texture->CopyToMemory(platform->GetImmediateContext(), texels.data(), 0, width * height);
    }
    // The pixel at x, y (y from the top) of the last Read.
    Pixel Get(int x, int y) const
    {
        size_t i = ((size_t)(height - 1 - y) * width + x) * 4;
        return Pixel{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }
    // Pixels of the last Read that are not all zero.
    int CountLit() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Get(x, y) != Pixel{0, 0, 0, 0})
                    ++n;
        return n;
    }
    // Writes the target as a PNG into the build folder's test output, for people to look at.
    void Save(const std::string& name)
    {
        platform->SaveTexture(texture.get(), (std::string(ORVEL_TEST_OUTPUT_DIR "/") + name + ".png").c_str(), true);
    }
    crossplatform::Texture* GetTexture() const { return texture.get(); }

    opengl::RenderPlatform* platform;
    int width, height;
    std::unique_ptr<crossplatform::Texture> texture;
    std::vector<uint8_t> texels;
};
} // namespace orvel::test
