#pragma once
// The fixture of the GPU cloud generator's GL tests: a restored generator with three keyframe
// textures as its transfer targets, records of GPU parameters for a small cloud layer (made as the
// keyframer makes them, through a cloud node's light space) and read-backs of the slots' textures.
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/fastcloudnode.h"
#include "tests/opengl/gltestfixture.h"
#include "platform/math/vector3.h"

#include <cmath>
#include <memory>
#include <vector>

namespace orvel::test
{
// A generator whose scratch textures the tests can look into.
class InspectableGenerator : public clouds::BaseGpuCloudGenerator
{
public:
    crossplatform::Texture* Density(int slot) const { return densityTexture[slot]; }
    crossplatform::Texture* SkyDepth(int slot) const { return skyDepthTexture[slot]; }
    crossplatform::Texture* LightDepth(int slot) const { return lightDepthTexture[slot]; }
    crossplatform::Texture* VolumeNoise() const { return volumeNoiseTexture; }
    crossplatform::Effect* GetEffect() const { return effect; }
    size_t PlacementCount() const { return placementTextures.size(); }
    using clouds::BaseGpuCloudGenerator::gpuCloudConstants;
    // The fluid solver's textures (as they stand: the A/B pairs are exchanged as the solver runs).
    crossplatform::Texture* VelocityA() const { return velocityTextureA; }
    crossplatform::Texture* VelocityB() const { return velocityTextureB; }
    crossplatform::Texture* Divergence() const { return divergenceTexture; }
    crossplatform::Texture* PressureA() const { return pressureTextureA; }
    crossplatform::Texture* PressureB() const { return pressureTextureB; }
    crossplatform::Texture* PropertiesA() const { return propertiesTextureA; }
    crossplatform::Texture* PropertiesB() const { return propertiesTextureB; }
    crossplatform::Texture* Vorticity() const { return vorticityTexture; }
    crossplatform::Texture* VorticityField() const { return vorticityFieldTexture; }
    crossplatform::StructuredBuffer<clouds::CloudAffector>& Affectors() { return cloudAffectors; }
};

// A cloud layer as a test describes it.
struct Layer
{
    int w = 16, l = 16, h = 8;
    bool wrap = true;
    math::Vector3 light{0.0f, 0.0f, 1.0f};
    float baseKm = 2.0f, widthKm = 16.0f, heightKm = 1.0f;
    float extinction = 0.003f; // per metre at density 1
    float cloudiness = 0.6f;
    float diffusivity = 0.2f;
    float noisePhase = 0.0f;
    int octaves = 3;
    float persistence = 0.55f;
};

// One RGBA8 keyframe texel: the optical depths towards the light (r), down to the base (g) and up to the
// top (a), each stored as sqrt(depth / 32), and the density (b).
struct Texel
{
    uint8_t r, g, b, a;
    static float Depth(uint8_t v) { return 32.0f * (v / 255.0f) * (v / 255.0f); }
    float LightDepth() const { return Depth(r); }
    float BaseDepth() const { return Depth(g); }
    float Density() const { return b / 255.0f; }
    float SkyDepth() const { return Depth(a); }
    float Direct() const { return std::exp(-LightDepth()); }
};

class GpuCloudGeneratorTest : public GLTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The record a keyframer would give for `layer`, reading the fixture's noise table, complete
    // (fill fraction 1). The checksum is new on every call.
    clouds::GpuCloudsParameters Parameters(const Layer& layer);
    // A noise table of n^3 values: uniform random, or constant.
    void SetNoise(int n, unsigned seed);
    void SetConstantNoise(int n, float value);
    void Fill(int slot, const clouds::GpuCloudsParameters& p);

    std::vector<float> ReadFloats(crossplatform::Texture* t);
    std::vector<Texel> ReadKeyframe(int slot);
    static size_t Index(const Layer& layer, int x, int y, int z) { return (size_t(z) * layer.l + y) * layer.w + x; }

    InspectableGenerator generator;
    crossplatform::Texture* targets[3] = {nullptr, nullptr, nullptr};
    std::vector<float> noise;
    int noiseSize = 0;
    unsigned checksum = 100;
};
} // namespace orvel::test
