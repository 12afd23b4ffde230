// The GPU cloud generator's light and its keyframe textures: the direct light through a uniform slab
// against Beer-Lambert extinction, the sky and secondary light, the fill of the three slots of a
// keyframer's default sequence, fills of several slots interleaved frame by frame, and pictures of a
// keyframe texture for people to look at.
#include "clouds/keyframes/cloudkeyframer.h"
#include "fixedsky.h"
#include "gpucloudgeneratorfixture.h"
#include "platform/crossplatform/imagefile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::clouds::GpuCloudsParameters;
using orvel::test::GpuCloudGeneratorTest;
using orvel::test::Layer;
using orvel::test::Texel;

// A slab of uniform cloud (every layer but the empty bottom and top ones) lit from above: the depth towards
// the light grows layer by layer as extinction x density x the path through the cloud above, the path being
// the depth divided by the sine of the light's elevation; the depth up to the top grows and the depth down
// to the base shrinks, the two adding up to the whole column's.
TEST_F(GpuCloudGeneratorTest, DepthsThroughAUniformSlabFollowTheCloudAboveAndBelow)
{
    struct Case
    {
        const char* name;
        math::Vector3 light;
        bool wrap;
        int margin; // columns next to the side faces left out (a layer that does not wrap is empty there)
        float widthKm = 16.0f;
        float extinction = 0.003f;
    };
    const Case cases[] = {
        {"overhead, wrapping", {0.0f, 0.0f, 1.0f}, true, 0},
        {"overhead, not wrapping", {0.0f, 0.0f, 1.0f}, false, 2},
        {"oblique, wrapping", {0.6f, 0.0f, 0.8f}, true, 0},
        {"oblique across x and y, wrapping", {-0.4f, 0.5f, 0.7681146f}, true, 0},
        // Thick: a depth of 16 at the base, where the stored depth must still resolve the light.
        {"overhead, thick", {0.0f, 0.0f, 1.0f}, true, 0, 16.0f, 0.0213f},
        // Six degrees above the horizon: light space is sliced along x, its columns start at a vertical
        // face inside the layer's height, and the light has crossed cloud of the wrapping layer before.
        // Its grid is coarser than the density grid vertically (8 cells over 1.5 km against 1 km); the
        // slab's top and base faces stay as sharp as the density grid makes them.
        {"low, wrapping", {0.99f, 0.1f, 0.1f}, true, 0, 4.0f, 0.0003f},
    };
    SetConstantNoise(8, 0.0f); // the fractal noise is 1 everywhere: full cloud wherever humidity allows
    auto encoded = [](float depth) { return std::sqrt(std::clamp(depth / 32.0f, 0.0f, 1.0f)); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Layer layer;
        layer.wrap = c.wrap;
        layer.light = c.light;
        layer.cloudiness = 1.0f;
        layer.widthKm = c.widthKm;
        layer.extinction = c.extinction;
        const GpuCloudsParameters p = Parameters(layer);
        Fill(0, p);
        const std::vector<Texel> k = ReadKeyframe(0);
        const float mu = c.light.z / std::sqrt(c.light.x * c.light.x + c.light.y * c.light.y + c.light.z * c.light.z);
        const float verticalPerLayer = layer.extinction * 1000.0f * layer.heightKm / layer.h;
        const float depthPerLayer = verticalPerLayer / mu;
        const float column = verticalPerLayer * float(layer.h - 2);
        float worstLight = 0.0f, worstSky = 0.0f, worstBase = 0.0f;
        for (int y = c.margin; y < layer.l - c.margin; ++y)
            for (int x = c.margin; x < layer.w - c.margin; ++x)
            {
                float above = 0.0f; // density crossed above the texel, in layers
                int lastLight = -1, lastSky = -1, lastBase = 256;
                for (int z = layer.h - 1; z >= 0; --z)
                {
                    const Texel t = k[Index(layer, x, y, z)];
                    const float light = depthPerLayer * (above + 0.5f * t.Density());
                    const float sky = verticalPerLayer * (above + 0.5f * t.Density());
                    worstLight = std::max(worstLight, std::fabs(t.r / 255.0f - encoded(light)));
                    worstSky = std::max(worstSky, std::fabs(t.a / 255.0f - encoded(sky)));
                    worstBase = std::max(worstBase, std::fabs(t.g / 255.0f - encoded(column - sky)));
                    EXPECT_GE(t.r, lastLight) << x << ", " << y << ", " << z;
                    EXPECT_GE(t.a, lastSky) << x << ", " << y << ", " << z;
                    EXPECT_LE(t.g, lastBase) << x << ", " << y << ", " << z;
                    lastLight = t.r, lastSky = t.a, lastBase = t.g;
                    above += t.Density();
                }
                EXPECT_EQ(above, float(layer.h - 2)) << "a uniform slab between the empty bottom and top layers";
            }
        const float step = 1.0f / 255.0f + 1e-4f;
        EXPECT_LE(worstLight, step); // within one step of the stored encoding, sqrt(depth / 32) in 8 bits
        EXPECT_LE(worstSky, step);
        EXPECT_LE(worstBase, step);
        // The light is resolved all the way down: the base of the slab holds more depth than its top by
        // more than a few steps of the encoding, also in the thick slab.
        const Texel top = k[Index(layer, 8, 8, layer.h - 2)], bottom = k[Index(layer, 8, 8, 1)];
        EXPECT_GT(bottom.r, top.r + 10);
        EXPECT_GT(bottom.a, top.a + 10);
        EXPECT_GT(top.g, bottom.g + 10);
    }
}

