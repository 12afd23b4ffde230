// The scene renderer and the render meshes it draws, on the headless device with 16 x 16 views: Lambert
// lighting by the sun and the mean of the environment cube, the provider's node trees and meshes, meshes
// made with InitializeMesh and their materials per sub-mesh, the Object's placement, the record against the
// shader. Writes scene_*.png into the build folder for people to look at.
#include "gltestfixture.h"
#include "inertprovider.h"
#include "platform/crossplatform/camera.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/material.h"
#include "platform/scene/scene.h"
#include "recordlayout.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::scene::BaseSceneRenderer;
using orvel::scene::PhysicalLightRenderData;

namespace
{
constexpr int kSize = 16;
constexpr float kPi = 3.14159265358979f;
const Float4 kClear{-1.0f, -1.0f, -1.0f, 0.0f};

// A triangle in the plane z = 0 around the origin, wide enough to cover the middle of the view; `dx` moves it
// along x.
struct Triangle
{
    std::vector<float> positions, normals;
    std::vector<uint32_t> indices{0, 1, 2};
    explicit Triangle(float size = 5.0f, float dx = 0.0f)
    {
        positions = {dx - size, -size, 0.0f, dx + size, -size, 0.0f, dx, size, 0.0f};
        normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    }
};

MaterialInitStruct Diffuse(float r, float g, float b)
{
    MaterialInitStruct m{};
    m.diffuseColour[0] = r;
    m.diffuseColour[1] = g;
    m.diffuseColour[2] = b;
    return m;
}

// A provider with one mesh node under the root of each Object it is asked about: BuildMesh makes a triangle
// (without normals), the node is placed by a translation, and its deformation moves the control points.
class TriangleProvider : public orvel::test::InertProvider
{
public:
    int builds = 0, deforms = 0;
    bool buildFails = false, deformed = false;
    MaterialInitStruct material = Diffuse(1.0f, 0.0f, 0.0f);
    double translation[3] = {0.0, 0.0, 0.0};
    double rotationYDegrees = 0.0;
    // Control points the deformation adds to x.
    double deformShift = 0.0;
    std::vector<double> deformInput;

