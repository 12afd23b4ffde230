// "cloud_diffuse": per texel of the cloud shadow texture, the diffuse light that reaches the ground there
// under the cloud layer (clouds/cloud_diffuse_under.glsl): x the share of the sky's irradiance, y of the
// sun's irradiance on a level surface, that the ground shader multiplies.
#include "terrain/terrain_constants.glsl"
#include "clouds/cloud_diffuse_under.glsl"

in vec2 texCoords;
out vec4 fragColour;

uniform sampler2D cloudShadowTexture;

void main()
{
    fragColour = vec4(CloudDiffuseUnderLayer(cloudShadowTexture, shadowMatrix, texCoords), 0.0, 1.0);
}
