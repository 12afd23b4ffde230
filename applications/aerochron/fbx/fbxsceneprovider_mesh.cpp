// Render meshes of imported Objects and their deformation. Until these are built in, no mesh is built or
// deformed: counts are 0, nothing is copied and BuildMesh reports that there is nothing to build.
#include "applications/aerochron/fbx/fbxsceneprovider.h"

namespace orvel::fbx
{
int FbxSceneProvider::GetVertexCount(scene::Node*)
{
    return 0;
}

const double* FbxSceneProvider::GetControlPoints(scene::Node*)
{
    return nullptr;
}

void FbxSceneProvider::CopyVertices(scene::Node*, int, double*) {}

void FbxSceneProvider::DeformMesh(scene::Node*, crossplatform::Mesh*, double, int, const scene::mat4d*, int, double*)
{
}

bool FbxSceneProvider::HasDeformation(scene::Node*)
{
    return false;
}

bool FbxSceneProvider::BuildMesh(crossplatform::RenderPlatform*, crossplatform::Mesh*, scene::Node*)
{
    return false;
}

void FbxSceneProvider::UpdateMeshVertices(scene::Node*, crossplatform::Mesh*, double*) {}
} // namespace orvel::fbx
