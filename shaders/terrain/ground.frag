// The flat ground at height 0, ray-cast per pixel of the polygon terrain/ground.vert draws: each pixel's view
// ray meets the plane, the hit within maxDistance of the camera (horizontally) is lit as a Lambertian surface
// of the ground's albedo and its depth written as the view's projection gives it.
//
// Define LIGHTNING 1 (the passes "*_lightning") to add the light of a lightning strike: the software
// rasteriser runs the code of an if whatever its condition, so the strike's light is in the shader only
// while there is one.
#ifndef LIGHTNING
#define LIGHTNING 0
#endif
#include "terrain/terrain_constants.glsl"

out vec4 fragColour;

uniform sampler2D cloudShadowTexture;
uniform sampler2D cloudDiffuseTexture;

const float kPi = 3.14159265358979;
// The irradiance the strike gives at 1 km is brightness x colour (1e6 m^2 / d^2).
const float kLightningReferenceArea = 1.0e6;

void main()
{
    // The pixel's place in the viewport, 0 to 1 from its lower left.
    vec2 texCoords = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    // A point on this pixel's view ray, between the near and far planes in either depth direction.
    vec4 h = invViewProj * vec4(texCoords * 2.0 - 1.0, 0.5, 1.0);
    vec3 onRay = h.xyz / h.w;
    vec3 eye = cameraPosition.xyz;
    vec3 dir = onRay - eye;
    // Rays parallel to the ground, or pointing away from it, never meet it.
    if (abs(dir.z) < 1e-9 * length(dir))
        discard;
    float t = -eye.z / dir.z;
    if (!(t > 0.0))
        discard;
    vec3 p = eye + t * dir;
    p.z = 0.0;
    if (length(p.xy - eye.xy) > maxDistance)
        discard;
    vec4 clip = viewProj * vec4(p, 1.0);
    float depth = clip.z / clip.w;
    if (!(clip.w > 0.0) || depth < 0.0 || depth > 1.0)
        discard;

    const vec3 n = vec3(0.0, 0.0, 1.0);
    float sunCosine = max(dot(n, normalize(sunDirection.xyz)), 0.0);
    // What the clouds let through (clouds/cloud_shadow.glsl): the sun's direct beam through the cloud on its
    // way here, and diffuse light from the whole sky: where it is clear, the sky's own; where cloud hides
    // it, the sky's light that gets through the cloud and the sunlight the cloud scatters out of its base.
    float shadow = 1.0;
    vec3 diffuse = ambient.rgb;
    if (hasCloudShadow != 0)
    {
        vec2 uv = (vec4(p, 1.0) * shadowMatrix).xy;
        shadow = clamp(texture(cloudShadowTexture, uv).x, 0.0, 1.0);
        vec2 through = texture(cloudDiffuseTexture, uv).xy;
        diffuse = through.x * ambient.rgb + through.y * sunIrradiance.rgb * sunCosine;
    }
    vec3 e = diffuse + shadow * sunIrradiance.rgb * sunCosine;
    e += shadow * moonIrradiance.rgb * max(dot(n, normalize(moonDirection.xyz)), 0.0);
#if LIGHTNING
    if (lightningPosition.w > 0.0)
    {
        vec3 toStrike = lightningPosition.xyz - p;
        float d2 = max(dot(toStrike, toStrike), 1.0);
        float cosine = max(dot(n, toStrike), 0.0) * inversesqrt(d2);
        e += lightningColour.rgb * lightningPosition.w * cosine * kLightningReferenceArea / d2;
    }
#endif
    // A Lambertian surface: radiance = albedo x irradiance / pi, the same in every direction.
    fragColour = vec4(groundAlbedo.rgb * e * (exposure / kPi), 1.0);
    gl_FragDepth = depth;
}