    Node* CreateNodes(Object* o) override
    {
        Node*& root = roots[o];
        if (!root)
        {
            root = o->CreateNode(nullptr);
            meshNodes.insert(o->CreateNode(root));
        }
        return root;
    }
    int GetChildCount(Node* n) override { return n->GetChildCount(); }
    Node* GetChild(Node* n, int i) override { return n->GetChild(i); }
    int GetNodeAttributeType(Node* n) override { return meshNodes.count(n) ? 4 : 0; }
    bool BuildMesh(RenderPlatform* p, Mesh* mesh, Node*) override
    {
        ++builds;
        if (buildFails)
            return false;
        const Triangle t;
        return mesh->Initialize(p, 3, t.positions.data(), nullptr, nullptr, 1, t.indices.data(), nullptr);
    }
    mat4d GetGlobalTransform(Node*, double, int, const mat4d*) override
    {
        mat4d m = mat4d::Identity();
        const double a = rotationYDegrees * kPi / 180.0;
        m.m[0] = std::cos(a);
        m.m[2] = -std::sin(a);
        m.m[8] = std::sin(a);
        m.m[10] = std::cos(a);
        m.m[12] = translation[0];
        m.m[13] = translation[1];
        m.m[14] = translation[2];
        return m;
    }
    int GetMaterialCount(Node*) override { return 1; }
    MaterialInitStruct GetMaterialColours(Node*, int k) override { return k == 0 ? material : MaterialInitStruct{}; }
    bool HasDeformation(Node*) override { return deformed; }
    int GetVertexCount(Node*) override { return 3; }
    void CopyVertices(Node*, int c, double* v) override
    {
        const Triangle t;
        for (int i = 0; i < 3; ++i)
        {
            for (int k = 0; k < 3; ++k)
                v[i * c + k] = t.positions[(size_t)(i * 3 + k)];
            if (c == 4)
                v[i * c + 3] = 1.0;
        }
    }
    void DeformMesh(Node* n, Mesh* mesh, double, int, const mat4d*, int, double* v) override
    {
        ++deforms;
        deformInput.assign(v, v + 12);
        for (int i = 0; i < 3; ++i)
            v[i * 4] += deformShift;
        UpdateMeshVertices(n, mesh, v);
    }
    void UpdateMeshVertices(Node*, Mesh* mesh, double* v) override
    {
        float p[9];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                p[i * 3 + k] = (float)v[i * 4 + k];
        mesh->UpdateVertexPositions(3, p);
    }

private:
    std::map<Object*, Node*> roots;
    std::set<Node*> meshNodes;
};

class SceneRendererTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        renderer = std::make_unique<BaseSceneRenderer>(&scene);
        renderer->RestoreDeviceObjects(platform);
        colour.reset(platform->CreateTexture("scene colour"));
        colour->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_32_FLOAT, false, true);
        depth.reset(platform->CreateTexture("scene depth"));
        depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, D_32_FLOAT, false, false, true);
        SetView(false);
        // The sun 60 degrees from the z axis.
        light.dirToSun = math::Vector3(std::sin(kPi / 3.0f), 0.0f, std::cos(kPi / 3.0f));
        light.sunColour = math::Vector3(1.0f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        scene::SetProvider(nullptr);
        renderer.reset();
        colour.reset();
        depth.reset();
        GLTest::TearDown();
    }

    // A camera 10 m above the origin looking down, x to the right of the picture.
    void SetView(bool reversed)
    {
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 10.0f));
        camera.LookInDirection(math::Vector3(0.0f, 0.0f, -1.0f), math::Vector3(0.0f, 1.0f, 0.0f));
        ViewStruct& v = Context().viewStruct;
        v.view = camera.MakeViewMatrix();
        v.proj = reversed ? camera.MakeDepthReversedProjectionMatrix(1.0f) : camera.MakeProjectionMatrix(1.0f);
        v.Init();
    }

    std::vector<Float4> Render()
    {
        const bool reversed = Context().viewStruct.depthReversed;
        platform->ClearTexture(Context(), colour.get(), kClear);
        platform->ClearTexture(Context(), depth.get(), Float4{reversed ? 0.0f : 1.0f, 0, 0, 0});
        Texture* targets[] = {colour.get()};
        platform->ActivateRenderTargets(Context(), 1, targets, depth.get());
        renderer->Render(Context(), light);
        platform->DeactivateRenderTargets(Context());
        std::vector<Float4> image(kSize * kSize);
        EXPECT_TRUE(colour->CopyToMemory(Context(), image.data(), 0, kSize * kSize));
        return image;
    }
    static Float4 At(const std::vector<Float4>& image, int x, int y) { return image[(size_t)y * kSize + x]; }
    static Float4 Centre(const std::vector<Float4>& image) { return At(image, kSize / 2, kSize / 2); }

    // An Object with one Node whose mesh is made through InitializeMesh from `t`, with material `m` at 0.
    scene::Node* AddMeshObject(const Triangle& t, const MaterialInitStruct& m, uint32_t materialId = 1)
    {
        scene::Object* o = scene.AddObject();
        scene::Node* n = o->CreateNode(nullptr);
        n->SetNodeAttributeType(4);
        Mesh* mesh = renderer->InitializeMesh(n, true);
        EXPECT_TRUE(mesh->Initialize(platform, 3, t.positions.data(), t.normals.data(), nullptr, 1, t.indices.data(),
                                     nullptr));
        o->SetMaterial(n, 0, renderer->GetOrCreateMaterial(materialId, m));
        return n;
    }

    // The image as a PNG in the build folder (x / (1 + x) per channel).
    void SavePng(const std::vector<Float4>& image, const char* name)
    {
        std::unique_ptr<Texture> png(platform->CreateTexture("scene picture"));
        png->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_8_UNORM);
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        for (int i = 0; i < kSize * kSize; ++i)
        {
            const float rgb[3] = {image[i].x, image[i].y, image[i].z};
            for (int k = 0; k < 3; ++k)
                bytes[4 * i + k] = (uint8_t)std::lround(255.0f * std::clamp(rgb[k] / (1.0f + rgb[k]), 0.0f, 1.0f));
            bytes[4 * i + 3] = 255;
        }
        png->SetTexels(Context(), bytes.data(), 0, kSize * kSize);
        EXPECT_TRUE(platform->SaveTexture(png.get(), (std::string(ORVEL_TEST_OUTPUT_DIR "/") + name).c_str(), true));
    }

    scene::Scene scene;
    std::unique_ptr<BaseSceneRenderer> renderer;
    std::unique_ptr<Texture> colour, depth;
    PhysicalLightRenderData light;
};
} // namespace

