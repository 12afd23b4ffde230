// The GPU cloud generator on the headless GL device: the records it shares with its shaders, its
// resources and life cycle, the noise upload, and the density it fills (its range, its edges, the
// masks, placement textures and cloud volumes, the columns each fill step reaches, and its agreement
// with the CPU cloud volume).
#include "clouds/keyframes/heightprofilehumiditycallback.h"
#include "gpucloudgeneratorfixture.h"
#include "tests/opengl/recordlayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::clouds::CloudAffector;
using orvel::clouds::GpuCloudConstants;
using orvel::clouds::GpuCloudsParameters;
using orvel::clouds::GpuCloudVolume;
using orvel::test::CaptureWarnings;
using orvel::test::GpuCloudGeneratorTest;
using orvel::test::Layer;

namespace
{
// A shader include as the compiler sees it, without the lines only the effect loader understands.
std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

// How many GL objects of each kind exist among the names below a bound.
struct GLObjects
{
    int textures = 0, buffers = 0, samplers = 0, programs = 0, framebuffers = 0;
    bool operator==(const GLObjects&) const = default;
};

GLObjects CountGLObjects(GLuint bound)
{
    GLObjects n;
    for (GLuint name = 1; name < bound; ++name)
    {
        n.textures += glIsTexture(name) ? 1 : 0;
        n.buffers += glIsBuffer(name) ? 1 : 0;
        n.samplers += glIsSampler(name) ? 1 : 0;
        n.programs += glIsProgram(name) ? 1 : 0;
        n.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    }
    return n;
}

std::ostream& operator<<(std::ostream& o, const GLObjects& n)
{
    return o << n.textures << " textures, " << n.buffers << " buffers, " << n.samplers << " samplers, " << n.programs
             << " programs, " << n.framebuffers << " framebuffers";
}
} // namespace

#define MEMBER(record, field) {#field, offsetof(record, field)}

TEST_F(GpuCloudGeneratorTest, RecordsMatchTheirShaderDeclarations)
{
    const auto constants =
        test::GetBlockLayout(ShaderDeclaration("gpu_clouds/gpu_cloud_constants.glsl"), "GpuCloudConstants");
    EXPECT_TRUE(test::MatchesRecord(
        constants, sizeof(GpuCloudConstants),
        {MEMBER(GpuCloudConstants, transformMatrix),      MEMBER(GpuCloudConstants, fillRange),
         MEMBER(GpuCloudConstants, gridAspect),           MEMBER(GpuCloudConstants, noiseResolution),
         MEMBER(GpuCloudConstants, extinctions),          MEMBER(GpuCloudConstants, stepLength),
         MEMBER(GpuCloudConstants, baseAltitudeKm),       MEMBER(GpuCloudConstants, spareA),
         MEMBER(GpuCloudConstants, noiseOctaves),         MEMBER(GpuCloudConstants, threadOffset),
         MEMBER(GpuCloudConstants, spareB),               MEMBER(GpuCloudConstants, noisePhase),
         MEMBER(GpuCloudConstants, noisePersistence),     MEMBER(GpuCloudConstants, cloudiness),
         MEMBER(GpuCloudConstants, inverseLightGridDepth), MEMBER(GpuCloudConstants, inverseGridDepth),
         MEMBER(GpuCloudConstants, gridDepth),            MEMBER(GpuCloudConstants, baseLayer),
         MEMBER(GpuCloudConstants, transition),           MEMBER(GpuCloudConstants, upperDensity),
         MEMBER(GpuCloudConstants, diffusivity),          MEMBER(GpuCloudConstants, octaveNormaliser),
         MEMBER(GpuCloudConstants, maskThickness),        MEMBER(GpuCloudConstants, maskCentre),
         MEMBER(GpuCloudConstants, maskRadius),           MEMBER(GpuCloudConstants, maskInnerRadius),
         MEMBER(GpuCloudConstants, extentsKm),            MEMBER(GpuCloudConstants, timeStepSeconds),
         MEMBER(GpuCloudConstants, lightDirection),       MEMBER(GpuCloudConstants, jacobiWeightA),
         MEMBER(GpuCloudConstants, jacobiWeightB),        MEMBER(GpuCloudConstants, wrap),
         MEMBER(GpuCloudConstants, viscosityTerm),        MEMBER(GpuCloudConstants, groundTemperatureK),
         MEMBER(GpuCloudConstants, originKm),             MEMBER(GpuCloudConstants, vorticityConfinement),
         MEMBER(GpuCloudConstants, worleyNoise),          MEMBER(GpuCloudConstants, worleyScale),
         MEMBER(GpuCloudConstants, spareC),               MEMBER(GpuCloudConstants, affectorCount),
         MEMBER(GpuCloudConstants, saturationHumidity),   MEMBER(GpuCloudConstants, cloudVolumeCount),
         MEMBER(GpuCloudConstants, spareD),               MEMBER(GpuCloudConstants, solverConstant),
         MEMBER(GpuCloudConstants, layerThicknessKm)}));
    EXPECT_EQ(constants.offsets.size(), 45u) << "every field of the block is checked";

    const auto volumes = test::GetBlockLayout(ShaderDeclaration("gpu_clouds/gpu_cloud_volume.glsl"), "cloudVolumes");
    EXPECT_TRUE(test::MatchesRecord(volumes, sizeof(GpuCloudVolume),
                                    {{"cloudVolumes_data[0].transform", offsetof(GpuCloudVolume, transform)},
                                     {"cloudVolumes_data[0].extents", offsetof(GpuCloudVolume, extents)},
                                     {"cloudVolumes_data[0].volumeType", offsetof(GpuCloudVolume, volumeType)},
                                     {"cloudVolumes_data[0].strengthAndSoftness",
                                      offsetof(GpuCloudVolume, strengthAndSoftness)}},
                                    true));

    const auto affectors =
        test::GetBlockLayout(ShaderDeclaration("gpu_clouds/cloud_affector.glsl"), "cloudAffectors");
    EXPECT_TRUE(test::MatchesRecord(affectors, sizeof(CloudAffector),
                                    {{"cloudAffectors_data[0].position", offsetof(CloudAffector, position)},
                                     {"cloudAffectors_data[0].type", offsetof(CloudAffector, type)},
                                     {"cloudAffectors_data[0].motion", offsetof(CloudAffector, motion)},
                                     {"cloudAffectors_data[0].strength", offsetof(CloudAffector, strength)},
                                     {"cloudAffectors_data[0].size", offsetof(CloudAffector, size)}},
                                    true));
}

