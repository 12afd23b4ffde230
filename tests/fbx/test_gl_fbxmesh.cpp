// Model meshes drawn by the scene renderer through the provider, on the headless device with a 64 x 64 view
// from 10 m above, the sun straight above: deformations move what is drawn. Writes fbxmesh_*.png (the lit
// picture, x / (1 + x) per channel, the background dark grey) into the build folder for people to look at.
#include "gltestfixture.h"
#include "meshscene.h"
#include "platform/crossplatform/camera.h"
#include "platform/scene/basescenerenderer.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using fbx::Vector4;
using orvel::test::MeshScene;

namespace
{
constexpr int kSize = 64;
const Float4 kClear{-1.0f, -1.0f, -1.0f, 0.0f};
// The diffuse colour of the meshes' material.
const float kDiffuse[3] = {0.8f, 0.4f, 0.1f};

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
        // 10 m above the origin looking down, x to the right and y up: 90 degrees show -10 to 10 m.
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
        scene::PhysicalLightRenderData light; // the sun straight above, white
        renderer.Render(Context(), light);
        platform->DeactivateRenderTargets(Context());
        std::vector<Float4> image(kSize * kSize);
        EXPECT_TRUE(colour->CopyToMemory(Context(), image.data(), 0, kSize * kSize));
        return image;
    }

    void SavePng(const std::vector<Float4>& image, const std::string& name)
    {
        std::unique_ptr<Texture> png(platform->CreateTexture("fbxmesh picture"));
        png->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_8_UNORM);
        std::vector<uint8_t> bytes(kSize * kSize * 4, 255);
        for (int i = 0; i < kSize * kSize; ++i)
        {
            const float rgb[3] = {image[i].x, image[i].y, image[i].z};
            for (int k = 0; k < 3; ++k)
                bytes[4 * i + k] = image[i].w == 1.0f ? (uint8_t)std::lround(255.0f * std::clamp(
                                                                                  rgb[k] / (1.0f + rgb[k]), 0.0f, 1.0f))
                                                      : 40;
        }
        png->SetTexels(Context(), bytes.data(), 0, kSize * kSize);
        EXPECT_TRUE(
            platform->SaveTexture(png.get(), (std::string(ORVEL_TEST_OUTPUT_DIR "/") + name).c_str(), true));
    }

    // The pixel that shows the point (x, y) of the ground plane.
    static const Float4& At(const std::vector<Float4>& image, double x, double y)
    {
        const auto pixel = [](double metres)
        { return std::clamp((int)std::floor((metres + 10.0) / 20.0 * kSize), 0, kSize - 1); };
        return image[(size_t)pixel(y) * kSize + (size_t)pixel(x)];
    }
    static bool Drawn(const std::vector<Float4>& image, double x, double y) { return At(image, x, y).w == 1.0f; }

    // Every pixel finite; every drawn one lit as the material facing the sun (the shader turns the face
    // normal towards the viewer): its diffuse colour, more than the black of the environment.
    static void ExpectLitPicture(const std::vector<Float4>& image)
    {
        int drawn = 0;
        for (const Float4& p : image)
        {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w));
            if (p.w != 1.0f)
                continue;
            ++drawn;
            EXPECT_NEAR(p.x, kDiffuse[0], 0.02f);
            EXPECT_NEAR(p.y, kDiffuse[1], 0.02f);
            EXPECT_NEAR(p.z, kDiffuse[2], 0.02f);
        }
        EXPECT_GT(drawn, 0);
    }

    std::unique_ptr<Texture> colour, depth;
};

fbx::Skin* AddSkin(MeshScene& s)
{
    fbx::Skin* skin = fbx::Skin::Create(s.model, "skin");
    s.mesh->AddDeformer(skin);
    return skin;
}

fbx::Cluster* AddCluster(MeshScene& s, fbx::Skin* skin, fbx::Node* link)
{
    fbx::Cluster* cluster = fbx::Cluster::Create(s.model, "cluster");
    cluster->SetLink(link);
    skin->AddCluster(cluster);
    return cluster;
}

// A bar 16 m long (x from -8 to 8) and 2 m wide in eight squares, two triangles each: control points 2 i and
// 2 i + 1 at x = 2 i - 8.
std::unique_ptr<MeshScene> Bar()
{
    std::vector<Vector4> points;
    for (int i = 0; i < 9; ++i)
        for (double y : {-1.0, 1.0})
            points.emplace_back(2.0 * i - 8.0, y, 0.0);
    std::vector<int> corners;
    for (int i = 0; i < 8; ++i)
        for (int c : {0, 2, 3, 0, 3, 1})
            corners.push_back(2 * i + c);
    return std::make_unique<MeshScene>(points, corners);
}
} // namespace

