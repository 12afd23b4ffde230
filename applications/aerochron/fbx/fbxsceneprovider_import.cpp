// Reading scene files into the model. Until the importer is built in, no file is read: Load reports failure
// and leaves the Object as it was.
#include "applications/aerochron/fbx/fbxsceneprovider.h"

namespace orvel::fbx
{
bool FbxSceneProvider::Load(scene::Object*, const char*)
{
    return false;
}
} // namespace orvel::fbx