namespace
{
// A uniform slab filling a 16 x 16 x h layer but for its bottom and top layers (where the generator's
// humidity leaves none), of optical thickness tau down through it, lit from sunDeg degrees up.
Layer UniformSlab(int h, float widthKm, float heightKm, double sunDeg, double tau)
{
    Layer layer;
    layer.w = layer.l = 16;
    layer.h = h;
    layer.widthKm = widthKm;
    layer.heightKm = heightKm;
    layer.cloudiness = 1.0f;
    const double e = sunDeg * M_PI / 180.0;
    layer.light = math::Vector3(float(std::cos(e)), 0.0f, float(std::sin(e)));
    const double slabKm = layer.heightKm * (layer.h - 2) / layer.h;
    layer.extinction = float(tau / slabKm / 1000.0);
    return layer;
}
} // namespace

// The depth towards the light that each texel of a uniform, wrapping slab records, against the exact depth
// (extinction x the path through the cloud above the texel's centre, the path being the height of cloud
// above it over the sine of the light's elevation), for suns from 5 to 80 degrees and a thin and a thick
// slab. Below about 11.5 degrees light space is sliced across the layer and its grid is much coarser than
// the density grid along the vertical, so a depth interpolated in it would blur the slab's top over several
// layers; the slab's top is where the depth is small and every per cent of it shows in the light. The
// first layer is the one the render pass's slab tests draw (16 x 16 x 16 texels, 8 km wide and 1 km high);
// the second, 64 layers high with a sun 3 degrees up, takes each texel's own march towards the light two
// steps a layer, so that the lower half of the slab reads light space beyond it. Every texel whose exact
// depth lies within the channel's range (32) is held within 3% or one step of the stored encoding at its
// depth. The printed table gives the middle column, from the top of the slab down (every fourth layer of
// the high grid).
TEST_F(GpuCloudGeneratorTest, LightDepthsThroughAUniformSlabAreExactAtEverySun)
{
    struct Case
    {
        int h;
        float widthKm, heightKm;
        std::vector<double> suns, thicknesses;
    };
    const Case cases[] = {
        {16, 8.0f, 1.0f, {5.0, 10.0, 20.0, 45.0, 80.0}, {2.0, 16.0}},
        {64, 4.0f, 4.0f, {3.0}, {0.5, 1.5}},
    };
    SetConstantNoise(8, 0.0f); // full cloud wherever humidity allows
    std::printf("| layers | sun | tau | stored / exact depth towards the light, from the top of the slab down |\n"
                "|---|---|---|---|\n");
    for (const Case& c : cases)
        for (double sun : c.suns)
            for (double tau : c.thicknesses)
            {
                SCOPED_TRACE(testing::Message() << c.h << " layers, sun " << sun << " degrees, optical thickness " << tau);
                const Layer layer = UniformSlab(c.h, c.widthKm, c.heightKm, sun, tau);
                const double e = sun * M_PI / 180.0;
                Fill(0, Parameters(layer));
                const std::vector<Texel> k = ReadKeyframe(0);
                const double perLayer = tau / (layer.h - 2) / std::sin(e);
                // Exact depth at the centre of layer z: none above the slab, half a layer of its own and the
                // layers above inside it, the whole slab below it.
                auto exact = [&](int z) {
                    return z == layer.h - 1 ? 0.0 : perLayer * (z == 0 ? layer.h - 2 : layer.h - 2 - z + 0.5);
                };
                double worst = 0.0;
                int worstZ = -1;
                for (int z = 0; z < layer.h; ++z)
                {
                    const double want = exact(z);
                    if (want >= 32.0)
                        continue;
                    const double code = 255.0 * std::sqrt(want / 32.0);
                    const double tolerance = 0.03 * want + 64.0 * (code + 0.5) / (255.0 * 255.0);
                    for (int y = 0; y < layer.l; ++y)
                        for (int x = 0; x < layer.w; ++x)
                        {
                            const double error = std::fabs(k[Index(layer, x, y, z)].LightDepth() - want);
                            if (error / tolerance > worst)
                                worst = error / tolerance, worstZ = z;
                        }
                }
                std::string row;
                for (int z = layer.h - 2; z >= 1 && exact(z) < 32.0; z -= layer.h / 16)
                {
                    char cell[32];
                    std::snprintf(cell, sizeof(cell), " %.2f / %.2f", k[Index(layer, 8, 8, z)].LightDepth(), exact(z));
                    row += cell;
                }
                std::printf("| %d | %g | %g |%s |\n", layer.h, sun, tau, row.c_str());
                ASSERT_GE(worstZ, 0);
                EXPECT_LE(worst, 1.0) << "worst at layer " << worstZ << ": exact " << exact(worstZ) << ", stored "
                                      << k[Index(layer, 8, 8, worstZ)].LightDepth() << " (middle column)";
            }
}