TEST_F(SceneRendererTest, ConstantRecordMatchesTheShader)
{
    std::ifstream file(ORVEL_SOURCE_ROOT "/shaders/scene/scene_constants.glsl");
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    source.replace(source.find("#pragma once"), 12, "");
    using scene::SceneConstants;
    auto layout = orvel::test::GetBlockLayout(source, "SceneConstants");
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(SceneConstants),
                                           {{"worldViewProj", offsetof(SceneConstants, worldViewProj)},
                                            {"world", offsetof(SceneConstants, world)},
                                            {"diffuse", offsetof(SceneConstants, diffuse)},
                                            {"dirToSun", offsetof(SceneConstants, dirToSun)},
                                            {"sunColour", offsetof(SceneConstants, sunColour)},
                                            {"cameraPosition", offsetof(SceneConstants, cameraPosition)},
                                            {"environmentMip", offsetof(SceneConstants, environmentMip)},
                                            {"environmentSize", offsetof(SceneConstants, environmentSize)}}));
}

// A red triangle facing a white sun 60 degrees off its normal, black environment: half the sun's light in red,
// whether it comes from the provider (no normals: face normals) or from InitializeMesh (normals given), in
// either depth direction.
TEST_F(SceneRendererTest, ATriangleFacingASunAtSixtyDegreesGetsHalfItsLight)
{
    for (bool fromProvider : {true, false})
        for (bool reversed : {false, true})
        {
            SCOPED_TRACE(std::string(fromProvider ? "provider" : "InitializeMesh") + (reversed ? ", reversed" : ""));
            scene::Scene fresh;
            renderer = std::make_unique<BaseSceneRenderer>(&fresh);
            renderer->RestoreDeviceObjects(platform);
            TriangleProvider provider;
            scene::SetProvider(&provider);
            if (fromProvider)
                fresh.AddObject()->SetStatus(scene::Object::LOADED);
            else
            {
                scene::Object* o = fresh.AddObject();
                scene::Node* n = o->CreateNode(nullptr);
                const Triangle t;
                renderer->InitializeMesh(n, true)->Initialize(platform, 3, t.positions.data(), t.normals.data(),
                                                              nullptr, 1, t.indices.data(), nullptr);
                o->SetMaterial(n, 0, renderer->GetOrCreateMaterial(1, Diffuse(1.0f, 0.0f, 0.0f)));
            }
            SetView(reversed);
            const std::vector<Float4> image = Render();
            const Float4 c = Centre(image);
            EXPECT_NEAR(c.x, 0.5f, 1e-3f);
            EXPECT_NEAR(c.y, 0.0f, 1e-3f);
            EXPECT_NEAR(c.z, 0.0f, 1e-3f);
            EXPECT_EQ(c.w, 1.0f);
            EXPECT_EQ(At(image, 0, 0).w, kClear.w) << "outside the triangle the target keeps its clear";
            if (fromProvider && !reversed)
                SavePng(image, "scene_triangle.png");
            scene::SetProvider(nullptr);
            renderer.reset();
        }
}

