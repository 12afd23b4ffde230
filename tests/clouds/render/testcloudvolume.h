#pragma once
// A cloud volume for the render pass's tests and benchmark, made on the CPU in the keyframe texel layout:
// rounded cumulus towers with a clear lane across the middle of the layer, and the three optical depths of
// each texel (towards the sun, straight down and straight up, out of the layer) in the stored encoding, as
// the GPU cloud generator makes them.
#include "clouds/keyframes/shaderrecords.h"
#include "platform/math/vector3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::test
{
// The keyframe texture's encoding of an optical depth (shaders/common/keyframe_texture.glsl): sqrt(depth / 32).
inline float EncodeKeyframeDepth(float depth)
{
    return std::sqrt(std::clamp(depth / 32.0f, 0.0f, 1.0f));
}
inline float DecodeKeyframeDepth(float v)
{
    return 32.0f * v * v;
}

// The density of the test layer at box coordinates: rounded towers whose tops bulge, a clear lane across
// the middle of the layer (x between 0.42 and 0.58).
inline float TestCloudDensity(float x, float y, float z)
{
    struct Tower
    {
        float x, y, radius, top;
    } towers[] = {{0.2f, 0.25f, 0.14f, 0.8f}, {0.75f, 0.3f, 0.12f, 0.6f}, {0.25f, 0.75f, 0.12f, 0.9f},
                  {0.78f, 0.75f, 0.14f, 0.7f}, {0.15f, 0.5f, 0.08f, 0.5f}, {0.85f, 0.5f, 0.1f, 0.55f}};
    float d = 0.0f;
    for (const Tower& t : towers)
    {
        const float dx = x - t.x, dy = y - t.y;
        // Wider in the middle of its height, narrowing to the top.
        const float h = z / t.top;
        if (h > 1.0f)
            continue;
        const float r = t.radius * std::sqrt(std::max(1.0f - h * h, 0.0f)) * (0.7f + 0.3f * (1.0f - h));
        const float q = std::sqrt(dx * dx + dy * dy) / std::max(r, 1e-4f);
        d = std::max(d, std::clamp((1.0f - q) * 3.0f, 0.0f, 1.0f));
    }
    return d;
}

// An overcast deck: full cloud from a tenth of the layer's height to nine tenths.
inline float OvercastDensity(float, float, float z)
{
    return z > 0.1f && z < 0.9f ? 1.0f : 0.0f;
}

// The texels of a w x l x h test volume (RGBA8, the keyframe layout of shaders/common/keyframe_texture.glsl)
// for a sun direction (unit, towards the sun), with `extinctionPerKm` and the layer's size. `empty`: no cloud.
// `density` gives the cloud at box coordinates (the towers of TestCloudDensity unless given).
inline std::vector<uint8_t> MakeTestCloudVolume(int kGridW, int kGridL, int kGridH, bool empty, math::Vector3 sun,
                                                float extinctionPerKm, float widthKm, float heightKm,
                                                float (*densityAt)(float, float, float) = TestCloudDensity)
{
    std::vector<float> density(size_t(kGridW) * kGridL * kGridH, 0.0f);
    auto at = [&](int x, int y, int z) -> size_t { return (size_t(z) * kGridL + y) * kGridW + x; };
    if (!empty)
        for (int z = 0; z < kGridH; ++z)
            for (int y = 0; y < kGridL; ++y)
                for (int x = 0; x < kGridW; ++x)
                    density[at(x, y, z)] = densityAt((x + 0.5f) / kGridW, (y + 0.5f) / kGridL, (z + 0.5f) / kGridH);
    auto sample = [&](float fx, float fy, float fz) {
        if (fz < 0.0f || fz >= 1.0f || fx < 0.0f || fx >= 1.0f || fy < 0.0f || fy >= 1.0f)
            return 0.0f;
        return density[at(int(fx * kGridW), int(fy * kGridL), int(fz * kGridH))];
    };
    // Optical depth from a place towards a direction, out of the layer.
    auto opticalDepth = [&](float fx, float fy, float fz, math::Vector3 d) {
        const float stepKm = 0.5f * heightKm / kGridH;
        const vec3 stepBox(d.x * stepKm / widthKm, d.y * stepKm / widthKm, d.z * stepKm / heightKm);
        float tau = 0.0f;
        for (int i = 1; i < 400; ++i)
        {
            const float px = fx + stepBox.x * i, py = fy + stepBox.y * i, pz = fz + stepBox.z * i;
            if (pz < 0.0f || pz >= 1.0f || px < 0.0f || px >= 1.0f || py < 0.0f || py >= 1.0f)
                break;
            tau += sample(px, py, pz) * extinctionPerKm * stepKm;
        }
        return tau;
    };
    std::vector<uint8_t> texels(density.size() * 4);
    for (int z = 0; z < kGridH; ++z)
        for (int y = 0; y < kGridL; ++y)
            for (int x = 0; x < kGridW; ++x)
            {
                const float fx = (x + 0.5f) / kGridW, fy = (y + 0.5f) / kGridL, fz = (z + 0.5f) / kGridH;
                const float values[4] = {EncodeKeyframeDepth(opticalDepth(fx, fy, fz, sun)),
                                         EncodeKeyframeDepth(opticalDepth(fx, fy, fz, math::Vector3(0.0f, 0.0f, -1.0f))),
                                         density[at(x, y, z)],
                                         EncodeKeyframeDepth(opticalDepth(fx, fy, fz, math::Vector3(0.0f, 0.0f, 1.0f)))};
                for (int c = 0; c < 4; ++c)
                    texels[at(x, y, z) * 4 + c] = uint8_t(std::clamp(values[c], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
    return texels;
}
} // namespace orvel::test
