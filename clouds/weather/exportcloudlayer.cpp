// The cloud layer export (exportcloudlayer.h).
#include "clouds/weather/exportcloudlayer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/materialinitstruct.h"
#include "platform/crossplatform/mesh.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/provider.h"
#include "platform/scene/scene.h"

#include <vector>

namespace orvel::clouds
{
namespace
{
// One box as data shared by the boxes of the export: corners hold only signs, to be scaled by half
// sizes, and triangles hold corner numbers 0 to 7, to be shifted to each box's own vertices.
struct BoxTable
{
    float corners[8][3];
    uint32_t triangles[36];
};

// The corners of a box about its centre and its twelve triangles, as corner indices.
const BoxTable& Box()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const BoxTable table = [] {
        BoxTable t{};
        for (int c = 0; c < 8; ++c)
        {
            // Bits 4, 2 and 1 of the corner number pick the sign on x, y and z: corner 5 is (1,
            // -1, 1). The triangle list relies on this numbering, so the two must change together.
            t.corners[c][0] = (c & 4) ? 1.0f : -1.0f;
            t.corners[c][1] = (c & 2) ? 1.0f : -1.0f;
            t.corners[c][2] = (c & 1) ? 1.0f : -1.0f;
        }
        const uint32_t triangles[36] = {6, 0, 2, 0, 6, 4, 7, 3, 1, 1, 5, 7, 5, 1, 0, 0, 4, 5,
                                        7, 2, 3, 2, 7, 6, 3, 0, 1, 0, 3, 2, 7, 5, 4, 4, 6, 7};
        for (int i = 0; i < 36; ++i)
            t.triangles[i] = triangles[i];
        return t;
    }();
    return table;
}

// The density byte of a voxel's texel.
constexpr uint32_t kFilledBits = 0x00FF0000u;
} // namespace

size_t CloudVolumeExportSize(int gx, int gy, int gz)
{
    if (gx < 1 || gy < 1 || gz < 1)
        return 0;
    // Widening each factor first keeps the product out of int arithmetic. A 256 x 256 x 32 grid
    // gives 8388608 bytes.
    return size_t(gx) * size_t(gy) * size_t(gz) * 4u;
}

