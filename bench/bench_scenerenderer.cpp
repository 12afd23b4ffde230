// BaseSceneRenderer::Render of a 1280 x 720 frame: a grid of spheres (1,024 triangles each) made with
// InitializeMesh, lit by the sun and the mean of a 64-texel environment cube, into an RGBA16F target with
// depth; each iteration waited for with glFinish. The argument is the number of spheres.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/scene.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <cmath>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// Everything up to the frame lambda is set-up and is not timed. The order of the declarations
// matters at the end: locals are destroyed in reverse, so the renderer goes before the scene it
// points to, and both go before the textures.
void BM_SceneRender(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    const int w = 1280, h = 720, spheres = (int)state.range(0);
    DeviceContext& ctx = p->GetImmediateContext();
    std::unique_ptr<Texture> colour(p->CreateTexture("bench colour")), depth(p->CreateTexture("bench depth"));
    colour->EnsureTexture2DSizeAndFormat(p, w, h, RGBA_16_FLOAT, false, true);
    depth->EnsureTexture2DSizeAndFormat(p, w, h, D_32_FLOAT, false, false, true);
    std::unique_ptr<Texture> cube(p->CreateTexture("bench environment"));
    cube->EnsureTextureArraySizeAndFormat(p, 64, 64, 1, 1, RGBA_32_FLOAT, false, false, true);
    // Six faces of 64 x 64 make 24,576 texels, all of one colour, so the mean of the environment
    // is that same colour.
    std::vector<Float4> sky(6 * 64 * 64, Float4{0.1f, 0.2f, 0.4f, 1.0f});
    cube->SetTexels(ctx, sky.data(), 0, (int)sky.size());

    scene::Scene world;
    scene::BaseSceneRenderer renderer(&world);
    renderer.RestoreDeviceObjects(p);
    // One material serves all the spheres, so the sphere count changes the number of objects but
    // not of materials.
    scene::Material* grey = renderer.GetOrCreateMaterial(1, MaterialInitStruct{{0}, nullptr, {0}, nullptr,
                                                                               {0.8f, 0.8f, 0.8f}, nullptr, {0},
                                                                               nullptr, 0.0f});
    // The side of the smallest square grid that holds all the spheres: 64 give 8, while 65 would
    // give 9 and leave places empty.
    const int side = (int)std::ceil(std::sqrt((double)spheres));
    for (int i = 0; i < spheres; ++i)
    {
        scene::Object* o = world.AddObject();
        scene::Node* n = o->CreateNode(nullptr);
        renderer.InitializeMesh(n, true)->Initialize(p, Mesh::SPHERE_MESH);
        o->SetMaterial(n, 0, grey);
        // Written row by row, with the translation in the fourth column. With a side of 8, sphere
        // 10 has column 2 and row 1, so it stands at (6, 3, 0).
        const double at[16] = {1, 0, 0, 3.0 * (i % side), 0, 1, 0, 3.0 * (i / side), 0, 0, 1, 0, 0, 0, 0, 1};
        o->SetGlobalTransform(at);
    }
    Camera camera;
    // The camera moves back and up in step with the grid; for 64 spheres it stands at (12, -16,
    // 16).
    camera.SetPosition(math::Vector3(1.5f * side, -2.0f * side, 2.0f * side));
    camera.LookInDirection(math::Vector3(0.0f, 1.0f, -1.0f));
    ctx.viewStruct.view = camera.MakeViewMatrix();
    ctx.viewStruct.proj = camera.MakeDepthReversedProjectionMatrix((float)w / (float)h);
    ctx.viewStruct.Init();
    scene::PhysicalLightRenderData light;
    // The light takes a bare pointer to the cube, which this function owns and which outlives it.
    light.diffuseCubemap = cube.get();
    // Already of unit length: 0.36 + 0.64 = 1.
    light.dirToSun = math::Vector3(0.6f, 0.0f, 0.8f);
    light.sunColour = math::Vector3(3.0f, 3.0f, 3.0f);

    // The warm-up and the timed loop share this lambda, so both do exactly the same work.
    auto frame = [&] {
        p->ClearTexture(ctx, colour.get(), Float4{0, 0, 0, 0});
        // Depth is reversed by the projection, so 0 is the far end and the right value to clear
        // to; clearing to 1 would put the near end everywhere.
        p->ClearTexture(ctx, depth.get(), Float4{0, 0, 0, 0});
        Texture* targets[] = {colour.get()};
        p->ActivateRenderTargets(ctx, 1, targets, depth.get());
        renderer.Render(ctx, light);
        p->DeactivateRenderTargets(ctx);
        glFinish();
    };
    frame(); // warm-up: shader compile and first use
    for (auto _ : state)
        frame();
}
// Real time is used because the thread spends part of each frame waiting in glFinish, which CPU
// time may not show.
BENCHMARK(BM_SceneRender)->Arg(1)->Arg(64)->ArgName("spheres")->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