// Restoring loads the effect with every technique and variable its passes use; invalidating frees
// every GL object the generator made, however far a fill had come; restoring again works as before.
TEST_F(GpuCloudGeneratorTest, RestoreInvalidateAndRestoreAgainLeaveNoGLObjectBehind)
{
    Effect* e = generator.GetEffect();
    ASSERT_NE(e, nullptr);
    for (const char* t : {"gpu_density_compute", "density_mask", "cloud_placement_texture", "gpu_lighting_compute",
                          "gpu_secondary_compute", "gpu_transform_compute"})
        EXPECT_NE(e->GetTechniqueByName(t), nullptr) << t;
    ASSERT_NE(e->GetTechniqueByName("gpu_density_compute"), nullptr);
    EXPECT_NE(e->GetTechniqueByName("gpu_density_compute")->GetPass("wrap"), nullptr);
    EXPECT_NE(e->GetTechniqueByName("gpu_density_compute")->GetPass("dont_wrap"), nullptr);
    for (const char* v : {"volumeNoiseTexture", "maskTexture", "worleyTexture3D", "targetTexture", "targetTexture1",
                          "densityTexture", "densSamplerState"})
        EXPECT_TRUE(e->GetShaderResource(v).valid) << v;
    EXPECT_TRUE(generator.CanPerformGPULighting());
    generator.SetEnabled(false);
    EXPECT_FALSE(generator.CanPerformGPULighting());
    generator.SetEnabled(true);
    // A recompile makes every slot fill again from its first texel.
    Fill(0, Parameters(Layer()));
    ASSERT_NE(generator.GetFillState(0).checksum, 0u);
    generator.RecompileShaders();
    EXPECT_EQ(generator.GetFillState(0).checksum, 0u);
    EXPECT_NE(generator.GetEffect(), nullptr);

    Layer layer;
    layer.h = 4;
    int placed = 0;
    auto cycle = [&](test::InspectableGenerator& g) {
        g.RestoreDeviceObjects(platform);
        g.SetDirectTargets(targets);
        g.SetCloudPlacementTexture(1, targets[2], vec2(0, 0), vec2(1, 1));
        GpuCloudsParameters p = Parameters(layer);
        for (float f : {0.1f, 0.4f, 0.7f, 1.0f})
        {
            p.fillFraction = f;
            g.Update(Context(), 1, p, nullptr);
        }
        placed += int(g.PlacementCount());
        g.InvalidateDeviceObjects();
        EXPECT_EQ(g.PlacementCount(), 0u) << "placement textures are set again after a restore";
    };
    {
        // The first cycle leaves what the platform keeps for good (compiled programs, its framebuffers).
        test::InspectableGenerator warmUp;
        cycle(warmUp);
    }
    // Names are counted up to well past any the cycles can take.
    const GLuint bound = 4096;
    const GLObjects before = CountGLObjects(bound);
    {
        test::InspectableGenerator g;
        cycle(g);
        cycle(g);
    }
    EXPECT_EQ(CountGLObjects(bound), before);
    EXPECT_EQ(placed, 3);
}

