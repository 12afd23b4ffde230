// "lightpass_draw" of the group "raytrace": the light of one point source (a lightning strike or a point
// light, CloudLightpassConstants) scattered by the clouds towards the camera, drawn into one face of the
// light-pass cube (half the side of the low-resolution cube) and added to what the face holds.
//
// The view ray of a texel is marched through the part of the lit sphere (maxRadiusKm around the light)
// that lies in the cloud layer, nearer than the scene in the pass "depth". Each sample receives the source's
// irradiance falling off as 1 / (4 pi d^2) (no nearer than its radius), dimmed by Beer-Lambert extinction
// on the way from the light at the delta-scaled extinction of clouds/cloud_lighting.glsl, (1 - albedo x
// the phase function's forward spike) x the cloud's, about a quarter of it for droplets (light scattered
// into the droplets' forward peak goes on as if unscattered), and scatters it by the droplets' phase
// function; the view ray's own transmittance weighs it. rgb: added radiance; a: 0.
#ifndef DEPTH
#define DEPTH 0
#endif

#include "clouds/cloud_raymarch.glsl"
#include "clouds/cloud_lightpass_constants.glsl"
#include "common/cube.glsl"
#include "common/depth.glsl"

uniform sampler2DArray depthTexture;

in vec2 texCoords;
out vec4 fragColour;

const int LIGHTPASS_STEPS = 16;

void main()
{
    fragColour = vec4(0.0);
    if (!CloudLayerExists())
        return;
    vec3 dir = normalize(CubeFaceDirection(faceIndex, texCoords));
    vec3 camera = viewPositionKm;
    vec3 toLight = lightPositionKm - camera;
    float lightDistance = length(toLight);
    // Outside the cone that the lit sphere fills, as seen from the camera.
    if (cosMaxAngle > -1.0 && lightDistance > 0.0 && dot(dir, toLight / lightDistance) < cosMaxAngle)
        return;
    float farKm = maxFadeDistanceKm;
#if DEPTH
    if (CloudRaytraceHas(CLOUD_RAYTRACE_DEPTH_AVAILABLE))
    {
        ivec3 size = textureSize(depthTexture, 0);
        ivec3 at = ivec3(clamp(ivec2(texCoords * vec2(size.xy)), ivec2(0), size.xy - 1), faceIndex);
        vec4 nearFar = texelFetch(depthTexture, at, 0);
        if (nearFar.w > 0.5)
        {
            float f = DepthToFadeDistance(nearFar.y, viewDepthToDistance);
            if (f < 0.5 * ORVEL_DEPTH_FAR_AWAY)
                farKm = min(farKm, max(f, 0.0) * maxFadeDistanceKm / max(dot(dir, viewAxis), 1e-3));
        }
    }
#endif
    // The lit sphere along the ray.
    vec3 oc = camera - lightPositionKm;
    float b = dot(oc, dir);
    float c = dot(oc, oc) - maxRadiusKm * maxRadiusKm;
    float disc = b * b - c;
    if (disc <= 0.0)
        return;
    float root = sqrt(disc);
    vec2 span = vec2(max(-b - root, 0.0), min(-b + root, farKm));
    vec2 layer = CloudLayerInterval(camera, dir, farKm, CloudRaytraceHas(CLOUD_RAYTRACE_WRAP));
    span = vec2(max(span.x, layer.x), min(span.y, layer.y));
    if (span.y <= span.x)
        return;
    float dt = (span.y - span.x) / float(LIGHTPASS_STEPS);
    float g = clamp(lightAsymmetry, -0.95, 0.95);
    float scaledExtinction = MakeCloudTexelLightModel(g, vec3(0.0, 0.0, 1.0)).depthScale * extinctionPerKm;
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    float radius2 = max(lightRadiusKm * lightRadiusKm, 1e-6);
    for (int i = 0; i < LIGHTPASS_STEPS && transmittance > 0.01; ++i)
    {
        float t = span.x + (float(i) + 0.5) * dt;
        vec3 p = camera + dir * t;
        float density = textureLod(cloudDensity, CloudBoxCoords(p), 0.0).b;
        if (density <= 0.0)
            continue;
        vec3 fromLight = p - lightPositionKm;
        float d2 = dot(fromLight, fromLight);
        float d = sqrt(d2);
        // The cloud between the light and the sample, from two samples along the way.
        float between = 0.5 * (textureLod(cloudDensity, CloudBoxCoords(lightPositionKm + 0.33 * fromLight), 1.0).b +
                               textureLod(cloudDensity, CloudBoxCoords(lightPositionKm + 0.67 * fromLight), 1.0).b);
        float lightTransmittance = exp(-scaledExtinction * between * d);
        vec3 irradianceHere = irradiance / (4.0 * CLOUD_PI * max(d2, radius2)) * lightTransmittance;
        float mu = d > 0.0 ? dot(fromLight / d, -dir) : 1.0;
        float opticalDepth = extinctionPerKm * density * dt;
        float opacity = transmittance * (1.0 - exp(-opticalDepth));
        light += opacity * CLOUD_ALBEDO * irradianceHere * CloudPhase(mu, g);
        transmittance *= exp(-opticalDepth);
    }
    if (any(isnan(light)) || any(isinf(light)))
        light = vec3(0.0);
    fragColour = vec4(max(light, vec3(0.0)), 0.0);
}