TEST_F(SceneRendererTest, OnlyLoadedObjectsAreDrawnFromTheProvider)
{
    TriangleProvider provider;
    scene::SetProvider(&provider);
    scene::Object* o = scene.AddObject();
    for (auto status : {scene::Object::NOT_LOADED, scene::Object::LOADING})
    {
        o->SetStatus(status);
        EXPECT_EQ(Centre(Render()).w, kClear.w) << "status " << (int)status;
    }
    EXPECT_EQ(provider.builds, 0);
    o->SetStatus(scene::Object::LOADED);
    EXPECT_NEAR(Centre(Render()).x, 0.5f, 1e-3f);
    Render();
    EXPECT_EQ(provider.builds, 1) << "a mesh is built once";
    ASSERT_NE(renderer->GetMesh(o->GetRootNode()->GetChild(0)), nullptr);
    EXPECT_EQ(renderer->GetMesh(o->GetRootNode()), nullptr);
}

TEST_F(SceneRendererTest, AFailedBuildIsNotTriedAgainAndDrawsNothing)
{
    TriangleProvider provider;
    provider.buildFails = true;
    scene::SetProvider(&provider);
    scene.AddObject()->SetStatus(scene::Object::LOADED);
    EXPECT_EQ(Centre(Render()).w, kClear.w);
    Render();
    EXPECT_EQ(provider.builds, 1);
}