// Works in two passes over the voxels, one to count the filled ones and one to write a box for
// each, so the arrays are sized once. The scene object is added only after the checks on inputs
// and count, so a refusal there leaves the scene unchanged.
void ExportCloudLayer(scene::BaseSceneRenderer* sceneRenderer, scene::Provider* provider, BaseWeatherRenderer* weather,
                      crossplatform::RenderPlatform* platform, const char* fileName)
{
    const char* missing = nullptr;
    // Each lookup tolerates a null before it, so the chain below can test in dependency order and
    // name the first thing absent: a null weather is reported as such, not as a missing
    // environment.
    Environment* environment = weather ? weather->GetEnvironment() : nullptr;
    CloudKeyframer* keyframer = environment ? environment->cloudKeyframer : nullptr;
    BaseCloudRenderer* cloudRenderer = weather ? weather->GetBaseCloudRenderer() : nullptr;
    if (!sceneRenderer || !sceneRenderer->GetScene())
        missing = "a scene renderer with a scene";
    else if (!provider)
        missing = "a scene provider";
    else if (!weather)
        missing = "a weather renderer";
    else if (!environment)
        missing = "an environment";
    else if (!keyframer)
        missing = "a cloud keyframer";
    else if (!cloudRenderer)
        missing = "a cloud renderer";
    else if (!platform)
        missing = "a render platform";
    if (missing)
    {
        ORVEL_WARN("ExportCloudLayer: no cloud layer exported without " << missing);
        return;
    }

    // 2, 3: the grid and the placement.
    int gx = 0, gy = 0, gz = 0;
    keyframer->GetCloudGridInterface()->GetGrid(gx, gy, gz);
    const CloudKeyframe& k = keyframer->GetInterpolatedKeyframe();
    const math::Vector3 wind = keyframer->GetWindOffset();
    // Half the width is taken off x and y, while z starts at the cloud base. With no wind and a
    // cloudWidth of 60, x starts at -30000; 128 cells across then make h 468.75.
    const float origin[3] = {wind.x - 500.0f * k.cloudWidth, wind.y - 500.0f * k.cloudWidth,
                             wind.z + 1000.0f * k.cloudBase};
    const float h = gx > 0 ? 1000.0f * k.cloudWidth / float(gx) : 0.0f;
    const float v = gz > 0 ? 1000.0f * k.cloudHeight / float(gz) : 0.0f;

    // 4: the volume, one 32-bit value a voxel.
    const size_t bytes = CloudVolumeExportSize(gx, gy, gz);
    // One uint32_t a voxel matches the four bytes a voxel of the size function. An empty grid
    // gives an empty vector, and the export call is skipped.
    std::vector<uint32_t> voxels(bytes / 4u, 0u);
    if (bytes > 0)
        cloudRenderer->ExportCloudVolume(reinterpret_cast<unsigned char*>(voxels.data()));
    auto filled = [&](int x, int y, int z) {
        // x runs fastest, then y, then z: with gx 4 and gy 3, voxel (1, 2, 1) is element (1 * 3 +
        // 2) * 4 + 1 = 21.
        return (voxels[(size_t(z) * size_t(gy) + size_t(y)) * size_t(gx) + size_t(x)] & kFilledBits) != 0;
    };

    // 5: the count, refused above what 32-bit index counts hold.
    uint64_t count = 0;
    // The limit is tested once per x slice, so count can overshoot it by part of a slice, but a
    // count within the limit always comes from a full scan.
    for (int x = 0; x < gx && count <= kMaxCloudLayerBoxes; ++x)
        for (int y = 0; y < gy; ++y)
            for (int z = 0; z < gz; ++z)
                count += filled(x, y, z) ? 1u : 0u;
    if (!CloudLayerBoxesFit(count))
    {
        ORVEL_WARN("ExportCloudLayer: the cloud layer has more than " << kMaxCloudLayerBoxes
                                                                      << " filled voxels, more boxes than a mesh holds; "
                                                                         "nothing exported");
        return;
    }

    // 6, 7: the boxes.
    const BoxTable& box = Box();
    const size_t vertexCount = 8u * size_t(count);
    // Boxes share no vertices: two boxes take 16 vertices, 48 position floats and 72 indices. The
    // uvs stay zero.
    std::vector<float> positions(3u * vertexCount), normals(3u * vertexCount), uvs(2u * vertexCount, 0.0f);
    std::vector<uint32_t> indices(36u * size_t(count));
    size_t made = 0;
    // Uses the same test as the counting pass, so made ends equal to count and the arrays are
    // filled exactly. The made < count conditions stop the scan after the last filled voxel.
    for (int x = 0; x < gx && made < count; ++x)
        for (int y = 0; y < gy && made < count; ++y)
            for (int z = 0; z < gz && made < count; ++z)
            {
                if (!filled(x, y, z))
                    continue;
                const float centre[3] = {origin[0] + float(x) * h, origin[1] + float(y) * h, origin[2] + float(z) * v};
                const float half[3] = {h / 2.0f, h / 2.0f, v / 2.0f};
                // The third box has made = 2, so its vertices start at 16, its indices at 72, and
                // its first index is 16 + 6 = 22.
                const uint32_t first = uint32_t(8u * made);
                for (int i = 0; i < 36; ++i)
                    indices[36u * made + size_t(i)] = first + box.triangles[i];
                for (int c = 0; c < 8; ++c)
                    for (int a = 0; a < 3; ++a)
                    {
                        // Serves as both normal and displacement, so a normal points from the
                        // centre through its corner with the offset's length, not unit length.
                        // With h 400 and v 200, corner 5 gets (200, -200, 100).
                        const float offset = box.corners[c][a] * half[a];
                        normals[3u * (first + size_t(c)) + size_t(a)] = offset;
                        positions[3u * (first + size_t(c)) + size_t(a)] = centre[a] + offset;
                    }
                ++made;
            }

    // 1: the object, its root node and the node's mesh.
    scene::Object* object = sceneRenderer->GetScene()->AddObject();
    scene::Node* node = object->CreateNode(nullptr);
    node->SetNodeAttributeType(4);
    sceneRenderer->InitializeMesh(node, true);
    crossplatform::Mesh* mesh = sceneRenderer->GetMesh(node);

    // 8, 9.
    if (!mesh || !mesh->Initialize(platform, int(vertexCount), positions.data(), normals.data(), uvs.data(),
                                   int(12u * count), indices.data(), nullptr))
    {
        ORVEL_WARN("ExportCloudLayer: the mesh of " << count << " boxes could not be built; nothing saved");
        return;
    }
    // When the mesh has no sub-mesh after initialisation, one is made to span the whole index
    // array, 12 triangles a box.
    if (mesh->GetSubMeshCount() == 0)
    {
        crossplatform::Mesh::SubMesh* sub = mesh->EnsureSubMesh(0);
        sub->indexOffset = 0;
        sub->triangleCount = uint32_t(12u * count);
    }

    // 10: material 1, white diffuse.
    crossplatform::MaterialInitStruct description{};
    description.diffuseColour[0] = description.diffuseColour[1] = description.diffuseColour[2] = 1.0f;
    object->SetMaterial(node, 0, sceneRenderer->GetOrCreateMaterial(1, description, {}));

    // 11.
    provider->Save(sceneRenderer, object, fileName);
}
} // namespace orvel::clouds
