// "cloud_diffuse": per texel of the cloud shadow texture (clouds/cloud_shadow.glsl), the diffuse light that
// reaches the ground there under the cloud layer, as shares the ground shader multiplies: x of the sky's
// irradiance, y of the sun's irradiance on a level surface.
//
// A level surface takes the share h^2 / (h^2 + r^2) of its diffuse light from within a distance r of the
// point under a layer h above it, so the layer is looked at in two rings of four places each, at the
// distances that split that weight into quarters (h / sqrt(3) and sqrt(3) h). Each place gives the sky's
// light through the cloud there (the shadow texture's g) and the sunlight its cloud scatters down besides
// the direct beam (its a). Under an overcast deck that is the deck's diffuse light all round; under one small cloud
// mostly the clear sky's, so that its shadow stays dark where the sun is hidden.
#include "terrain/terrain_constants.glsl"
#include "clouds/cloud_shadow.glsl"

in vec2 texCoords;
out vec4 fragColour;

uniform sampler2D cloudShadowTexture;

const float kPi = 3.14159265358979;

void main()
{
    // The layer's base above the ground: the shadow transform takes metres to the layer's height fraction w.
    float perMetre = (vec4(0.0, 0.0, 1.0, 0.0) * shadowMatrix).z;
    float groundW = (vec4(0.0, 0.0, 0.0, 1.0) * shadowMatrix).z;
    float h = perMetre > 0.0 ? clamp(-groundW / perMetre, 100.0, 20000.0) : 1000.0;
    vec2 through = vec2(0.0);
    for (int i = 0; i < 8; ++i)
    {
        float angle = (float(i) + 0.5 * float(i / 4)) * (kPi / 2.0);
        float r = (i < 4 ? 0.57735 : 1.73205) * h;
        vec2 uv = texCoords + (vec4(r * cos(angle), r * sin(angle), 0.0, 0.0) * shadowMatrix).xy;
        vec4 s = texture(cloudShadowTexture, uv);
        through += vec2(clamp(s.y, 0.0, 1.0), max(s.w, 0.0));
    }
    fragColour = vec4(through / 8.0, 0.0, 1.0);
}