TEST_F(GpuCloudGeneratorTest, NoiseIsUploadedOnlyWhenItsChecksumChanges)
{
    const std::vector<float> a(64, 0.25f), b(64, 0.75f);
    Texture* t = generator.Make3DNoiseTexture(Context(), 4, a.data(), 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 4);
    EXPECT_EQ(t->GetDepth(), 4);
    EXPECT_EQ(t->GetFormat(), R_32_FLOAT);
    EXPECT_EQ(ReadFloats(t), a);
    EXPECT_EQ(generator.Make3DNoiseTexture(Context(), 4, b.data(), 5), t);
    EXPECT_EQ(ReadFloats(t), a) << "an unchanged checksum on a valid texture uploads nothing";
    generator.Make3DNoiseTexture(Context(), 4, b.data(), 6);
    EXPECT_EQ(ReadFloats(t), b);
    // A recompile or a restore does not drop the noise, an invalidate does (its checksum is forgotten).
    generator.InvalidateDeviceObjects();
    generator.RestoreDeviceObjects(platform);
    t = generator.Make3DNoiseTexture(Context(), 4, a.data(), 6);
    EXPECT_EQ(ReadFloats(t), a);
}

// The density of both passes lies within 0..1 and varies; the layer's bottom and top layers are
// empty. A wrapping layer continues across its side faces as smoothly as it varies inside; one that
// does not wrap is empty at its side faces.
TEST_F(GpuCloudGeneratorTest, DensityRangeEdgesAndWrapping)
{
    for (bool wrap : {true, false})
    {
        SCOPED_TRACE(wrap ? "wrap" : "dont_wrap");
        Layer layer;
        layer.w = layer.l = 32;
        layer.h = 8;
        layer.wrap = wrap;
        layer.cloudiness = 0.55f;
        layer.diffusivity = 1.0f;
        Fill(0, Parameters(layer));
        const std::vector<float> d = ReadFloats(generator.Density(0));
        ASSERT_EQ(d.size(), size_t(32 * 32 * 8));
        const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
        EXPECT_GE(*lo, 0.0f);
        EXPECT_LE(*hi, 1.0f);
        EXPECT_GT(*hi - *lo, 0.5f) << "the density varies";

        auto at = [&](int x, int y, int z) { return d[Index(layer, x, y, z)]; };
        double seam = 0, inside = 0, edges = 0;
        int n = 0;
        for (int z = 1; z < 7; ++z)
            for (int i = 0; i < 32; ++i)
            {
                for (int x = 1; x < 31; ++x)
                    inside += std::fabs(at(x, i, z) - at(x - 1, i, z)) + std::fabs(at(i, x, z) - at(i, x - 1, z));
                seam += std::fabs(at(0, i, z) - at(31, i, z)) + std::fabs(at(i, 0, z) - at(i, 31, z));
                edges += at(0, i, z) + at(31, i, z) + at(i, 0, z) + at(i, 31, z);
                ++n;
            }
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                EXPECT_EQ(at(x, y, 0), 0.0f);
                EXPECT_EQ(at(x, y, 7), 0.0f);
            }
        inside /= 30.0 * n;
        seam /= n;
        if (wrap)
        {
            EXPECT_GT(edges, 0.0);
            EXPECT_LT(seam, 2.0 * inside) << "a step across the side faces is like a step inside";
        }
        else
            EXPECT_EQ(edges, 0.0);
    }
}

