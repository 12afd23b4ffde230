// Rain and snow particles, the per-particle half: one invocation a particle works out where the particle
// stands on screen and how it looks, and writes its record (rain/particles.glsl) for the six vertices of
// rain/particles.vert, which only place the corners. It runs over the particles of one batch
// (RainBatchConstants), the ones the following draw takes. (On the software rasteriser vertices are shaded
// on one thread, six a particle; this pass runs once a particle on all of them.)
//
// Particle p stands in a lattice of period 2R (R = radiusMetres) that scrolls with the zone position: its
// place relative to the camera is (base(p) - zone) wrapped into the cube [-R, R)^3, so particles stay put
// in the world (the zone follows the camera) and fall as the zone's fall offset grows. The lattice repeats
// every R along each axis (particles p and p ^ 1..7 share a place up to whole multiples of R), so the fall
// offset may wrap at R without any particle jumping.
//
// A raindrop is drawn as a streak from where it is now back to where it was a frame ago (the view's streak,
// tilted by the wind), at least a pixel wide; a snowflake as a soft disc that wanders with the waver phase.
// Both fade out towards the zone's faces and inside the minimum distance. A particle under a roof of the
// rain depth texture is not drawn, nor one where the cloud renderer's rain map says no rain falls.
layout(local_size_x = 64) in;
#include "clouds/rain_map.glsl"
#define RAIN_PARTICLE_WRITER 1
#include "rain/particles.glsl"

uniform sampler2D rainDepthTexture;
uniform sampler2D rainMapTexture;

uvec3 Pcg3d(uvec3 v)
{
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}

vec3 Random3(uint key, uint salt)
{
    return vec3(Pcg3d(uvec3(key, salt, 0x2545F491u)) >> 8u) / 16777216.0;
}

// How much of the precipitation falls at a world position: where the rain map's clouds let rain fall,
// within the keyframe's rain region (the map's rain is zero outside it). Everywhere without a rain map.
float RainMapShare(vec3 world)
{
    if (rainMapTransform == mat4(0.0))
        return 1.0;
    vec2 uv = (vec4(world, 1.0) * rainMapTransform).xy;
    RainMapTexel t = DecodeRainMapTexel(textureLod(rainMapTexture, uv, 0.0));
    return t.rain > 0.0 ? clamp(t.rainFalls, 0.0, 1.0) : 0.0;
}

vec2 ToPixels(vec4 clip)
{
    return clip.xy / clip.w * 0.5 * viewportPixels;
}

RainParticle Culled()
{
    RainParticle q;
    q.headPixels = vec2(0.0);
    q.tailPixels = vec2(0.0);
    q.headW = 0.0;
    q.tailW = 0.0;
    q.halfWidth = 0.0;
    q.lengthPixels = 0.0;
    q.dir = vec2(0.0, 1.0);
    q.colour = vec4(0.0);
    q.viewRay = vec3(0.0, 0.0, 1.0);
    q.distance = 0.0;
    q.acrossWorld = vec3(1.0, 0.0, 0.0);
    return q;
}

RainParticle MakeParticle(uint particle)
{
    float R = radiusMetres;
    if (!(R > 0.0))
        return Culled();
    uint cell = particle >> 3u;
    vec3 base = Random3(cell, 0x9E3779B9u) * R + vec3(uvec3(particle, particle >> 1u, particle >> 2u) & 1u) * R;
    vec3 rel = mod(base - zonePosition[1].xyz + R, 2.0 * R) - R;
#ifdef SNOW
    // Each flake wanders on its own slow ellipse.
    vec3 w = Random3(cell, 0x7F4A7C15u);
    float a = phase * (0.7 + 0.6 * w.x) + 6.2831853 * w.y;
    rel.xy += waver * vec2(sin(a), cos(0.8 * a + 6.2831853 * w.z));
#endif
    float edge = max(max(abs(rel.x), abs(rel.y)), abs(rel.z)) / R;

    vec4 head = vec4(rel, 1.0) * viewProj[1];
    float dist = head.w;
    float nearest = max(minDistanceMetres, 0.05);
    if (dist < nearest)
        return Culled();
    vec3 world = cameraPosition[1].xyz + rel;
    float share = RainMapShare(world);
    if (!(share > 0.0))
        return Culled();
    if (RAIN_DEPTH_TEXTURE_BOUND)
    {
        vec4 c = rainDepthTransform * vec4(world, 1.0);
        vec3 p = c.xyz / c.w;
        vec2 uv = p.xy * 0.5 + 0.5;
        if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))) &&
            p.z > textureLod(rainDepthTexture, uv, 0.0).r * rainDepthTextureScale + 1.0e-4)
            return Culled();
    }

    vec3 right = view[1][0].xyz; // the camera's right in world axes
    float size = particleSizeMetres;
    float sizePixels = length(ToPixels(vec4(rel + right * size, 1.0) * viewProj[1]) - ToPixels(head));
    float alpha = RAIN_OPACITY * share * (1.0 - smoothstep(0.7, 1.0, edge)) * smoothstep(nearest, 2.0 * nearest, dist);
    RainParticle q;
    q.headPixels = ToPixels(head);
    q.headW = head.w;
    q.viewRay = normalize(rel);
    q.distance = dist;
#ifdef SNOW
    float radius = max(0.5 * sizePixels, 1.0);
    alpha *= min(1.0, 0.5 * sizePixels / radius) * min(1.0, 0.5 * sizePixels / radius);
    q.tailPixels = q.headPixels;
    q.tailW = head.w;
    q.halfWidth = radius;
    q.lengthPixels = 0.0;
    q.dir = vec2(0.0, 1.0);
    q.acrossWorld = right;
    vec3 light = SNOW_ALBEDO * (lightColour.rgb + skyColour) / RAIN_PI;
#else
    // Where the drop was a frame ago: the zone's streak, tilted along the fall velocity by the wind.
    vec3 motion = streak;
    if (fallVelocity.z < -1.0e-3)
        motion.xy += fallVelocity.xy / fallVelocity.z * streak.z;
    vec4 tail = vec4(rel + motion, 1.0) * viewProj[1];
    if (tail.w < 0.05)
        tail = head;
    vec2 tailPixels = ToPixels(tail);
    vec2 along = tailPixels - q.headPixels;
    float lengthPixels = length(along);
    vec2 dir = lengthPixels > 1.0e-3 ? along / lengthPixels : vec2(0.0, 1.0);
    float halfWidth = max(0.5 * sizePixels, 0.75);
    // A drop lies on each point of its streak for the share of the frame it takes to cross its own width;
    // drops thinner than the streak's least width are spread over it.
    alpha *= sizePixels / (sizePixels + lengthPixels) * min(1.0, 0.5 * sizePixels / halfWidth);
    q.tailPixels = tailPixels;
    q.tailW = tail.w;
    q.halfWidth = halfWidth;
    q.lengthPixels = lengthPixels;
    q.dir = dir;
    vec3 across = cross(q.viewRay, motion);
    q.acrossWorld = dot(across, across) > 1.0e-12 ? normalize(across) : right;
    // The fragment stage adds what the drop shows of its surroundings.
    vec3 light = DropLightRadiance();
#endif
    q.colour = vec4(brightness * light, alpha);
    return q;
}

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= uint(batchCount))
        return;
    WriteRainParticle(index, MakeParticle(uint(firstParticle) + index));
}
