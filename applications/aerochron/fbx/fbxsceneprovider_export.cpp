// Writing Objects as FBX files. Until the writer is built in, Save writes nothing.
#include "applications/aerochron/fbx/fbxsceneprovider.h"

namespace orvel::fbx
{
void FbxSceneProvider::Save(scene::BaseSceneRenderer*, scene::Object*, const char*) {}
} // namespace orvel::fbx