// The density follows the CPU cloud volume of the same noise table, cloudiness and profile, texel for
// texel (within the precision of the GPU's texture filtering).
TEST_F(GpuCloudGeneratorTest, DensityAgreesWithTheCpuCloudVolume)
{
    for (bool wrap : {true, false})
    {
        SCOPED_TRACE(wrap ? "wrap" : "dont_wrap");
        clouds::FastCloudNode node(nullptr);
        node.SetGridWidth(16);
        node.SetGridLength(16);
        node.SetGridHeight(8);
        node.SetNoiseResolution(8);
        node.SetNoiseOctaves(3);
        node.SetNoisePersistence(0.55f);
        node.SetWrap(wrap);
        clouds::HeightProfileHumidityCallback profile(0.24f, 0.2f, 0.7f, 1.0f);
        node.AddHumidityCallback(&profile);
        ASSERT_EQ(node.GetNoiseResolution(), 8);
        const float* table = node.GetNoiseInterface()->GetData();
        noise.assign(table, table + 8 * 8 * 8);
        noiseSize = 8;

        Layer layer;
        layer.wrap = wrap;
        layer.cloudiness = 0.55f;
        layer.diffusivity = 1.0f;
        layer.noisePhase = 0.3f;
        layer.octaves = node.GetNoiseOctaves(); // the node keeps its finest octave within the grid
        Fill(0, Parameters(layer));
        const std::vector<float> d = ReadFloats(generator.Density(0));
        double worst = 0.0;
        for (int z = 0; z < 8; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    const float cpu = node.GetCloud(x, y, z, layer.noisePhase, layer.cloudiness, 0.0f, 1.0f);
                    worst = std::max(worst, double(std::fabs(cpu - d[Index(layer, x, y, z)])));
                }
        EXPECT_LT(worst, 1e-3);
    }
}

// Masks allow clouds only within their circles (repeated across a wrapping layer), so a masked layer
// is empty outside every circle and cloudy inside; placement textures and cloud volumes add humidity
// where they are, also where the cloudiness gives none.
TEST_F(GpuCloudGeneratorTest, MasksPlacementTexturesAndVolumesShapeTheHumidity)
{
    // A 16 km layer of 16 columns: column i is centred at -7.5 + i km.
    auto columnKm = [](int i) { return -7.5f + float(i); };
    std::map<int, clouds::Mask> masks;
    masks[3] = clouds::Mask{-3.0f, -2.0f, 3.0f, 1.0f};
    masks[8] = clouds::Mask{7.0f, 5.0f, 2.5f, 1.0f}; // reaches across the east and north faces

    for (bool wrap : {true, false})
    {
        SCOPED_TRACE(wrap ? "wrap" : "dont_wrap");
        Layer layer;
        layer.wrap = wrap;
        layer.cloudiness = 1.0f;
        layer.diffusivity = 0.05f;
        GpuCloudsParameters p = Parameters(layer);
        p.masks = &masks;
        Fill(1, p);
        const std::vector<float> d = ReadFloats(generator.Density(1));
        int cloudyInside = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                float nearest = 1e9f;
                for (const auto& [id, m] : masks)
                {
                    float dx = columnKm(x) - m.x, dy = columnKm(y) - m.y;
                    if (wrap)
                        dx -= 16.0f * std::round(dx / 16.0f), dy -= 16.0f * std::round(dy / 16.0f);
                    nearest = std::min(nearest, std::hypot(dx, dy) / m.radius);
                }
                float column = 0.0f;
                for (int z = 0; z < 8; ++z)
                    column = std::max(column, d[Index(layer, x, y, z)]);
                if (nearest >= 1.0f)
                {
                    EXPECT_EQ(column, 0.0f) << "column " << x << ", " << y << " lies outside every mask";
                }
                if (nearest < 0.5f && column > 0.0f)
                    ++cloudyInside;
            }
        EXPECT_GE(cloudyInside, wrap ? 8 : 4);
    }

    // Humidity sources on a layer whose cloudiness gives no cloud at all.
    Layer layer;
    layer.cloudiness = 0.0f;
    layer.diffusivity = 0.05f;
    // A placement texture over x, y in [0, 4] km: humidity 1 in its left half, 0 in its right half.
    std::unique_ptr<Texture> placement(platform->CreateTexture("placement"));
    placement->EnsureTexture2DSizeAndFormat(platform, 2, 1, RGBA_8_UNORM);
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 0, 255};
    placement->SetTexels(Context(), texels, 0, 2);
    generator.SetCloudPlacementTexture(4, placement.get(), vec2(0.0f, 0.0f), vec2(4.0f, 4.0f));
    // A box volume around grid fractions (0.2, 0.75, 0.5): half-size 0.1 horizontally, 0.3 vertically.
    std::map<int, clouds::CloudVolume> volumes;
    clouds::CloudVolume box;
    box.type = clouds::CLOUD_VOLUME_BOX;
    const float t[16] = {1, 0, 0, -0.2f, 0, 1, 0, -0.75f, 0, 0, 1, -0.5f, 0, 0, 0, 1};
    box.transform = t;
    box.extents = vec3(0.1f, 0.1f, 0.3f);
    box.extra = vec2(1.0f, 0.0f);
    volumes[2] = box;
    GpuCloudsParameters p = Parameters(layer);
    p.volumes = &volumes;
    Fill(2, p);
    const std::vector<float> d = ReadFloats(generator.Density(2));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const float fx = (x + 0.5f) / 16.0f, fy = (y + 0.5f) / 16.0f;
            const bool placed = columnKm(x) > 0.0f && columnKm(x) < 2.0f && columnKm(y) > 0.0f && columnKm(y) < 4.0f;
            const bool inBox = std::fabs(fx - 0.2f) < 0.1f && std::fabs(fy - 0.75f) < 0.1f;
            const bool outside = (columnKm(x) < -0.5f || columnKm(x) > 4.5f || columnKm(y) < -0.5f ||
                                  columnKm(y) > 4.5f) &&
                                 (std::fabs(fx - 0.2f) > 0.15f || std::fabs(fy - 0.75f) > 0.15f);
            float column = 0.0f;
            for (int z = 0; z < 8; ++z)
                column = std::max(column, d[Index(layer, x, y, z)]);
            if (placed || inBox)
            {
                EXPECT_GT(column, 0.0f) << x << ", " << y;
            }
            if (outside)
            {
                EXPECT_EQ(column, 0.0f) << x << ", " << y;
            }
        }
    // Placement textures are set again after a restore: an invalidate forgets them.
    generator.InvalidateDeviceObjects();
    EXPECT_EQ(generator.PlacementCount(), 0u);
}

