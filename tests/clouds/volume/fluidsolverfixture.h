#pragma once
// The fixture of the fluid solver's GL tests: the GPU generator's fixture with a target texture (the
// renderer's interpolated cloud texture: RGBA8 keyframe texels), small layers whose cells have the
// proportions of the keyframer's default grid, read-back and write of the solver's RGBA32F textures,
// and the discrete operators of the solver's staggered grid for checking what it computed.
#include "gpucloudgeneratorfixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace orvel::test
{
struct Float4Texel
{
    float x, y, z, w;
    float operator[](int a) const { return a == 0 ? x : a == 1 ? y : a == 2 ? z : w; }
    bool operator==(const Float4Texel&) const = default;
};

// What the solver's properties hold (see shaders/gpu_clouds/solver_common.glsl): the cloud density, the
// vapour as a fraction of the reference humidity, the static temperature; cloud water at density 1.
constexpr float kCloudWater = 0.1f;
constexpr float kMaxSpeedKmPerS = 0.05f;

class FluidSolverTest : public GpuCloudGeneratorTest
{
  protected:
    void SetUp() override
    {
        GpuCloudGeneratorTest::SetUp();
        if (IsSkipped())
            return;
        target = platform->CreateTexture("Clouds: Interpolated 3D Cloud");
        simulation.viscosity = 1.0f;
        simulation.vorticityConfinement = 0.2f;
    }
    void TearDown() override
    {
        delete target;
        target = nullptr;
        GpuCloudGeneratorTest::TearDown();
    }

    // A layer of w x w x h cells of 0.39 by 0.31 km, the proportions of the keyframer's default grid
    // (50 km by 5 km on 128 x 128 x 16), with its base at 2 km.
    static Layer SolverLayer(int h, int w = 16)
    {
        Layer layer;
        layer.w = layer.l = w;
        layer.h = h;
        layer.widthKm = 50.0f * float(w) / 128.0f;
        layer.heightKm = 5.0f * float(h) / 16.0f;
        layer.baseKm = 2.0f;
        return layer;
    }
    // The record the keyframer gives the solver for the layer, the ground at 288 K.
    clouds::GpuCloudsParameters Simulation(const Layer& layer)
    {
        clouds::GpuCloudsParameters p = Parameters(layer);
        p.groundTemperatureK = 288.0f;
        return p;
    }
    static crossplatform::Float4 Cell(const Layer& layer)
    {
        return {layer.widthKm / layer.w, layer.widthKm / layer.l, layer.heightKm / layer.h, 0.0f};
    }
    static vec3 CentreKm(const clouds::GpuCloudsParameters& p)
    {
        return vec3(p.origin.x / 1000.0f + p.extents.x / 2000.0f,
                    p.origin.y / 1000.0f + p.extents.y / 2000.0f, p.origin.z / 1000.0f);
    }

    // The target holds keyframe texels of the given density (0 to 255) and full light.
    void MakeTarget(const Layer& layer, const std::function<int(int, int, int)>& density)
    {
        target->EnsureTexture3DSizeAndFormat(platform, layer.w, layer.l, layer.h, crossplatform::RGBA_8_UNORM,
                                             true, 1, false);
        std::vector<Texel> t(size_t(layer.w) * layer.l * layer.h);
        for (int z = 0; z < layer.h; ++z)
            for (int y = 0; y < layer.l; ++y)
                for (int x = 0; x < layer.w; ++x)
                    t[Index(layer, x, y, z)] = Texel{255, 255, uint8_t(density(x, y, z)), 255};
        target->SetTexels(Context(), t.data(), 0, int(t.size()));
    }
    // A block of cloud of density 200 / 255 in the middle of the layer, clear air around it.
    void MakeCloudyTarget(const Layer& layer)
    {
        MakeTarget(layer,
                   [&](int x, int y, int z)
                   {
                       return std::abs(2 * x + 1 - layer.w) < layer.w / 2 &&
                                      std::abs(2 * y + 1 - layer.l) < layer.l / 2 && z >= 1 && z < layer.h - 1
                                  ? 200
                                  : 0;
                   });
    }
    std::vector<Texel> ReadTarget()
    {
        std::vector<Texel> v(size_t(target->GetTexelCount()));
        EXPECT_TRUE(target->CopyToMemory(Context(), v.data(), 0, int(v.size())));
        return v;
    }

    std::vector<Float4Texel> Read4(crossplatform::Texture* t)
    {
        std::vector<Float4Texel> v(size_t(t->GetTexelCount()));
        EXPECT_TRUE(t->CopyToMemory(Context(), v.data(), 0, int(v.size())));
        return v;
    }
    void Write4(crossplatform::Texture* t, const std::vector<Float4Texel>& v)
    {
        t->SetTexels(Context(), v.data(), 0, int(v.size()));
    }

    void Step(const clouds::GpuCloudsParameters& p, float seconds, bool reset = false,
              const std::map<int, clouds::CloudAffector>& affectors = {})
    {
        generator.SimulationStep(Context(), p, target, seconds / 86400.0f, reset, simulation, affectors);
    }

    static clouds::CloudAffector Affector(vec3 positionKm, int type, vec3 motion, float strength,
                                          float sizeKm)
    {
        clouds::CloudAffector a{};
        a.position = positionKm;
        a.type = type;
        a.motion = motion;
        a.strength = strength;
        a.size = sizeKm;
        return a;
    }

    // The solver's staggered grid on the CPU: texel (i, j, k) holds u on the face between cells i and
    // i + 1, v between j and j + 1, w between k and k + 1; the bottom and top are walls, the layer repeats
    // across (the test layers wrap).
    static double Face(const std::vector<Float4Texel>& v, const Layer& layer, int i, int j, int k, int a)
    {
        if (a == 2 && (k < 0 || k >= layer.h - 1))
            return 0.0;
        i = (i % layer.w + layer.w) % layer.w;
        j = (j % layer.l + layer.l) % layer.l;
        k = std::clamp(k, 0, layer.h - 1);
        return v[Index(layer, i, j, k)][a];
    }
    static std::vector<double> Divergence(const std::vector<Float4Texel>& v, const Layer& layer)
    {
        const crossplatform::Float4 h = Cell(layer);
        std::vector<double> d(v.size());
        for (int k = 0; k < layer.h; ++k)
            for (int j = 0; j < layer.l; ++j)
                for (int i = 0; i < layer.w; ++i)
                    d[Index(layer, i, j, k)] =
                        (Face(v, layer, i, j, k, 0) - Face(v, layer, i - 1, j, k, 0)) / h.x +
                        (Face(v, layer, i, j, k, 1) - Face(v, layer, i, j - 1, k, 1)) / h.y +
                        (Face(v, layer, i, j, k, 2) - Face(v, layer, i, j, k - 1, 2)) / h.z;
        return d;
    }
    // The velocity at the centre of a cell.
    static vec3 CentreVelocity(const std::vector<Float4Texel>& v, const Layer& layer, int i, int j, int k)
    {
        return vec3(float(0.5 * (Face(v, layer, i, j, k, 0) + Face(v, layer, i - 1, j, k, 0))),
                    float(0.5 * (Face(v, layer, i, j, k, 1) + Face(v, layer, i, j - 1, k, 1))),
                    float(0.5 * (Face(v, layer, i, j, k, 2) + Face(v, layer, i, j, k - 1, 2))));
    }
    static double Rms(const std::vector<double>& d)
    {
        double s = 0.0;
        for (double x : d)
            s += x * x;
        return std::sqrt(s / double(d.size()));
    }
    // The water of the properties: vapour and cloud water, in units of the reference humidity.
    static double Water(const Float4Texel& properties)
    {
        return double(properties.y) + kCloudWater * properties.x;
    }
    static double TotalWater(const std::vector<Float4Texel>& properties)
    {
        double s = 0.0;
        for (const Float4Texel& t : properties)
            s += Water(t);
        return s;
    }

    crossplatform::Texture* target = nullptr;
    clouds::CloudSimulationParameters simulation;
};
} // namespace orvel::test