// The provider's global transform, then the Object's placement, place the mesh; a deformation runs every
// frame on a fresh copy of the control points and moves the drawn triangle.
TEST_F(SceneRendererTest, ProviderMeshesFollowTheirTransformsPlacementAndDeformation)
{
    TriangleProvider provider;
    scene::SetProvider(&provider);
    scene::Object* o = scene.AddObject();
    o->SetStatus(scene::Object::LOADED);
    const auto lit = [](const Float4& c) { return c.w == 1.0f; };
    std::vector<Float4> image = Render();
    ASSERT_TRUE(lit(Centre(image)));

    provider.translation[0] = 30.0; // far out of view
    EXPECT_FALSE(lit(Centre(Render())));
    const double back[16] = {1, 0, 0, -30, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    o->SetGlobalTransform(back); // the placement brings it back
    EXPECT_TRUE(lit(Centre(Render())));

    provider.deformed = true;
    provider.deformShift = 30.0;
    EXPECT_FALSE(lit(Centre(Render())));
    provider.deformShift = 0.0;
    EXPECT_TRUE(lit(Centre(Render())));
    EXPECT_EQ(provider.deforms, 2);
    EXPECT_EQ(provider.deformInput[0], -5.0) << "each frame starts from the control points";
    EXPECT_EQ(provider.deformInput[3], 1.0);

    // Turned 60 degrees about y under a sun straight above, the triangle (which has no normals) is lit by
    // the face normal the transform gives it.
    provider.deformed = false;
    provider.rotationYDegrees = 60.0;
    light.dirToSun = math::Vector3(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(Centre(Render()).x, 0.5f, 1e-3f);
}

// The mean of the environment cube lights every direction alike: solid-angle weights make it the average of
// the faces for a cube whose faces are uniform.
TEST_F(SceneRendererTest, TheEnvironmentMeanLightsTheSurface)
{
    AddMeshObject(Triangle(), Diffuse(1.0f, 0.5f, 0.25f));
    light.sunColour = math::Vector3(0.0f, 0.0f, 0.0f);
    std::unique_ptr<Texture> cube(platform->CreateTexture("environment"));
    const int n = 8;
    ASSERT_TRUE(cube->EnsureTextureArraySizeAndFormat(platform, n, n, 1, 1, RGBA_32_FLOAT, false, false, true));
    const Float4 faces[6] = {{0.6f, 0.0f, 0.0f, 1}, {0.0f, 0.0f, 0.0f, 1}, {0.0f, 1.2f, 0.0f, 1},
                             {0.0f, 0.0f, 0.0f, 1}, {0.0f, 0.0f, 2.4f, 1}, {0.0f, 0.0f, 0.0f, 1}};
    std::vector<Float4> texels;
    for (const Float4& f : faces)
        texels.insert(texels.end(), (size_t)n * n, f);
    cube->SetTexels(Context(), texels.data(), 0, 6 * n * n);
    light.diffuseCubemap = cube.get();
    const Float4 c = Centre(Render());
    EXPECT_NEAR(c.x, 1.0f * 0.6f / 6.0f, 1e-4f);
    EXPECT_NEAR(c.y, 0.5f * 1.2f / 6.0f, 1e-4f);
    EXPECT_NEAR(c.z, 0.25f * 2.4f / 6.0f, 1e-4f);

    // Only the four middle texels of one face lit: they stand for their solid angle (about 1.9 % of the
    // sphere), not for their share of the texels (4 of 384).
    std::fill(texels.begin(), texels.end(), Float4{0, 0, 0, 1});
    for (int y : {3, 4})
        for (int x : {3, 4})
            texels[(size_t)(4 * n * n + y * n + x)] = Float4{1, 1, 1, 1};
    cube->SetTexels(Context(), texels.data(), 0, 6 * n * n);
    const double h = 0.25; // the half width of the lit square in face coordinates (-1 to 1)
    const double share = 4.0 * std::atan(h * h / std::sqrt(2.0 * h * h + 1.0)) / (4.0 * kPi);
    EXPECT_NEAR(Centre(Render()).x, share, 1e-5);

    // No cube, or a texture that is not a cube: black.
    std::unique_ptr<Texture> flat(platform->CreateTexture("flat"));
    flat->EnsureTexture2DSizeAndFormat(platform, n, n, RGBA_32_FLOAT);
    for (Texture* t : {(Texture*)nullptr, flat.get()})
    {
        light.diffuseCubemap = t;
        EXPECT_NEAR(Centre(Render()).x, 0.0f, 1e-6f);
    }
}

// Sub-mesh k of a mesh made with InitializeMesh takes the Node's material k: two triangles side by side in
// red and green; a sub-mesh without a material of its own takes material 0.
TEST_F(SceneRendererTest, SubMeshesTakeTheNodesMaterialOfTheirIndex)
{
    scene::Object* o = scene.AddObject();
    scene::Node* n = o->CreateNode(nullptr);
    const Triangle left(3.0f, -4.0f), right(3.0f, 4.0f);
    std::vector<float> positions = left.positions;
    positions.insert(positions.end(), right.positions.begin(), right.positions.end());
    const std::vector<uint32_t> indices{0, 1, 2, 3, 4, 5};
    Mesh* mesh = renderer->InitializeMesh(n, false);
    ASSERT_TRUE(mesh->Initialize(platform, 6, positions.data(), nullptr, nullptr, 2, indices.data(), nullptr));
    *mesh->EnsureSubMesh(0) = Mesh::SubMesh{0, 1, 0, 0};
    *mesh->EnsureSubMesh(1) = Mesh::SubMesh{3, 1, 0, 0};
    light.dirToSun = math::Vector3(0.0f, 0.0f, 1.0f);
    o->SetMaterial(n, 0, renderer->GetOrCreateMaterial(1, Diffuse(1.0f, 0.0f, 0.0f)));
    o->SetMaterial(n, 1, renderer->GetOrCreateMaterial(2, Diffuse(0.0f, 1.0f, 0.0f)));
    std::vector<Float4> image = Render();
    SavePng(image, "scene_submeshes.png");
    const Float4 l = At(image, 5, 8), r = At(image, 10, 8);
    EXPECT_NEAR(l.x, 1.0f, 1e-3f);
    EXPECT_NEAR(l.y, 0.0f, 1e-3f);
    EXPECT_NEAR(r.x, 0.0f, 1e-3f);
    EXPECT_NEAR(r.y, 1.0f, 1e-3f);

    o->SetMaterial(n, 1, nullptr);
    EXPECT_NEAR(At(Render(), 10, 8).x, 1.0f, 1e-3f);
    EXPECT_EQ(renderer->InitializeMesh(n, false), mesh) << "the mesh is kept unless recreated";
    EXPECT_EQ(mesh->GetSubMesh(1)->indexOffset, 3u) << "sub-mesh records are kept";
    EXPECT_NE(renderer->InitializeMesh(n, true)->GetVertexCount(), 6) << "recreate gives a new, empty mesh";
}

TEST_F(SceneRendererTest, MaterialsAreMadeOncePerId)
{
    scene::Material* a = renderer->GetOrCreateMaterial(3, Diffuse(1, 0, 0), {"wood.png"});
    scene::Material* b = renderer->GetOrCreateMaterial(3, Diffuse(0, 1, 0));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->GetDescription().diffuseColour[0], 1.0f);
    EXPECT_EQ(b->GetTextureNames().size(), 1u);
    EXPECT_NE(renderer->GetOrCreateMaterial(4, Diffuse(0, 1, 0)), a);
    EXPECT_EQ(renderer->InitializeMesh(nullptr, true), nullptr);
    EXPECT_EQ(renderer->GetMesh(nullptr), nullptr);
}

// Render meshes keep their own copy of what Initialize receives: the caller's arrays may go at once; what is
// copied back is what went in; the byte stride is four bytes per float of a vertex; new positions move the
// drawn triangle.
TEST_F(SceneRendererTest, MeshesCopyTheirDataAndMoveWithNewPositions)
{
    scene::Object* o = scene.AddObject();
    scene::Node* n = o->CreateNode(nullptr);
    Mesh* mesh = renderer->InitializeMesh(n, true);
    o->SetMaterial(n, 0, renderer->GetOrCreateMaterial(1, Diffuse(1.0f, 1.0f, 1.0f)));
    light.dirToSun = math::Vector3(0.0f, 0.0f, 1.0f);
    {
        auto t = std::make_unique<Triangle>(3.0f, -4.0f);
        const std::vector<float> uvs{0, 0, 1, 0, 0.5f, 1};
        auto positions = std::make_unique<float[]>(9), normals = std::make_unique<float[]>(9);
        auto texCoords = std::make_unique<float[]>(6);
        auto indices = std::make_unique<uint32_t[]>(3);
        std::copy(t->positions.begin(), t->positions.end(), positions.get());
        std::copy(t->normals.begin(), t->normals.end(), normals.get());
        std::copy(uvs.begin(), uvs.end(), texCoords.get());
        std::copy(t->indices.begin(), t->indices.end(), indices.get());
        ASSERT_TRUE(mesh->Initialize(platform, 3, positions.get(), normals.get(), texCoords.get(), 1, indices.get(),
                                     nullptr));
        std::fill_n(positions.get(), 9, 1e6f); // spoiled and freed before the draw
        positions.reset();
        indices.reset();

        const int floatsPerVertex = Mesh::VERTEX_STRIDE + Mesh::NORMAL_STRIDE + Mesh::UV_STRIDE;
        EXPECT_EQ(mesh->GetVertexStride(), 4 * floatsPerVertex);
        EXPECT_EQ(mesh->GetVertexCount(), 3);
        EXPECT_EQ(mesh->GetIndexCount(), 3);
        EXPECT_TRUE(mesh->hasNormals);
        EXPECT_TRUE(mesh->hasUVs);
        std::vector<float> vertices((size_t)mesh->GetVertexCount() * mesh->GetVertexStride() / 4);
        std::vector<uint32_t> back(3);
        ASSERT_TRUE(mesh->GetVertices(vertices.data(), back.data()));
        for (int v = 0; v < 3; ++v)
        {
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(vertices[(size_t)(v * floatsPerVertex + k)], t->positions[(size_t)(v * 3 + k)]);
                EXPECT_EQ(vertices[(size_t)(v * floatsPerVertex + 3 + k)], t->normals[(size_t)(v * 3 + k)]);
            }
            EXPECT_EQ(vertices[(size_t)(v * floatsPerVertex + 6)], uvs[(size_t)(v * 2)]);
            EXPECT_EQ(vertices[(size_t)(v * floatsPerVertex + 7)], uvs[(size_t)(v * 2 + 1)]);
        }
        EXPECT_EQ(back, t->indices);
    }
    std::vector<Float4> image = Render();
    EXPECT_NEAR(At(image, 5, 8).x, 1.0f, 1e-3f);
    EXPECT_EQ(At(image, 10, 8).w, kClear.w);

    const Triangle moved(3.0f, 4.0f);
    ASSERT_TRUE(mesh->UpdateVertexPositions(3, moved.positions.data()));
    image = Render();
    EXPECT_EQ(At(image, 5, 8).w, kClear.w);
    EXPECT_NEAR(At(image, 10, 8).x, 1.0f, 1e-3f);
}

