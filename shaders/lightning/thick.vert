// The main channel as a triangle strip of 256 vertices: pair k of vertices stands on point k of the
// channel (the last pair on its end point), one vertex on each side. The strip is the core (at least
// minPixelWidth pixels wide) and the glow around it, glow.x core widths wide in all.
#include "lightning/lightning_constants.glsl"

layout(std430) readonly buffer vertices
{
    LightningVertex vertices_data[];
};

noperspective out vec2 screenUV;
out float across;       // -1 .. 1 from one side of the strip to the other
out float arrival;      // when the growing strike reaches this point
out float boltDistance; // metres along the view axis
out vec3 boltPosition;  // world metres
flat out vec3 boltRadiance;

vec2 ToPixels(vec4 clip)
{
    return clip.xy / clip.w * 0.5 * viewportPixels;
}

void main()
{
    const int n = 128;
    int k = gl_VertexID / 2;
    float side = (gl_VertexID & 1) != 0 ? 1.0 : -1.0;
    int index = clamp((k * n + (n - 1) / 2) / (n - 1), 0, n);
    LightningVertex v = vertices_data[index];
    vec3 prev = vertices_data[max(index - 1, 0)].position.xyz;
    vec3 next = vertices_data[min(index + 1, n)].position.xyz;
    vec4 clip = vec4(v.position.xyz, 1.0) * viewProj;
    boltPosition = v.position.xyz;
    boltDistance = clip.w;
    arrival = v.texCoords.z;
    across = side;
    boltRadiance = vec3(0.0);
    screenUV = vec2(0.0);
    if (clip.w <= 1.0e-3)
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec4 clipPrev = vec4(prev, 1.0) * viewProj, clipNext = vec4(next, 1.0) * viewProj;
    vec2 a = ToPixels(clipPrev.w > 1.0e-3 ? clipPrev : clip), b = ToPixels(clipNext.w > 1.0e-3 ? clipNext : clip);
    vec2 t = b - a;
    t = dot(t, t) > 1.0e-8 ? normalize(t) : vec2(1.0, 0.0);
    vec2 normal = vec2(-t.y, t.x);

    // Width in pixels of the channel here: its thickness seen from this distance, or the least width.
    vec3 right = viewProj[0].xyz; // clip x of a world direction: its dot with this
    float focal = 0.5 * viewportPixels.x * length(right);
    float thicknessPixels = thicknessMetres * v.position.w * focal / clip.w;
    float core = max(thicknessPixels, minPixelWidth);
    float halfWidth = 0.5 * core * max(glow.x, 1.0);
    vec2 p = ToPixels(clip) + normal * side * halfWidth;
    gl_Position = vec4(p / (0.5 * viewportPixels) * clip.w, 0.5 * clip.w, clip.w);
    screenUV = p / viewportPixels + 0.5;
    // A channel drawn wider than it is spreads the same light over more pixels.
    float spread = core > 0.0 ? thicknessPixels / core : 0.0;
    boltRadiance = colour * (maxRadiance * strikeBrightness * exposure * v.texCoords.y * spread);
}
