#pragma once
// Scenes for the mixed-resolution tests: views around a camera at the origin, a scene depth texture of
// ground, sky and one near object, and a CPU reference of the depth downscale that follows the shader's
// arithmetic step by step (float, in the same order), so that its nearest and farthest depths can be
// compared exactly.
#include "clouds/render/mixedresolutioncompositor.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/viewstruct.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::test::mixedresolution
{
constexpr float kPi = 3.14159265358979f;
constexpr float kMaxDistance = 300000.0f;

// A view from the origin along `forward` (world axes), horizontal field of view in degrees; reversed depth
// with an infinite far plane, or ordinary depth to 400 km.
inline crossplatform::ViewStruct MakeView(int id, const math::Vector3& forward, float fovDegrees, float aspect,
                                          bool reverse, const math::Vector3& up = math::Vector3(0.0f, 0.0f, 1.0f))
{
    crossplatform::Camera camera;
    camera.LookInDirection(forward, up);
    const float fovH = fovDegrees * kPi / 180.0f;
    const float fovV = 2.0f * std::atan(std::tan(0.5f * fovH) / aspect);
    crossplatform::ViewStruct v;
    v.view_id = id;
    v.view = camera.MakeViewMatrix();
    v.proj = reverse ? crossplatform::Camera::MakeDepthReversedProjectionMatrix(fovH, fovV, 1.0f, 0.0f)
                     : crossplatform::Camera::MakeProjectionMatrix(fovH, fovV, 1.0f, 400000.0f);
    v.Init();
    return v;
}

// The world direction through pixel (x, y) of a w x h viewport (rows from the bottom).
inline math::Vector3 PixelDirection(const crossplatform::ViewStruct& v, float x, float y, int w, int h)
{
    const float ndc[4] = {(x + 0.5f) / w * 2.0f - 1.0f, (y + 0.5f) / h * 2.0f - 1.0f, 0.5f, 1.0f};
    float p[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p[j] += ndc[i] * v.invViewProj(i, j);
    math::Vector3 d(p[0] / p[3] - v.cam_pos.x, p[1] / p[3] - v.cam_pos.y, p[2] / p[3] - v.cam_pos.z);
    float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return math::Vector3(d.x / l, d.y / l, d.z / l);
}

// Ground 50 m below the camera, sky above the horizon, and a wall at 200 m (view-axis distance) over the
// pixel rectangle [x0, x1) x [y0, y1) of the viewport. Depth values of rows from the bottom, written into
// `depth` (W wide) at column offset ox.
inline void DrawScene(const crossplatform::ViewStruct& v, std::vector<float>& depth, int W, int ox, int w, int h,
                      int x0, int y0, int x1, int y1, float wallDistance = 200.0f)
{
    math::Vector3 forward(-v.view(0, 2), -v.view(1, 2), -v.view(2, 2));
    const float sky = v.depthReversed ? 0.0f : 1.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float d = sky;
            if (x >= x0 && x < x1 && y >= y0 && y < y1)
                d = crossplatform::GetDepthAtDistance(wallDistance, v.proj);
            else
            {
                math::Vector3 dir = PixelDirection(v, (float)x, (float)y, w, h);
                if (dir.z < -1.0e-3f)
                {
                    float t = 50.0f / -dir.z;
                    float axial = t * (dir.x * forward.x + dir.y * forward.y + dir.z * forward.z);
                    d = crossplatform::GetDepthAtDistance(axial, v.proj);
                }
            }
            depth[(size_t)y * W + ox + x] = d;
        }
}

struct Texel
{
    float nearest, farthest, edge, covered;
};

// The shader's fade distance of a raw depth.
inline float FadeDistance(float depth, const vec4& p)
{
    float den = p.z * depth + p.w;
    float num = p.x * depth + p.y;
    return std::clamp(den > 0.0f ? num / den : 1.0e30f, 0.0f, 1.0f);
}

// The downscaled depth of texel (tx, ty) of a face as the stochastic pass finds it when every footprint is
// read whole, from the record of that call; `samples` depth values per pixel (pixel-major).
inline Texel ReferenceTexel(const clouds::MixedResolutionConstants& c, int face, int tx, int ty,
                            const std::vector<float>& depth, int samples, bool reverse, bool twoEyes)
{
    auto nearer = [&](float a, float b) { return reverse ? a > b : a < b; };
    const int res = (int)c.targetResolution.x;
    const float clip[4] = {((float)tx + 0.5f) / (float)res * 2.0f - 1.0f, ((float)ty + 0.5f) / (float)res * 2.0f - 1.0f,
                           0.5f, 1.0f};
    float p[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p[j] += clip[i] * c.cubeInvViewProj[face].m[4 * i + j];
    float dir[3] = {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    const float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (float& d : dir)
        d /= l;
    Texel t{reverse ? 0.0f : 1.0f, reverse ? 1.0f : 0.0f, 0.0f, 0.0f};
    const int W = (int)c.sourceResolution.x, L = (int)c.sourceResolution.y;
    for (int eye = 0; eye < (twoEyes ? 2 : 1); ++eye)
    {
        const mat4& vp = eye == 0 ? c.viewProj : c.viewProj2; // stored transposed: element (i, j) at m[4 j + i]
        float e[4] = {};
        for (int j = 0; j < 4; ++j)
            e[j] = dir[0] * vp.m[4 * j + 0] + dir[1] * vp.m[4 * j + 1] + dir[2] * vp.m[4 * j + 2] + vp.m[4 * j + 3];
        if (e[3] <= 0.0f)
            continue;
        const float ndc[2] = {e[0] / e[3], e[1] / e[3]};
        if (ndc[0] < c.sampleExtent.x || ndc[1] < c.sampleExtent.y || ndc[0] > c.sampleExtent.z ||
            ndc[1] > c.sampleExtent.w)
            continue;
        const vec4& sb = c.viewportToTexRegionScaleBias[eye];
        const float size[2] = {(float)c.viewportSize.x, (float)c.viewportSize.y};
        float origin[2] = {std::round(sb.x * (float)W - 0.5f), std::round(sb.y * (float)L - 0.5f)};
        origin[1] = (float)L - origin[1] - size[1];
        const float halfSide = 0.25f * c.samplingRange.x * std::max(size[0], size[1]);
        int lo[2], hi[2];
        for (int a = 0; a < 2; ++a)
        {
            const float centre = origin[a] + (ndc[a] * 0.5f + 0.5f) * size[a];
            const int first = (int)origin[a], last = (int)(origin[a] + size[a]) - 1;
            lo[a] = std::clamp((int)std::floor(centre - halfSide), first, last);
            hi[a] = std::clamp((int)std::ceil(centre + halfSide) - 1, first, last);
            hi[a] = std::max(hi[a], lo[a]);
        }
        t.covered = 1.0f;
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x)
                for (int s = 0; s < samples; ++s)
                {
                    float d = depth[((size_t)y * W + x) * samples + s];
                    if (nearer(d, t.nearest))
                        t.nearest = d;
                    if (nearer(t.farthest, d))
                        t.farthest = d;
                }
    }
    if (t.covered == 0.0f)
        t.farthest = reverse ? 0.0f : 1.0f;
    if (nearer(t.nearest, c.thresholdDepth))
        t.nearest = c.thresholdDepth;
    if (nearer(t.farthest, c.thresholdDepth))
        t.farthest = c.thresholdDepth;
    const float n = FadeDistance(t.nearest, c.depthToLinFadeDistParams);
    const float f = FadeDistance(t.farthest, c.depthToLinFadeDistParams);
    t.edge = (t.covered > 0.0f && std::fabs(n - f) > 0.01f * std::max(std::max(n, f), 1.0e-6f)) ? 1.0f : 0.0f;
    return t;
}
} // namespace orvel::test::mixedresolution