// Invalidating frees the GPU side and draws nothing; restoring draws the same meshes again from their data.
TEST_F(SceneRendererTest, DeviceObjectsComeBackAfterInvalidation)
{
    AddMeshObject(Triangle(), Diffuse(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(Centre(Render()).x, 0.5f, 1e-3f);
    renderer->InvalidateDeviceObjects();
    renderer->InvalidateDeviceObjects();
    EXPECT_EQ(renderer->GetRenderPlatform(), nullptr);
    EXPECT_EQ(Centre(Render()).w, kClear.w);
    renderer->RestoreDeviceObjects(platform);
    renderer->RecompileShaders();
    EXPECT_NEAR(Centre(Render()).x, 0.5f, 1e-3f);
}

// A sphere under a low sun in a dim blue environment: the picture for people to look at, with its
// properties checked: finite, brighter towards the sun, lit by the environment on the night side, and the
// target untouched around it.
TEST_F(SceneRendererTest, ASphereIsBrighterTowardsTheSun)
{
    scene::Object* o = scene.AddObject();
    scene::Node* n = o->CreateNode(nullptr);
    ASSERT_TRUE(renderer->InitializeMesh(n, true)->Initialize(platform, Mesh::SPHERE_MESH));
    o->SetMaterial(n, 0, renderer->GetOrCreateMaterial(1, Diffuse(0.8f, 0.8f, 0.8f)));
    const double scale[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    o->SetGlobalTransform(scale);
    std::unique_ptr<Texture> cube(platform->CreateTexture("environment"));
    ASSERT_TRUE(cube->EnsureTextureArraySizeAndFormat(platform, 4, 4, 1, 1, RGBA_32_FLOAT, false, false, true));
    std::vector<Float4> sky(6 * 16, Float4{0.02f, 0.04f, 0.1f, 1.0f});
    cube->SetTexels(Context(), sky.data(), 0, (int)sky.size());
    light.diffuseCubemap = cube.get();
    light.dirToSun = math::Vector3(1.0f, 0.0f, 0.0f); // from the right of the picture
    light.sunColour = math::Vector3(3.0f, 2.8f, 2.5f);
    const std::vector<Float4> image = Render();
    SavePng(image, "scene_sphere.png");
    for (const Float4& c : image)
        ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    const Float4 sunSide = At(image, 10, 8), farSide = At(image, 5, 8);
    EXPECT_GT(sunSide.x, 4.0f * farSide.x);
    EXPECT_NEAR(farSide.z, 0.8f * 0.1f, 1e-3f) << "the night side has the environment only";
    EXPECT_EQ(At(image, 0, 0).w, kClear.w);
    EXPECT_EQ(At(image, 15, 15).w, kClear.w);
}
