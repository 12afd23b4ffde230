// A model mesh drawn by the scene renderer through the provider, on the headless device with a 16 x 16 view:
// its deformation moves the drawn triangle. Writes fbxmesh_*.png into the build folder for people to look at.
#include "gltestfixture.h"
#include "meshscene.h"
#include "platform/crossplatform/camera.h"
#include "platform/scene/basescenerenderer.h"
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using fbx::Vector4;
using orvel::test::MeshScene;

namespace
{
constexpr int kSize = 16;
const Float4 kClear{-1.0f, -1.0f, -1.0f, 0.0f};

class FbxMeshGLTest : public orvel::test::GLTest
{
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        colour.reset(platform->CreateTexture("fbxmesh colour"));
        colour->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_32_FLOAT, false, true);
        depth.reset(platform->CreateTexture("fbxmesh depth"));
        depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, D_32_FLOAT, false, false, true);
        // 10 m above the origin looking down, x to the right: 90 degrees show x from -10 to 10 m.
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 10.0f));
        camera.LookInDirection(math::Vector3(0.0f, 0.0f, -1.0f), math::Vector3(0.0f, 1.0f, 0.0f));
        ViewStruct& v = Context().viewStruct;
        v.view = camera.MakeViewMatrix();
        v.proj = camera.MakeProjectionMatrix(1.0f);
        v.Init();
    }
    void TearDown() override
    {
        colour.reset();
        depth.reset();
        GLTest::TearDown();
    }

    std::vector<Float4> Render(scene::BaseSceneRenderer& renderer)
    {
        platform->ClearTexture(Context(), colour.get(), kClear);
        platform->ClearTexture(Context(), depth.get(), Float4{1.0f, 0, 0, 0});
        Texture* targets[] = {colour.get()};
        platform->ActivateRenderTargets(Context(), 1, targets, depth.get());
        scene::PhysicalLightRenderData light;
        renderer.Render(Context(), light);
        platform->DeactivateRenderTargets(Context());
        std::vector<Float4> image(kSize * kSize);
        EXPECT_TRUE(colour->CopyToMemory(Context(), image.data(), 0, kSize * kSize));
        return image;
    }

    // Coverage as a PNG in the build folder: drawn pixels white.
    void SavePng(const std::vector<Float4>& image, const std::string& name)
    {
        std::unique_ptr<Texture> png(platform->CreateTexture("fbxmesh picture"));
        png->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_8_UNORM);
        std::vector<uint8_t> bytes(kSize * kSize * 4, 255);
        for (int i = 0; i < kSize * kSize; ++i)
            for (int k = 0; k < 3; ++k)
                bytes[4 * i + k] = image[i].w == 1.0f ? 255 : 0;
        png->SetTexels(Context(), bytes.data(), 0, kSize * kSize);
        EXPECT_TRUE(
            platform->SaveTexture(png.get(), (std::string(ORVEL_TEST_OUTPUT_DIR "/") + name).c_str(), true));
    }

    static bool Drawn(const std::vector<Float4>& image, int x, int y)
    {
        return image[(size_t)y * kSize + x].w == 1.0f;
    }

    std::unique_ptr<Texture> colour, depth;
};
} // namespace

// A triangle left of the centre (x from -8 to -2 m) moves 10 m to the right by a blend shape's weight or by
// the bone its skin is bound to; the renderer deforms it every frame through the provider.
TEST_F(FbxMeshGLTest, ADeformedMeshMovesWhereItIsDrawn)
{
    for (bool skin : {false, true})
    {
        const std::string kind = skin ? "skin" : "shape";
        SCOPED_TRACE(kind);
        MeshScene s({{-8, -3, 0}, {-2, -3, 0}, {-5, 3, 0}}, {0, 1, 2});
        s.object->SetStatus(scene::Object::LOADED);
        fbx::BlendShapeChannel* channel = nullptr;
        fbx::Node* bone = nullptr;
        if (skin)
        {
            bone = s.AddNode("bone", {0, 0, 0});
            fbx::Skin* deformer = fbx::Skin::Create(s.model, "skin");
            s.mesh->AddDeformer(deformer);
            fbx::Cluster* cluster = fbx::Cluster::Create(s.model, "cluster");
            cluster->SetLink(bone);
            deformer->AddCluster(cluster);
            for (int i = 0; i < 3; ++i)
                cluster->AddControlPointIndex(i, 1.0);
        }
        else
            channel = s.AddChannel({{Vector4(10, 0, 0), 100.0}}, 0.0);

        scene::BaseSceneRenderer renderer(&s.editorScene);
        renderer.RestoreDeviceObjects(platform);
        // Pixel column 4 lies at x = -4.4 m, column 12 at 5.6 m; row 8 near y = 0.
        const std::vector<Float4> before = Render(renderer);
        EXPECT_TRUE(Drawn(before, 4, 8));
        EXPECT_FALSE(Drawn(before, 12, 8));
        if (skin)
            bone->SetLclTranslation({10, 0, 0});
        else
            s.SetWeight(channel, 100.0);
        const std::vector<Float4> after = Render(renderer);
        EXPECT_FALSE(Drawn(after, 4, 8));
        EXPECT_TRUE(Drawn(after, 12, 8));
        SavePng(before, "fbxmesh_" + kind + "_rest.png");
        SavePng(after, "fbxmesh_" + kind + "_moved.png");
    }
}
