// "ground_cloud_diffuse": the weather renderer's own texture of the diffuse light under the cloud layer, for
// the ground and the air where no terrain draws one (the same light as terrain/cloud_diffuse.frag, from the
// same model: clouds/cloud_diffuse_under.glsl). Drawn at the cloud shadow texture's size.
#include "hdr/composite_ground_constants.glsl"
#include "clouds/cloud_diffuse_under.glsl"

in vec2 texCoords;
out vec4 fragColour;

uniform sampler2D groundShadowTexture;

void main()
{
    fragColour = vec4(CloudDiffuseUnderLayer(groundShadowTexture, groundWorldToShadow, texCoords), 0.0, 1.0);
}