// The light pass's own grid (light space, one column a ray from the face the light enters) through a
// uniform, wrapping slab: each light-space texel holds the depth of the cloud the light crossed to reach its
// centre, which for a slab depends only on the centre's height: the density between the layers' centres
// ramps linearly (the density texture is sampled with its linear filter), so the exact depth is the
// integral of that ramp from the centre up to the top of the layer, over the sine of the light's elevation.
// For a low light the columns start on a vertical face inside the layer's height and first walk back along
// the ray to where the light entered the layer; at 3 degrees over a 4 km high layer that walk is some 200
// steps of light space. Held within 3% and a tenth of the depth of one layer of the slab along the light
// (light space's steps are not aligned with the layers, and where the density's ramp bends inside a part
// of a step, at the slab's faces, the trapezoid rule misses by up to that much), wherever the exact depth
// is within the keyframe channel's range.
TEST_F(GpuCloudGeneratorTest, LightSpaceDepthsFollowTheCloudTheLightCrossed)
{
    struct Case
    {
        int h;
        float widthKm, heightKm;
        double sun, tau;
    };
    const Case cases[] = {
        {16, 8.0f, 1.0f, 5.0, 2.0}, {16, 8.0f, 1.0f, 10.0, 16.0}, {16, 8.0f, 1.0f, 20.0, 4.0},
        {16, 8.0f, 1.0f, 45.0, 4.0}, {64, 4.0f, 4.0f, 3.0, 1.5},
    };
    SetConstantNoise(8, 0.0f);
    std::printf("| layers | sun | tau | light-space texels within range | largest error (stored - exact) |\n|---|---|---|---|---|\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.h << " layers, sun " << c.sun << " degrees, optical thickness " << c.tau);
        const Layer layer = UniformSlab(c.h, c.widthKm, c.heightKm, c.sun, c.tau);
        const double e = c.sun * M_PI / 180.0;
        const GpuCloudsParameters p = Parameters(layer);
        Fill(0, p);
        const std::vector<float> depths = ReadFloats(generator.LightDepth(0));
        const int* g = p.lightGrid;
        ASSERT_EQ(depths.size(), size_t(g[0]) * g[1] * g[2]);

        // The density's integral from height t (in layers) to the top of the layer, the density ramping
        // between the layers' centres (0 in the bottom and top layers, 1 between) and constant beyond them.
        const int fine = 256;
        std::vector<double> above(size_t(layer.h) * fine + 1, 0.0);
        auto density = [&](double t) {
            const double x = std::clamp(t - 0.5, 0.0, double(layer.h - 1));
            const int i = std::min(int(x), layer.h - 2);
            auto d = [&](int k) { return k == 0 || k == layer.h - 1 ? 0.0 : 1.0; };
            return d(i) + (d(i + 1) - d(i)) * (x - i);
        };
        for (int i = int(above.size()) - 2; i >= 0; --i)
            above[size_t(i)] = above[size_t(i) + 1] + density((i + 0.5) / fine) / fine;
        const double perLayer = c.tau / (layer.h - 2) / std::sin(e);
        auto exact = [&](double z) {
            const double t = std::clamp(z, 0.0, 1.0) * layer.h * fine;
            const size_t i = std::min(size_t(t), above.size() - 2);
            return perLayer * (above[i] + (above[i + 1] - above[i]) * (t - double(i)));
        };
        const float* L = p.lightspaceToCloudspace;
        double worst = 0.0, worstError = 0.0, worstZ = 0.0, worstWant = 0.0;
        int counted = 0;
        for (int w = 0; w < g[2]; ++w)
            for (int v = 0; v < g[1]; ++v)
                for (int u = 0; u < g[0]; ++u)
                {
                    const double uvw[3] = {(u + 0.5) / g[0], (v + 0.5) / g[1], (w + 0.5) / g[2]};
                    const double z = L[8] * uvw[0] + L[9] * uvw[1] + L[10] * uvw[2] + L[11];
                    const double want = exact(z);
                    if (want >= 32.0)
                        continue;
                    ++counted;
                    const double error = depths[(size_t(w) * g[1] + v) * g[0] + u] - want;
                    const double measure = std::fabs(error) / (0.03 * want + 0.1 * perLayer + 0.02);
                    if (measure > worst)
                        worst = measure, worstError = error, worstZ = z, worstWant = want;
                }
        std::printf("| %d | %g | %g | %d | %+.3f |\n", layer.h, c.sun, c.tau, counted, worstError);
        EXPECT_GT(counted, 0);
        EXPECT_LE(worst, 1.0) << "largest error " << worstError << " at height " << worstZ * layer.h
                              << " layers, exact " << worstWant;
    }
}

