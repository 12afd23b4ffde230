// Throughput of the maths layer's hot operations: noise sampling, table set-up and matrix inversion.
#include "platform/math/matrix4x4.h"
#include "platform/math/noise3d.h"
#include "platform/math/randomnumbergenerator.h"

#include <benchmark/benchmark.h>

using namespace orvel::math;

// One density cell of a cloud grid samples the noise once; a 128 x 128 x 64 grid is a million samples.
static void BM_PerlinNoise3D(benchmark::State& state)
{
    // The argument varies only the third setup parameter (1, 3 or 5), so the runs differ in
    // nothing else.
    Noise3D noise;
    noise.Setup(32, 1, int(state.range(0)), 0.5f);
    RandomNumberGenerator rng;
    rng.Seed(1);
    // The fixed seed gives each run the same starting point, so figures can be compared.
    float x = rng.FRand(), y = rng.FRand(), z = rng.FRand();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(noise.PerlinNoise3D(x, y, z));
        // Unequal steps on the three axes move the sample on each time, so that one point is not
        // measured over and over.
        x += 0.0137f;
        y += 0.0071f;
        z += 0.0029f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerlinNoise3D)->Arg(1)->Arg(3)->Arg(5);

static void BM_NoiseSetup(benchmark::State& state)
{
    Noise3D noise;
    for (auto _ : state)
    {
        noise.Setup(unsigned(state.range(0)), 7, 3, 0.5f);
        benchmark::DoNotOptimize(noise.GetData());
    }
    // An item is one element of a cube with the argument as its side: 32 gives 32,768 items per
    // iteration, 64 gives 262,144.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0) * state.range(0));
}
BENCHMARK(BM_NoiseSetup)->Arg(32)->Arg(64);

static void BM_MatrixInverse(benchmark::State& state)
{
    Matrix4x4 m = Matrix4x4::ObliqueToCartesianTransform(2, Vector3(-0.5f, 0.2f, 1), Vector3(0, 1, 0),
                                                         Vector3(-32000, -32000, 1500), Vector3(64000, 64000, 8000))
                      .Transposed();
    Matrix4x4 inv;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m.Inverse(inv));
        // Nothing reads inv afterwards, and DoNotOptimize covers only the returned value; the
        // barrier is there for the writes to inv.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MatrixInverse);

static void BM_RandomFRand(benchmark::State& state)
{
    RandomNumberGenerator rng;
    rng.Seed(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(rng.FRand());
}
BENCHMARK(BM_RandomFRand);
