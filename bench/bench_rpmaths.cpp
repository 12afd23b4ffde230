// Per-frame cube maths and image-file throughput.
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/imagefile.h"

#include <benchmark/benchmark.h>

using namespace orvel::crossplatform;
using orvel::math::Matrix4x4;
using orvel::math::Vector3;

// The frustum ranges of all six faces, as a mixed-resolution view needs them every frame.
static void BM_FrustumRangesOfSixFaces(benchmark::State& state)
{
    // The camera stands still and its matrix is inverted once, outside the loop, so that only the
    // six range queries are timed.
    Camera cam;
    cam.SetPosition(Vector3(100, 200, 300));
    cam.LookInDirection(Vector3(0.3f, 0.9f, 0.2f));
    Matrix4x4 inv;
    (cam.MakeViewMatrix() * cam.MakeDepthReversedProjectionMatrix(1.78f)).Inverse(inv);
    // The range query is given the transpose of the inverse, not the inverse itself.
    inv.Transpose();
    for (auto _ : state)
        for (int f = 0; f < 6; ++f)
            benchmark::DoNotOptimize(GetFrustumRangeOnCubeFace(f, inv));
}
BENCHMARK(BM_FrustumRangesOfSixFaces);

static void BM_CubeInvViewProjMatrices(benchmark::State& state)
{
    float out[16];
    for (auto _ : state)
        for (int f = 0; f < 6; ++f)
        {
            GetCubeInvViewProjMatrix(out, f, true, false);
            // Marks the matrix as used, so that the compiler cannot drop the work of a face whose
            // result the next face overwrites.
            benchmark::DoNotOptimize(out);
        }
}
BENCHMARK(BM_CubeInvViewProjMatrices);

// The size, cube flag and format must be set before the texels are resized, because the byte count
// is worked out from them.
static ImageData MakeCube(int size)
{
    ImageData im;
    im.width = im.length = size;
    im.cubemap = true;
    im.format = RGBA_16_FLOAT;
    im.texels.resize(GetImageByteSize(im));
    // The cast keeps the low 8 bits, so i = 9 gives 279 - 256 = 23. As 31 is odd, each run of 256
    // bytes holds every value once.
    for (size_t i = 0; i < im.texels.size(); ++i)
        im.texels[i] = uint8_t(i * 31);
    return im;
}

// A 1024-square RGBA16F cube map (48 MiB), as the cube-map save writes it, to memory and back.
static void BM_DdsCubeWriteAndRead(benchmark::State& state)
{
    ImageData cube = MakeCube(int(state.range(0)));
    // Both outputs live outside the loop, so later iterations can reuse the storage they already
    // have.
    std::vector<uint8_t> bytes;
    ImageData back;
    for (auto _ : state)
    {
        WriteDdsToMemory(cube, bytes);
        ReadDdsFromMemory(bytes.data(), bytes.size(), back);
        benchmark::DoNotOptimize(back.texels.data());
    }
    // Doubled because the texels pass through once in the write and once in the read; the file
    // header is not counted.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cube.texels.size()) * 2);
}
BENCHMARK(BM_DdsCubeWriteAndRead)->Arg(1024)->Unit(benchmark::kMillisecond);