namespace
{
// A keyframer with its default settings and two keyframes of the values a new keyframe takes, on a
// small grid, its three slots keyed at a time.
struct DefaultSequence
{
    test::FixedSky sky;
    clouds::CloudKeyframer keyframer{nullptr, false};
    DefaultSequence(int w, int h, float time, sky::float4 light = {0.0f, 0.0f, 1.0f}, float cloudiness = -1.0f)
    {
        sky.direction = light;
        keyframer.SetSkyInterface(&sky);
        keyframer.GetCloudGridInterface()->SetGridWidth(w);
        keyframer.GetCloudGridInterface()->SetGridLength(w);
        keyframer.GetCloudGridInterface()->SetGridHeight(h);
        for (float t : {0.0f, 1.0f})
        {
            clouds::CloudKeyframe* k = keyframer.InsertKeyframe(t);
            if (cloudiness >= 0.0f)
                k->cloudiness = cloudiness;
        }
        testing::internal::CaptureStdout();
        keyframer.Update(time);
        testing::internal::GetCapturedStdout();
    }
    // Fills the three slots at once.
    void Fill(test::InspectableGenerator& generator, DeviceContext& ctx)
    {
        const int cycle = keyframer.GetTextureCycle();
        for (int i = 0; i < 3; ++i)
        {
            GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);
            p.fillFraction = 1.0f;
            generator.Update(ctx, (cycle + i) % 3, p, nullptr);
        }
    }
};
} // namespace