// A triangle left of the centre (x from -8 to -2 m) moves 10 m to the right by a blend shape's weight or by
// the bone its skin is bound to; a bar bends up by 45 degrees at its middle when the bone of its right half
// turns (linear skinning, the middle shared half and half). The renderer deforms the meshes every frame
// through the provider.
TEST_F(FbxMeshGLTest, ADeformedMeshMovesWhereItIsDrawn)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<MeshScene>()> make;
        // Sets up the deformation at rest and returns what moves it.
        std::function<std::function<void()>(MeshScene&)> deform;
        std::vector<std::pair<double, double>> onlyBefore, onlyAfter, both;
    };
    const auto triangle = []
    { return std::make_unique<MeshScene>(std::vector<Vector4>{{-8, -3, 0}, {-2, -3, 0}, {-5, 3, 0}}, std::vector<int>{0, 1, 2}); };
    const Case cases[] = {
        {"shape",
         triangle,
         [](MeshScene& s) -> std::function<void()>
         {
             fbx::BlendShapeChannel* channel = s.AddChannel({{Vector4(10, 0, 0), 100.0}}, 0.0);
             return [&s, channel] { s.SetWeight(channel, 100.0); };
         },
         {{-5, 0}},
         {{5, 0}},
         {}},
        {"skin",
         triangle,
         [](MeshScene& s) -> std::function<void()>
         {
             fbx::Node* bone = s.AddNode("bone", {0, 0, 0});
             fbx::Cluster* cluster = AddCluster(s, AddSkin(s), bone);
             for (int i = 0; i < 3; ++i)
                 cluster->AddControlPointIndex(i, 1.0);
             return [bone] { bone->SetLclTranslation({10, 0, 0}); };
         },
         {{-5, 0}},
         {{5, 0}},
         {}},
        {"bend",
         Bar,
         [](MeshScene& s) -> std::function<void()>
         {
             fbx::Skin* skin = AddSkin(s);
             fbx::Cluster* left = AddCluster(s, skin, s.AddNode("left", {0, 0, 0}));
             fbx::Node* rightBone = s.AddNode("right", {0, 0, 0});
             fbx::Cluster* right = AddCluster(s, skin, rightBone);
             for (int i = 0; i < 18; ++i)
             {
                 const double x = s.mesh->GetControlPointAt(i)[0];
                 if (x <= 0.0)
                     left->AddControlPointIndex(i, x == 0.0 ? 0.5 : 1.0);
                 if (x >= 0.0)
                     right->AddControlPointIndex(i, x == 0.0 ? 0.5 : 1.0);
             }
             return [rightBone] { rightBone->SetLclRotation({0, 0, 45}); };
         },
         {{5, 0}, {7, 0}},
         {{3.5, 3.5}, {4.9, 4.9}},
         {{-6, 0}, {-2, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<MeshScene> scene = c.make();
        MeshScene& s = *scene;
        std::copy(kDiffuse, kDiffuse + 3, s.provider.diffuse);
        s.object->SetStatus(scene::Object::LOADED);
        const std::function<void()> move = c.deform(s);

        scene::BaseSceneRenderer renderer(&s.editorScene);
        renderer.RestoreDeviceObjects(platform);
        const std::vector<Float4> before = Render(renderer);
        move();
        const std::vector<Float4> after = Render(renderer);
        SavePng(before, std::string("fbxmesh_") + c.name + "_rest.png");
        SavePng(after, std::string("fbxmesh_") + c.name + "_moved.png");
        ExpectLitPicture(before);
        ExpectLitPicture(after);
        for (const auto& [x, y] : c.onlyBefore)
        {
            EXPECT_TRUE(Drawn(before, x, y)) << "(" << x << ", " << y << ") at rest";
            EXPECT_FALSE(Drawn(after, x, y)) << "(" << x << ", " << y << ") moved";
        }
        for (const auto& [x, y] : c.onlyAfter)
        {
            EXPECT_FALSE(Drawn(before, x, y)) << "(" << x << ", " << y << ") at rest";
            EXPECT_TRUE(Drawn(after, x, y)) << "(" << x << ", " << y << ") moved";
        }
        for (const auto& [x, y] : c.both)
        {
            EXPECT_TRUE(Drawn(before, x, y)) << "(" << x << ", " << y << ") at rest";
            EXPECT_TRUE(Drawn(after, x, y)) << "(" << x << ", " << y << ") moved";
        }
    }
}
