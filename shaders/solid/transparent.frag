// A clear glass ball (refractive index 1.5) seen through the air in front of it.
//
// The surface reflects the environment cube by Schlick's Fresnel term and a sharp highlight of the light
// (lightIrradiance from lightDirection, a normalised Blinn-Phong lobe); the rest of the light passes through
// and leaves what is behind as it is. The output is premultiplied: rgb the reflected radiance, alpha the part
// of the background it hides. The air between the camera and the ball transmits loss2dTexture's fraction of
// the reflected light; the background already holds the air's in-scatter, so a far ball fades into it.
#include "solid_constants.glsl"
#include "../common/depth.glsl"
#include "../common/sky_textures.glsl"

in vec3 worldPosition;
in vec3 worldNormal;

uniform samplerCube diffuseCubemap;
uniform sampler2D loss2dTexture;

out vec4 colour;

const float kGlassF0 = 0.04;         // ((n - 1) / (n + 1))^2 for n = 1.5
const float kHighlightPower = 512.0; // a polished surface

void main()
{
    vec3 toCamera = cameraPosition - worldPosition;
    float distanceMetres = length(toCamera);
    vec3 v = distanceMetres > 0.0 ? toCamera / distanceMetres : vec3(0.0, 0.0, 1.0);
    vec3 n = normalize(worldNormal);
    // The far side of the ball: its light is what passes through, which the background already shows.
    if (dot(n, v) < 0.0)
        discard;
    float nDotV = clamp(dot(n, v), 0.0, 1.0);
    float fresnel = kGlassF0 + (1.0 - kGlassF0) * pow(1.0 - nDotV, 5.0);

    vec3 environment = vec3(0.0);
    if (textureSize(diffuseCubemap, 0).x > 0)
        environment = textureLod(diffuseCubemap, reflect(-v, n), 0.0).rgb;
    vec3 l = normalize(lightDirection);
    vec3 h = normalize(l + v);
    float highlight = (kHighlightPower + 8.0) / (8.0 * SKY_PI) * pow(max(dot(n, h), 0.0), kHighlightPower);
    vec3 reflected = fresnel * (environment + lightIrradiance * highlight * max(dot(n, l), 0.0));

    // The path from the camera to the ball, as a fraction of the sky's maximum fade distance.
    vec3 transmittance = vec3(1.0);
    if (textureSize(loss2dTexture, 0).x > 0)
    {
        float fraction = min(DepthToFadeDistance(gl_FragCoord.z, depthToDistanceParameters), 1.0);
        transmittance = SampleSkyFade(loss2dTexture, fraction, -v).rgb;
    }
    float hidden = fresnel * dot(transmittance, vec3(1.0 / 3.0));
    colour = vec4(reflected * transmittance, hidden);
}