// Filling the three slots of a default sequence gives three keyframe textures, each holding cloud and
// clear air, and no two alike (the slots hold successive subdivisions of the noise's animation); the
// third channel of each texel is the slot's density, bits 16 to 23 of the packed texel.
TEST_F(GpuCloudGeneratorTest, TheThreeSlotsOfADefaultSequenceAreFilledAndDiffer)
{
    DefaultSequence sequence(32, 8, 0.3f);
    sequence.Fill(generator, Context());
    std::vector<std::vector<uint32_t>> packed(3);
    for (int slot = 0; slot < 3; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(generator.GetFillState(slot).transfer, 32 * 32 * 8);
        packed[slot].resize(32 * 32 * 8);
        ASSERT_TRUE(targets[slot]->CopyToMemory(Context(), packed[slot].data(), 0, 32 * 32 * 8));
        const std::vector<float> density = ReadFloats(generator.Density(slot));
        int cloudy = 0;
        for (size_t i = 0; i < density.size(); ++i)
        {
            const uint32_t densityBits = (packed[slot][i] >> 16) & 0xffu;
            ASSERT_NEAR(float(densityBits), 255.0f * density[i], 0.51f) << i;
            cloudy += densityBits > 0 ? 1 : 0;
        }
        EXPECT_GT(cloudy, 32) << "the slot holds cloud";
        EXPECT_LT(cloudy, 32 * 32 * 4) << "and clear air";
    }
    EXPECT_NE(packed[0], packed[1]);
    EXPECT_NE(packed[1], packed[2]);
    EXPECT_NE(packed[0], packed[2]);
}
// Fills of different slots may interleave in any way: a slot that restarts its density while another
// is still transferring does not change what the other one transfers.
TEST_F(GpuCloudGeneratorTest, InterleavedFillsOfTwoSlotsKeepTheirOwnClouds)
{
    Layer first, second;
    first.cloudiness = 0.7f;
    second.cloudiness = 0.4f;
    second.light = math::Vector3(0.6f, 0.0f, 0.8f);
    second.noisePhase = 0.37f;
    GpuCloudsParameters a = Parameters(first), b = Parameters(second);
    // What slot 0 holds when filled alone.
    Fill(0, a);
    const std::vector<Texel> alone = ReadKeyframe(0);
    generator.ResetChecksums();

    // Slot 0 gets half way through its transfer; slot 1 then fills its density; slot 0 goes on.
    for (float f : {0.25f, 0.5f, 0.75f, 0.875f})
    {
        a.fillFraction = f;
        Fill(0, a);
    }
    b.fillFraction = 0.3f;
    Fill(1, b);
    a.fillFraction = 1.0f;
    Fill(0, a);
    b.fillFraction = 1.0f;
    Fill(1, b);
    const std::vector<Texel> interleaved = ReadKeyframe(0);
    ASSERT_EQ(interleaved.size(), alone.size());
    int differing = 0;
    for (size_t i = 0; i < alone.size(); ++i)
        differing += std::memcmp(&alone[i], &interleaved[i], sizeof(Texel)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// Real clouds under a low sun (8 degrees up, from the east): the depth towards the light that each texel of
// a default sequence's keyframe texture holds against an independent integration on the CPU along the
// texel's own ray through the slot's density grid (read back; sampled as the GPU's linear filter samples
// it, in steps of a quarter of a layer) to where the ray leaves the layer: through its top, or, when the
// layer does not wrap, through its east face, beyond which there is no cloud. The transfer steps a layer
// at a time, or more often where that keeps a step within two texels across, so single texels behind small
// cloud stray; the depths hold in the mean and for most texels. The vertical section along the light (the
// middle row of the layer, east on the right, the top at the top) of the wrapping layer is written as
// gpu_clouds_keyframe_low_sun_section.png: red exp(-depth / 4) (the direct light, brightened to show how
// it falls off inside the cloud), blue the density.
TEST_F(GpuCloudGeneratorTest, LightDepthsOfRealCloudsUnderALowSunFollowEachTexelsRay)
{
    const double e = 8.0 * M_PI / 180.0;
    for (bool wrap : {true, false})
    {
        SCOPED_TRACE(wrap ? "wrapping" : "not wrapping");
        DefaultSequence sequence(64, 16, 0.3f, {float(std::cos(e)), 0.0f, float(std::sin(e))},
                                 clouds::CloudKeyframe().cloudiness);
        if (!wrap)
        {
            sequence.keyframer.GetCloudProperties().SetWrap(false);
            generator.ResetChecksums();
        }
        sequence.Fill(generator, Context());
        const int slot = sequence.keyframer.GetTextureCycle() % 3;
        const GpuCloudsParameters p = sequence.keyframer.GetGpuCloudsParameters(0);
        const int w = p.densityGrid[0], l = p.densityGrid[1], h = p.densityGrid[2];
        ASSERT_EQ(p.densityWrap, wrap);
        const std::vector<float> density = ReadFloats(generator.Density(slot));
        const std::vector<Texel> k = ReadKeyframe(slot);
        ASSERT_EQ(density.size(), size_t(w) * l * h);

        // The density at texel coordinates (x, y, z), trilinear between texels' centres, wrapping across a
        // wrapping layer and clamped otherwise and along the vertical.
        auto at = [&](double x, double y, double z) {
            auto axis = [&](double t, int n, bool repeat, int& i0, int& i1, double& f) {
                t -= 0.5;
                if (!repeat)
                    t = std::clamp(t, 0.0, double(n - 1));
                const double b = std::floor(t);
                f = t - b;
                i0 = ((int(b) % n) + n) % n;
                i1 = repeat ? (i0 + 1) % n : std::min(i0 + 1, n - 1);
            };
            int x0, x1, y0, y1, z0, z1;
            double fx, fy, fz;
            axis(x, w, wrap, x0, x1, fx);
            axis(y, l, wrap, y0, y1, fy);
            axis(z, h, false, z0, z1, fz);
            auto d = [&](int i, int j, int m) { return double(density[(size_t(m) * l + j) * w + i]); };
            const double lower = (d(x0, y0, z0) * (1 - fx) + d(x1, y0, z0) * fx) * (1 - fy) +
                                 (d(x0, y1, z0) * (1 - fx) + d(x1, y1, z0) * fx) * fy;
            const double upper = (d(x0, y0, z1) * (1 - fx) + d(x1, y0, z1) * fx) * (1 - fy) +
                                 (d(x0, y1, z1) * (1 - fx) + d(x1, y1, z1) * fx) * fy;
            return lower * (1 - fz) + upper * fz;
        };
        const double layerMetres = p.extents.z / h;
        const double stepMetres = 0.25 * layerMetres / std::sin(e); // a quarter of a layer a step
        const double dx = stepMetres * std::cos(e) * w / p.extents.x, dz = 0.25;
        double sumError = 0.0;
        int counted = 0, within = 0;
        for (int z = 0; z < h; ++z)
            for (int y = 0; y < l; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Quarter-layer steps from the texel's centre to where the ray leaves, the last one cut
                    // there.
                    double total = (h - (z + 0.5)) / dz;
                    if (!wrap)
                        total = std::min(total, (w - (x + 0.5)) / dx);
                    double depth = 0.0;
                    for (int i = 0; i < int(std::ceil(total)); ++i)
                    {
                        const double part = std::min(total - i, 1.0), t = i + 0.5 * part;
                        depth += part * at(x + 0.5 + t * dx, y + 0.5, z + 0.5 + t * dz);
                    }
                    depth *= double(p.extinctions.x) * stepMetres;
                    if (depth < 0.1 || depth > 30.0)
                        continue;
                    const double error =
                        std::fabs(k[Index({.w = w, .l = l, .h = h}, x, y, z)].LightDepth() - depth) / depth;
                    sumError += error;
                    within += error < 0.1 ? 1 : 0;
                    ++counted;
                }
        ASSERT_GT(counted, w * l);
        std::printf("%s: %d texels with a depth between 0.1 and 30: mean relative error %.3f, %.1f%% within 10%%\n",
                    wrap ? "wrapping" : "not wrapping", counted, sumError / counted, 100.0 * within / counted);
        // About 4% and 5% on average, nine texels in ten within 10% (steps one texel across would give 2%
        // and 97%; light space alone, 63%).
        EXPECT_LT(sumError / counted, 0.055);
        EXPECT_GT(double(within) / counted, 0.87);
        if (!wrap)
            continue;

        ImageData section;
        section.width = 4 * w;
        section.length = 8 * h;
        section.format = RGBA_8_UNORM;
        section.texels.resize(size_t(section.width) * section.length * 4);
        for (int r = 0; r < section.length; ++r)
            for (int c = 0; c < section.width; ++c)
            {
                const Texel& t = k[Index({.w = w, .l = l, .h = h}, c / 4, l / 2, h - 1 - r / 8)];
                uint8_t* texel = &section.texels[(size_t(r) * section.width + c) * 4];
                texel[0] = uint8_t(255.0f * std::exp(-0.25f * t.LightDepth()) + 0.5f);
                texel[1] = 0, texel[2] = t.b, texel[3] = 255;
            }
        const std::string folder = ORVEL_TEST_IMAGE_DIR;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(SaveImageFile(folder + "/gpu_clouds_keyframe_low_sun_section.png", section));
    }
}

// Pictures of a keyframe texture for people to look at, written into the build folder
// (tests/clouds/images): its middle layer and a vertical section through its middle, red the direct
// light exp(-depth towards the light), green the light of the sky exp(-depth up to the top / 4), blue the
// density (opaque).
TEST_F(GpuCloudGeneratorTest, KeyframeTextureSlicesAreWrittenAsPictures)
{
    // A default sequence of keyframes with the keyframe's default cloudiness on a 64 x 64 x 16 grid,
    // lit from the south-west at about 47 degrees.
    DefaultSequence sequence(64, 16, 0.3f, {0.55f, 0.4f, 0.7331f}, clouds::CloudKeyframe().cloudiness);
    sequence.Fill(generator, Context());
    const int slot = sequence.keyframer.GetTextureCycle() % 3;
    Layer layer;
    layer.w = layer.l = 64;
    layer.h = 16;
    const std::vector<Texel> k = ReadKeyframe(slot);

    // Each texel is drawn as a block of pixels: 4 x 4 in the layer, 4 wide and 8 high in the section.
    auto picture = [](int w, int h) {
        ImageData image;
        image.width = w;
        image.length = h;
        image.format = RGBA_8_UNORM;
        image.texels.resize(size_t(w) * h * 4);
        return image;
    };
    auto put = [](ImageData& image, int x, int row, int bw, int bh, const Texel& t) {
        for (int r = row * bh; r < (row + 1) * bh; ++r)
            for (int c = x * bw; c < (x + 1) * bw; ++c)
            {
                uint8_t* texel = &image.texels[(size_t(r) * image.width + c) * 4];
                texel[0] = uint8_t(255.0f * t.Direct() + 0.5f);
                texel[1] = uint8_t(255.0f * std::exp(-0.25f * t.SkyDepth()) + 0.5f);
                texel[2] = t.b, texel[3] = 255;
            }
    };
    ImageData middle = picture(4 * layer.w, 4 * layer.l);
    for (int y = 0; y < layer.l; ++y)
        for (int x = 0; x < layer.w; ++x)
            put(middle, x, layer.l - 1 - y, 4, 4, k[Index(layer, x, y, layer.h / 2)]); // north up
    ImageData section = picture(4 * layer.w, 8 * layer.h);
    for (int z = 0; z < layer.h; ++z)
        for (int x = 0; x < layer.w; ++x)
            put(section, x, layer.h - 1 - z, 4, 8, k[Index(layer, x, layer.l / 2, z)]); // the top at the top

    const std::string folder = ORVEL_TEST_IMAGE_DIR;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(SaveImageFile(folder + "/gpu_clouds_keyframe_middle_layer.png", middle));
    ASSERT_TRUE(SaveImageFile(folder + "/gpu_clouds_keyframe_vertical_section.png", section));

    // What the pictures show: cloud and clear air in the middle layer; in the section, full light in
    // the empty top layer, and less light at the bottom of a column than at its top.
    int cloudy = 0;
    for (int y = 0; y < layer.l; ++y)
        for (int x = 0; x < layer.w; ++x)
            cloudy += k[Index(layer, x, y, layer.h / 2)].b > 0 ? 1 : 0;
    EXPECT_GT(cloudy, 0);
    EXPECT_LT(cloudy, layer.w * layer.l * 9 / 10);
    int darkerBelow = 0;
    for (int x = 0; x < layer.w; ++x)
    {
        EXPECT_GT(k[Index(layer, x, layer.l / 2, layer.h - 1)].Direct(), 0.78f) << x;
        darkerBelow += k[Index(layer, x, layer.l / 2, 0)].Direct() < k[Index(layer, x, layer.l / 2, layer.h - 1)].Direct() ? 1 : 0;
    }
    EXPECT_GT(darkerBelow, layer.w / 2);
}
