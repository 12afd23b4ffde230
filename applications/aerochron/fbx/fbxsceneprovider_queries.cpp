// Transforms, poses, materials, textures and lights of imported Objects. Until these queries are built in,
// each gives the result of "nothing there": zero counts, null handles, zero colours and identity matrices.
#include "applications/aerochron/fbx/fbxsceneprovider.h"

namespace orvel::fbx
{
uint32_t FbxSceneProvider::GetTextureFilename(void*, const char*)
{
    return 0;
}

scene::vec3d FbxSceneProvider::GetMaterialProperty(void*, const char*, const char*)
{
    return scene::vec3d{0.0, 0.0, 0.0};
}

scene::mat4d FbxSceneProvider::GetGeometricTransform(scene::Node*)
{
    return scene::mat4d::Identity();
}

int FbxSceneProvider::GetLightCount(scene::Object*)
{
    return 0;
}

int FbxSceneProvider::GetMaterialCount(scene::Node*)
{
    return 0;
}

void* FbxSceneProvider::GetMaterial(scene::Node*, int)
{
    return nullptr;
}

scene::mat4d FbxSceneProvider::GetGlobalTransform(scene::Node*, double, int, const scene::mat4d*)
{
    return scene::mat4d::Identity();
}

scene::mat4d FbxSceneProvider::GetPoseMatrix(scene::Object*, int, int)
{
    return scene::mat4d::Identity();
}

scene::Node* FbxSceneProvider::GetLightNode(scene::Object*, int)
{
    return nullptr;
}

int FbxSceneProvider::GetTextureCount(void*, scene::Object*)
{
    return 0;
}

void FbxSceneProvider::ReadTextureFilenames(void*, scene::Object*) {}

crossplatform::MaterialInitStruct FbxSceneProvider::GetMaterialColours(scene::Node*, int)
{
    return crossplatform::MaterialInitStruct{};
}

bool FbxSceneProvider::CreateLights(crossplatform::Light*, scene::Node*, int)
{
    return false;
}

int FbxSceneProvider::ReadPoses(scene::Object*)
{
    return 0;
}
} // namespace orvel::fbx
