#pragma once
// The export of the volumetric cloud layer as a scene object: one box per filled voxel of the cloud volume,
// added to the scene of a scene renderer and saved to a file by a scene provider.
//
//   ExportCloudLayer(sceneRenderer, orvel::scene::GetProvider(), weather, platform, "clouds.fbx");
//
// The layer is read from the weather renderer's cloud renderer (ExportCloudVolume) and placed by its cloud
// keyframer: the grid's voxel (x, y, z) is a box centred at origin + (x h, y h, z v) of half sizes (h / 2,
// h / 2, v / 2), where origin = wind offset + (-500 w, -500 w, 1000 b) metres, h = 1000 w / gx and
// v = 1000 H / gz for the keyframe's cloud width w, height H and base b (km). A voxel is filled when the third
// byte of its texel (bits 16 to 23 of its 32-bit value, the density) is not zero. Boxes follow the voxels with
// x outermost, then y, then z; each has 8 vertices (the corners in the order (-1,-1,-1), (-1,-1,1), (-1,1,-1),
// (-1,1,1), (1,-1,-1), ... with the corner's offset from the centre as normal and texture coordinate (0, 0))
// and 12 triangles. The mesh has one sub-mesh and material 1 of the scene renderer (white diffuse); the
// object stays in the scene.
//
// Nothing is added or saved, with a warning, when the scene renderer (or its scene), the provider, the weather
// renderer, its environment, cloud keyframer or cloud renderer, or the platform is missing, when the layer
// has more filled voxels than a mesh's 32-bit index count holds (kMaxCloudLayerBoxes), or when the mesh cannot
// be built. An empty layer adds an empty mesh and is saved.
#include <cstddef>
#include <cstdint>

namespace orvel::crossplatform
{
class RenderPlatform;
}
namespace orvel::scene
{
class BaseSceneRenderer;
class Provider;
} // namespace orvel::scene

namespace orvel::clouds
{
class BaseWeatherRenderer;

void ExportCloudLayer(orvel::scene::BaseSceneRenderer* sceneRenderer, orvel::scene::Provider* provider,
                      BaseWeatherRenderer* weather, orvel::crossplatform::RenderPlatform* platform,
                      const char* fileName);

// The most boxes a layer export makes: at 36 indices a box, the index count stays within a signed 32-bit int.
constexpr uint64_t kMaxCloudLayerBoxes = 59652323;
// Whether a layer of that many filled voxels can be exported.
constexpr bool CloudLayerBoxesFit(uint64_t filledVoxels)
{
    return filledVoxels <= kMaxCloudLayerBoxes;
}
// The bytes that BaseCloudRenderer::ExportCloudVolume writes for a grid: one 4-byte texel per voxel (0 for a
// grid with a size below 1).
size_t CloudVolumeExportSize(int gx, int gy, int gz);
} // namespace orvel::clouds
