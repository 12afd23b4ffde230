// A cloud layer exported through the scene provider and read back: the one-voxel layer of the cloud layer
// tests (tests/clouds/weather/cloudlayerexport.h, on the recording platform) becomes a file that assimp and our
// importer read as the box's twelve triangles under "realroot".
#include <gtest/gtest.h>

#include "readback.h"
#include "recording/recordingplatform.h"
#include "tests/clouds/weather/cloudlayerexport.h"

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "clouds/weather/exportcloudlayer.h"
#include "platform/crossplatform/mesh.h"

#include <filesystem>

using namespace orvel;
namespace fs = std::filesystem;

TEST(CloudLayerExport, TheOneVoxelLayerReadsBackAsOneBox)
{
    const fs::path dir = fs::temp_directory_path() / "orvel_cloudlayerexport";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "clouds.fbx").string();

    std::vector<test::Triangle> triangles;
    {
        test::RecordingPlatform platform;
        test::CloudLayer layer(&platform);
        layer.Fill({{test::CloudLayer::Index(2, 1, 1), 0x00010000u}});
        fbx::FbxSceneProvider provider;
        scene::Scene editorScene;
        scene::BaseSceneRenderer sceneRenderer(&editorScene);
        testing::internal::CaptureStdout();
        clouds::ExportCloudLayer(&sceneRenderer, scene::GetProvider(), &layer.weather, &platform, path.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "FBX file format version 7.5.0\n\n");
        ASSERT_EQ(editorScene.GetObjectCount(), 1);
        const crossplatform::Mesh* mesh = sceneRenderer.GetMesh(editorScene.GetObject(0)->GetRootNode());
        ASSERT_NE(mesh, nullptr);
        std::vector<float> vertices(size_t(mesh->GetVertexCount()) * 8);
        std::vector<uint32_t> indices(size_t(mesh->GetIndexCount()));
        mesh->GetVertices(vertices.data(), indices.data());
        triangles = test::TrianglesOf(vertices, indices);
    }
    ASSERT_EQ(triangles.size(), 12u);
    // The first triangle is corners 6, 0, 2 of the box about (-5990, -6980, 2500).
    EXPECT_EQ(triangles[0][0], (std::array<float, 3>{-5490.0f, -6480.0f, 2250.0f}));
    EXPECT_EQ(triangles[0][1], (std::array<float, 3>{-6490.0f, -7480.0f, 2250.0f}));
    test::ExpectAssimpReadsBack(path, triangles);
    test::ExpectImporterReadsBack(path, triangles);
    fs::remove_all(dir);
}