// Whatever the grid's height, the fill steps of a slot reach every texel of the density grid and of
// the keyframe texture when the fill goes up in small steps frame by frame.
TEST_F(GpuCloudGeneratorTest, EveryTexelIsFilledAtEveryGridHeight)
{
    for (int h : {1, 2, 4, 8})
    {
        SCOPED_TRACE(h);
        Layer layer;
        layer.w = 32;
        layer.l = 16;
        layer.h = h;
        layer.extinction = 0.0002f; // thin: every written texel's depth towards the light is far below the mark
        GpuCloudsParameters p = Parameters(layer);
        p.fillFraction = 0.0f;
        Fill(0, p);
        // Mark every texel unwritten.
        generator.Density(0)->EnsureTexture3DSizeAndFormat(platform, layer.w, layer.l, h, R_32_FLOAT, true);
        targets[0]->EnsureTexture3DSizeAndFormat(platform, layer.w, layer.l, h, RGBA_8_UNORM, true);
        platform->ClearTexture(Context(), generator.Density(0), Float4{-1.0f, 0, 0, 0});
        platform->ClearTexture(Context(), targets[0], Float4{1, 1, 1, 1}); // a depth of 32 towards the light
        for (int frame = 1; frame <= 40; ++frame)
        {
            p.fillFraction = frame / 40.0f;
            Fill(0, p);
        }
        const std::vector<float> d = ReadFloats(generator.Density(0));
        EXPECT_EQ(std::count_if(d.begin(), d.end(), [](float v) { return v < 0.0f; }), 0);
        const std::vector<test::Texel> k = ReadKeyframe(0);
        EXPECT_EQ(std::count_if(k.begin(), k.end(), [](const test::Texel& t) { return t.r == 255; }), 0);
    }
}

// Worley noise carves the clouds between the cells of the Worley texture, by its weight: a texture
// that is all gaps (0) clears a layer at full weight, one that is all cells (1) changes nothing, and
// without a Worley texture the weight does nothing either.
TEST_F(GpuCloudGeneratorTest, WorleyNoiseErodesBetweenItsCells)
{
    Layer layer;
    layer.cloudiness = 0.8f;
    auto cloud = [&](float weight, Texture* worley) {
        generator.SetWorleyTexture(worley);
        GpuCloudsParameters p = Parameters(layer);
        p.worleyNoise = weight;
        p.worleyScale = 3.0f;
        Fill(0, p);
        return ReadFloats(generator.Density(0));
    };
    const std::vector<float> plain = cloud(0.0f, nullptr);
    ASSERT_GT(*std::max_element(plain.begin(), plain.end()), 0.0f);
    EXPECT_EQ(cloud(1.0f, nullptr), plain) << "no Worley texture: nothing to carve with";

    std::unique_ptr<Texture> worley(platform->CreateTexture("worley"));
    worley->EnsureTexture3DSizeAndFormat(platform, 8, 8, 8, RGBA_8_UNORM, true);
    platform->ClearTexture(Context(), worley.get(), Float4{1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(cloud(1.0f, worley.get()), plain) << "all cells";
    platform->ClearTexture(Context(), worley.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
    const std::vector<float> gaps = cloud(1.0f, worley.get());
    EXPECT_EQ(*std::max_element(gaps.begin(), gaps.end()), 0.0f) << "all gaps";
    EXPECT_EQ(cloud(0.0f, worley.get()), plain) << "no weight";
}
