#pragma once
// The weather renderer's record of one view for passes drawn into the frame after the clouds (transparent
// objects and lightning): the view's cloud depth and volume textures, the sky's loss texture, and the
// numbers that turn depth into distance.
#include "clouds/keyframes/shaderrecords.h"

namespace orvel::crossplatform
{
class Texture;
}

namespace orvel::clouds
{
struct TransparencyAtmospherics
{
    orvel::crossplatform::Texture* cloudDepthTexture = nullptr;  // the view's near-far cloud depth
    orvel::crossplatform::Texture* cloudVolumeTexture = nullptr; // the view's cloud volume texture
    orvel::crossplatform::Texture* lossTexture = nullptr;        // the sky's loss texture for the view
    vec4 reserved;                                               // left zero
    // The first three depth-to-distance parameters of the view and the sky's maximum distance in metres.
    vec3 depthToDistanceParameters;
};
} // namespace orvel::clouds
