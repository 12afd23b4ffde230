// Rain and snow particles: six vertices per particle, built from the vertex index alone.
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
#include "clouds/rain_map.glsl"
#include "rain/particles.glsl"

uniform sampler2D rainDepthTexture;
uniform sampler2D rainMapTexture;

noperspective out vec2 screenUV;      // 0..1 over the viewport from its lower left
noperspective out vec2 localPixels;   // rain: (along the streak from the head, across); snow: from the centre
flat out vec2 shapePixels;            // rain: (streak length, half width); snow: (0, radius), in pixels
flat out vec4 particleColour;         // radiance (rain: of the lights only), and the alpha before coverage
flat out float particleDistance;      // metres along the view axis
flat out vec3 viewRay;                // unit direction from the camera to the particle (world)
flat out vec3 acrossWorld;            // unit world direction across the streak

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

void Cull()
{
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    screenUV = vec2(0.0);
    localPixels = vec2(0.0);
    shapePixels = vec2(0.0);
    particleColour = vec4(0.0);
    particleDistance = 0.0;
    viewRay = vec3(0.0, 0.0, 1.0);
    acrossWorld = vec3(1.0, 0.0, 0.0);
}

vec2 ToPixels(vec4 clip)
{
    return clip.xy / clip.w * 0.5 * viewportPixels;
}

vec4 FromPixels(vec2 pixels, float w)
{
    return vec4(pixels / (0.5 * viewportPixels) * w, 0.5 * w, w);
}

void main()
{
    uint particle = uint(gl_VertexID) / 6u;
    int corner = gl_VertexID % 6;
    float R = radiusMetres;
    if (!(R > 0.0))
    {
        Cull();
        return;
    }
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
    {
        Cull();
        return;
    }
    vec3 world = cameraPosition[1].xyz + rel;
    float share = RainMapShare(world);
    if (!(share > 0.0))
    {
        Cull();
        return;
    }
    if (RAIN_DEPTH_TEXTURE_BOUND)
    {
        vec4 c = rainDepthTransform * vec4(world, 1.0);
        vec3 p = c.xyz / c.w;
        vec2 uv = p.xy * 0.5 + 0.5;
        if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))) &&
            p.z > textureLod(rainDepthTexture, uv, 0.0).r * rainDepthTextureScale + 1.0e-4)
        {
            Cull();
            return;
        }
    }

    vec3 right = view[1][0].xyz; // the camera's right in world axes
    float size = particleSizeMetres;
    float sizePixels = length(ToPixels(vec4(rel + right * size, 1.0) * viewProj[1]) - ToPixels(head));
    float alpha = RAIN_OPACITY * share * (1.0 - smoothstep(0.7, 1.0, edge)) * smoothstep(nearest, 2.0 * nearest, dist);
    vec2 headPixels = ToPixels(head);
    viewRay = normalize(rel);
    particleDistance = dist;

    // Corners of two triangles: 0 and 1 at the head, 2 and 3 at the tail.
    const int cornerEnd[6] = int[6](0, 0, 1, 0, 1, 1);
    const float cornerSide[6] = float[6](-1.0, 1.0, 1.0, -1.0, 1.0, -1.0);
#ifdef SNOW
    float radius = max(0.5 * sizePixels, 1.0);
    alpha *= min(1.0, 0.5 * sizePixels / radius) * min(1.0, 0.5 * sizePixels / radius);
    const vec2 quad[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    vec2 offset = quad[corner] * radius;
    gl_Position = FromPixels(headPixels + offset, head.w);
    localPixels = offset;
    shapePixels = vec2(0.0, radius);
    acrossWorld = right;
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
    vec2 along = tailPixels - headPixels;
    float lengthPixels = length(along);
    vec2 dir = lengthPixels > 1.0e-3 ? along / lengthPixels : vec2(0.0, 1.0);
    vec2 perp = vec2(-dir.y, dir.x);
    float halfWidth = max(0.5 * sizePixels, 0.75);
    // A drop lies on each point of its streak for the share of the frame it takes to cross its own width;
    // drops thinner than the streak's least width are spread over it.
    alpha *= sizePixels / (sizePixels + lengthPixels) * min(1.0, 0.5 * sizePixels / halfWidth);
    int end = cornerEnd[corner];
    float side = cornerSide[corner];
    vec2 p = (end == 0 ? headPixels - dir * halfWidth : tailPixels + dir * halfWidth) + perp * side * halfWidth;
    gl_Position = FromPixels(p, end == 0 ? head.w : tail.w);
    localPixels = vec2(dot(p - headPixels, dir), dot(p - headPixels, perp));
    shapePixels = vec2(lengthPixels, halfWidth);
    vec3 across = cross(viewRay, motion);
    acrossWorld = dot(across, across) > 1.0e-12 ? normalize(across) : right;
    // The fragment stage adds what the drop shows of its surroundings.
    vec3 light = DropLightRadiance();
#endif
    screenUV = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
    particleColour = vec4(brightness * light, alpha);
}
