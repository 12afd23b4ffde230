// The flat ground at height 0, ray-cast per pixel: each pixel's view ray meets the plane, the hit within
// maxDistance of the camera (horizontally) is lit as a Lambertian surface of the ground's albedo and its depth
// written as the view's projection gives it.
#include "terrain/terrain_constants.glsl"

in vec2 texCoords;
out vec4 fragColour;

uniform sampler2D cloudShadowTexture;

const float kPi = 3.14159265358979;
// The shadow texture takes a sun lower than about 3 degrees at that elevation.
const float kMinSunElevationSine = 0.05;
// The droplets' transport factor, 1 - the mean cosine of their phase function (common/keyframe_texture.glsl).
const float kDropletTransport = 0.153;

// The share of the sunlight on a cloud layer that comes out below it, direct and scattered, for the optical
// depth `slantDepth` along the sun at elevation sine mu0: the Eddington solution of a conservative slab,
// with the forward peak of the droplets' scattering counted as unscattered (depth scaled by the transport
// factor). Within 5% of a Monte Carlo of all orders for a sun 30 degrees up or higher, 20% at 15 degrees.
float CloudTotalTransmittance(float slantDepth, float mu0)
{
    float t = kDropletTransport * slantDepth * mu0;
    return min((2.0 / 3.0 + mu0 + (2.0 / 3.0 - mu0) * exp(-t / mu0)) / (4.0 / 3.0 + t), 1.0);
}

// The diffuse irradiance on the ground at p (metres; w = the layer's height coordinate there) under the cloud
// layer. A level surface takes the share h^2 / (h^2 + r^2) of its diffuse light from within a distance r
// of the point under a layer h above it, so the layer is looked at in two rings of four places each, at the
// distances that split that weight into quarters (h / sqrt(3), sqrt(3) h); each place gives the sky's light
// through the cloud there (g) and the sunlight its cloud scatters down besides the direct beam. Under an
// overcast deck that is its diffuse light all round; under one small cloud, mostly the clear sky's.
vec3 CloudDiffuseIrradiance(vec3 p, float w, float sunCosine)
{
    float perMetre = (vec4(0.0, 0.0, 1.0, 0.0) * shadowMatrix).z;
    float h = perMetre > 0.0 ? clamp(-w / perMetre, 100.0, 20000.0) : 1000.0;
    float mu0 = max(sunCosine, kMinSunElevationSine);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        float angle = (float(i) + 0.5 * float(i / 4)) * (kPi / 2.0);
        float r = (i < 4 ? 0.57735 : 1.73205) * h;
        vec2 uv = (vec4(p.x + r * cos(angle), p.y + r * sin(angle), p.z, 1.0) * shadowMatrix).xy;
        vec3 s = texture(cloudShadowTexture, uv).xyz;
        float direct = clamp(s.x, 0.0, 1.0);
        float scattered = max(CloudTotalTransmittance(max(s.z, 0.0), mu0) - direct, 0.0);
        sum += clamp(s.y, 0.0, 1.0) * ambient.rgb + scattered * sunIrradiance.rgb * sunCosine;
    }
    return sum / 8.0;
}
// The irradiance the strike gives at 1 km is brightness x colour (1e6 m^2 / d^2).
const float kLightningReferenceArea = 1.0e6;

void main()
{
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
        vec4 here = vec4(p, 1.0) * shadowMatrix;
        shadow = clamp(texture(cloudShadowTexture, here.xy).x, 0.0, 1.0);
        diffuse = CloudDiffuseIrradiance(p, here.z, sunCosine);
    }
    vec3 e = diffuse + shadow * sunIrradiance.rgb * sunCosine;
    e += shadow * moonIrradiance.rgb * max(dot(n, normalize(moonDirection.xyz)), 0.0);
    if (lightningPosition.w > 0.0)
    {
        vec3 toStrike = lightningPosition.xyz - p;
        float d2 = max(dot(toStrike, toStrike), 1.0);
        float cosine = max(dot(n, toStrike), 0.0) * inversesqrt(d2);
        e += lightningColour.rgb * lightningPosition.w * cosine * kLightningReferenceArea / d2;
    }
    // A Lambertian surface: radiance = albedo x irradiance / pi, the same in every direction.
    fragColour = vec4(groundAlbedo.rgb * e * (exposure / kPi), 1.0);
    gl_FragDepth = depth;
}
