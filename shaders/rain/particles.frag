// Rain and snow particles: the streak's or disc's coverage of the pixel, hidden behind the scene's depth
// (softly over the last 2 cm), and what a drop shows of its surroundings.
//
//   METHOD 0  the sky's mean radiance, seen through the drop
//   METHOD 1  the cube map seen through the drop (a drop is a lens: it shows the world upside down, mostly
//             the sky) and reflected off its surface, when a cube map is bound
//   METHOD 2  a water cylinder across the streak: Fresnel reflection of the sky at its edges
// SNOW draws the disc of a flake lit by the lights and the sky.
#include "common/depth.glsl"
#include "rain/particles.glsl"

#ifdef MSAA
uniform sampler2DMS depthTexture;
#else
uniform sampler2D depthTexture;
#endif
uniform samplerCube cubeTexture;

noperspective in vec2 screenUV;
noperspective in vec2 localPixels;
flat in vec2 shapePixels;
flat in vec4 particleColour;
flat in float particleDistance;
flat in vec3 viewRay;
flat in vec3 acrossWorld;

layout(location = 0) out vec4 fragColour;

// The scene's distance at this pixel over the maximum fade distance; far away where there is no depth.
float SceneFadeDistance()
{
    vec2 uv = vec2(viewportTexCoords.z + screenUV.x * viewportTexCoords.x,
                   1.0 - (viewportTexCoords.w + (1.0 - screenUV.y) * viewportTexCoords.y));
#ifdef MSAA
    ivec2 size = textureSize(depthTexture);
    if (size.x <= 0)
        return ORVEL_DEPTH_FAR_AWAY;
    float d = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#else
    ivec2 size = textureSize(depthTexture, 0);
    if (size.x <= 0)
        return ORVEL_DEPTH_FAR_AWAY;
    float d = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#endif
    return DepthToFadeDistance(d, depthToDistance);
}

vec3 Environment(vec3 direction)
{
#if METHOD == 1
    if (textureSize(cubeTexture, 0).x > 0)
        return textureLod(cubeTexture, (cubemapTransform * vec4(direction, 0.0)).xyz, 0.0).rgb;
#endif
    // Without a cube map: the sky above, a dim ground below.
    return SkyRadiance() * (direction.z >= 0.0 ? 1.0 : 0.3);
}

void main()
{
    float coverage;
#ifdef SNOW
    float r = length(localPixels) / shapePixels.y;
    coverage = 1.0 - smoothstep(0.5, 1.0, r);
    vec3 radiance = particleColour.rgb;
#else
    // Distance to the streak's centre line, anti-aliased over a pixel.
    float u = clamp(localPixels.x, 0.0, shapePixels.x);
    float d = length(vec2(localPixels.x - u, localPixels.y));
    coverage = clamp(shapePixels.y - d + 0.5, 0.0, 1.0);
    // The drop's surface across the streak: s = -1 .. 1 from one edge to the other.
    float s = clamp(localPixels.y / max(shapePixels.y, 1.0e-3), -1.0, 1.0);
    vec3 n = normalize(acrossWorld * s - viewRay * sqrt(1.0 - s * s));
    float cosTheta = clamp(dot(n, -viewRay), 0.0, 1.0);
    float F = WATER_F0 + (1.0 - WATER_F0) * pow(1.0 - cosTheta, 5.0);
    vec3 through = Environment(normalize(vec3(viewRay.xy, -viewRay.z)));
    vec3 reflected = Environment(reflect(viewRay, n));
#if METHOD == 2
    vec3 surroundings = mix(through, reflected, F);
#else
    vec3 surroundings = 0.8 * through + F * reflected;
#endif
    vec3 radiance = particleColour.rgb + brightness * surroundings;
#endif
    float alpha = particleColour.a * coverage;

    float scene = SceneFadeDistance();
    float fadeScale = farFade / 250.0;
    float here = particleDistance * fadeScale;
    if (here >= scene)
        discard;
    alpha *= clamp((scene - here) / max(softFade, 1.0e-12), 0.0, 1.0);
    if (alpha <= 0.0)
        discard;
    fragColour = vec4(radiance, alpha);
}
