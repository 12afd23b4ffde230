/*
 * Sets up a cloud generator that writes into three textures owned by the fixture, and turns a
 * plain Layer description into the full parameter block the generator takes. A test picks noise,
 * calls Parameters, passes the result to Fill for one slot, then reads that slot back to the CPU.
 * Noise must be chosen before Parameters, which records its size and address.
 */
#include "gpucloudgeneratorfixture.h"
#include "platform/math/matrix4x4.h"

#include <cstring>
#include <random>

namespace orvel::test
{
using namespace orvel::crossplatform;
using orvel::clouds::GpuCloudsParameters;

void GpuCloudGeneratorTest::SetUp()
{
    GLTest::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be tested again
    // here.
    if (IsSkipped())
        return;
    for (int i = 0; i < 3; ++i)
        targets[i] = platform->CreateTexture("Clouds: keyframe");
    generator.RestoreDeviceObjects(platform);
    generator.SetDirectTargets(targets);
    SetNoise(8, 1);
}

void GpuCloudGeneratorTest::TearDown()
{
    // The generator was handed these textures as its targets, so it lets go before they are
    // deleted.
    generator.InvalidateDeviceObjects();
    for (Texture*& t : targets)
    {
        delete t;
        t = nullptr;
    }
    GLTest::TearDown();
}

void GpuCloudGeneratorTest::SetNoise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    noiseSize = n;
    // Casting the first factor makes the whole product size_t; n = 8 gives 512 values.
    noise.resize(size_t(n) * n * n);
    for (float& v : noise)
        v = uniform(random);
}

void GpuCloudGeneratorTest::SetConstantNoise(int n, float value)
{
    noiseSize = n;
    noise.assign(size_t(n) * n * n, value);
}

GpuCloudsParameters GpuCloudGeneratorTest::Parameters(const Layer& layer)
{
    orvel::clouds::FastCloudNode node(nullptr);
    // Grid size and wrap go in first: the calls below are not passed them.
    node.SetGridWidth(layer.w);
    node.SetGridLength(layer.l);
    node.SetGridHeight(layer.h);
    node.SetWrap(layer.wrap);
    const float base = 1000.0f * layer.baseKm, width = 1000.0f * layer.widthKm, height = 1000.0f * layer.heightKm;
    const orvel::clouds::LightingSetupStruct s = node.CalcLightingSetup(layer.light, base, width, height);
    const math::Matrix4x4 L(node.GetTransformLightspaceToCloudspaceMatrix(
        unsigned(s.principalAxis), s.lightStep, s.lightspaceOrigin, s.lightspaceExtent, base, width, height));
    math::Matrix4x4 I;
    // ASSERT_TRUE would not compile in a function that returns a value.
    EXPECT_TRUE(L.Inverse(I));

    GpuCloudsParameters p;
    p.densityGrid[0] = layer.w, p.densityGrid[1] = layer.l, p.densityGrid[2] = layer.h;
    for (int a = 0; a < 3; ++a)
        p.lightGrid[a] = s.lightGrid[a];
    p.cloudiness = layer.cloudiness;
    p.baseLayer = 0.24f;
    p.transition = 0.2f;
    p.upperDensity = 0.7f;
    p.diffusivity = layer.diffusivity;
    p.noisePhase = layer.noisePhase;
    p.noiseOctaves = layer.octaves;
    p.noisePersistence = layer.persistence;
    p.noiseResolution = noiseSize;
    std::memcpy(p.lightspaceToCloudspace, L.m, sizeof(L.m));
    std::memcpy(p.cloudspaceToLightspace, I.m, sizeof(I.m));
    // Read by rows, this keeps x and y and turns z into 1 - z, so 0.25 becomes 0.75.
    static const float kFixed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 1};
    std::memcpy(p.fixedMatrix, kFixed, sizeof(kFixed));
    const math::Vector3 origin = node.GetOrigin(math::Vector3(0.0f, 0.0f, 0.0f), base, width);
    p.origin = vec3(origin.x, origin.y, origin.z);
    p.extents = vec3(width, width, height);
    p.extinctions = vec4(layer.extinction, layer.extinction / 12.566371f, layer.extinction,
                         layer.extinction / 12.566371f);
    p.wrap = p.densityWrap = layer.wrap;
    p.lightspaceWrap = layer.wrap && s.principalAxis == 2;
    // Borrowed pointer: resizing the noise may leave earlier parameter blocks dangling.
    p.noiseData = noise.data();
    p.noiseGeneration = int(checksum);
    p.fillFraction = 1.0f;
    // Each call gets a new number, while a kept copy retains its own, so a test can raise
    // fillFraction on it and continue the same fill.
    p.checksum = ++checksum;
    p.lightDirection = vec3(s.lightDirection.x, s.lightDirection.y, s.lightDirection.z);
    return p;
}

void GpuCloudGeneratorTest::Fill(int slot, const GpuCloudsParameters& p)
{
    generator.Update(Context(), slot, p, nullptr);
}

// Expects one float per texel.
std::vector<float> GpuCloudGeneratorTest::ReadFloats(Texture* t)
{
    std::vector<float> v(size_t(t->GetTexelCount()));
    EXPECT_TRUE(t->CopyToMemory(Context(), v.data(), 0, int(v.size())));
    return v;
}

std::vector<Texel> GpuCloudGeneratorTest::ReadKeyframe(int slot)
{
    std::vector<Texel> v(size_t(targets[slot]->GetTexelCount()));
    EXPECT_TRUE(targets[slot]->CopyToMemory(Context(), v.data(), 0, int(v.size())));
    return v;
}
} // namespace orvel::test
