// The level ground past the scene: where a pixel looking below the level finds the far depth (the terrain
// ends 100 km out, or is not drawn), the composite continues the terrain's ground to the horizon, lit as
// the terrain's shader lights it (terrain/ground.frag: Lambertian, the sun's beam through the clouds, the
// diffuse light under them, the moon) and seen through the same air as the scene. The ground is the plane
// at height 0 that the terrain lies on, so that the two join without a seam at the terrain's edge.
#ifndef ORVEL_HDR_COMPOSITE_GROUND_GLSL
#define ORVEL_HDR_COMPOSITE_GROUND_GLSL

#include "hdr/composite_ground_constants.glsl"

// Texel layouts: clouds/cloud_shadow.glsl (r the sun's direct beam through the clouds, g the sky's light
// at the base of the cloud above) and terrain/cloud_diffuse.frag (x the share of the sky's irradiance, y of
// the sun's on a level surface, that the clouds let down as diffuse light).
uniform sampler2D groundShadowTexture;
uniform sampler2D groundDiffuseTexture;

const float GROUND_PI = 3.14159265358979;

// The distance in metres along the unit `dir` from the camera to the ground, or -1 when the ray does not
// meet it.
float GroundDistanceMetres(vec3 dir)
{
    if (groundAlbedo.w < 0.5 || cameraPosition.z <= 0.0 || dir.z > -1.0e-6)
        return -1.0;
    return cameraPosition.z / -dir.z;
}

// The diffuse light under the clouds at a point of the ground, from the texels there: the one place where
// the cloud model's transmitted light enters the ground's light (the diffuse texture the terrain draws, or
// without terrain the weather renderer; without either the clear sky's light through the cloud above).
vec3 GroundDiffuseUnderCloud(vec2 uv, vec3 shadowTexel, float sunCosine)
{
    if (groundAmbient.w > 0.5)
    {
        vec2 through = texture(groundDiffuseTexture, uv).xy;
        return through.x * groundAmbient.rgb + through.y * groundSunIrradiance.rgb * sunCosine;
    }
    return clamp(shadowTexel.y, 0.0, 1.0) * groundAmbient.rgb;
}

// The ground's radiance at world point p (metres, on the ground).
vec3 GroundRadiance(vec3 p)
{
    float sunCosine = max(groundSunDirection.z, 0.0);
    float moonCosine = max(groundMoonDirection.z, 0.0);
    float shadow = 1.0;
    vec3 diffuse = groundAmbient.rgb;
    if (groundSunIrradiance.w > 0.5)
    {
        vec2 uv = (vec4(p, 1.0) * groundWorldToShadow).xy;
        vec3 texel = texture(groundShadowTexture, uv).xyz;
        shadow = clamp(texel.x, 0.0, 1.0);
        diffuse = GroundDiffuseUnderCloud(uv, texel, sunCosine);
    }
    vec3 e = diffuse + shadow * (groundSunIrradiance.rgb * sunCosine + groundMoonIrradiance.rgb * moonCosine);
    return groundAlbedo.rgb * e / GROUND_PI;
}

#endif
