// Rain and snow particles: six vertices a particle, the corners of two triangles around the particle whose
// record rain/particles_prepare.comp wrote (where it is on screen, its shape and colour). Vertex v of the
// draw is corner v % 6 of particle v / 6; the draw starts at the batch's first particle.
//
// A raindrop's streak runs from its head (corners 0 and 1) to its tail (corners 2 and 3), a half width
// beyond each; a snowflake's square surrounds its disc. A particle the pass left out (its head's w zero)
// puts its corners outside the view.
#include "rain/particles.glsl"

noperspective out vec2 screenUV;      // 0..1 over the viewport from its lower left
noperspective out vec2 localPixels;   // rain: (along the streak from the head, across); snow: from the centre
flat out vec2 shapePixels;            // rain: (streak length, half width); snow: (0, radius), in pixels
flat out vec4 particleColour;         // radiance (rain: of the lights only), and the alpha before coverage
flat out float particleDistance;      // metres along the view axis
flat out vec3 viewRay;                // unit direction from the camera to the particle (world)
flat out vec3 acrossWorld;            // unit world direction across the streak

vec4 FromPixels(vec2 pixels, float w)
{
    return vec4(pixels / (0.5 * viewportPixels) * w, 0.5 * w, w);
}

void main()
{
    int corner = gl_VertexID % 6;
    RainParticle q = ReadRainParticle(uint(gl_VertexID / 6 - firstParticle));
    if (!(q.headW > 0.0))
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        screenUV = vec2(0.0);
        localPixels = vec2(0.0);
        shapePixels = vec2(0.0);
        particleColour = vec4(0.0);
        particleDistance = 0.0;
        viewRay = vec3(0.0, 0.0, 1.0);
        acrossWorld = vec3(1.0, 0.0, 0.0);
        return;
    }
    viewRay = q.viewRay;
    particleDistance = q.distance;
    acrossWorld = q.acrossWorld;
#ifdef SNOW
    const vec2 quad[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    vec2 offset = quad[corner] * q.halfWidth;
    gl_Position = FromPixels(q.headPixels + offset, q.headW);
    localPixels = offset;
    shapePixels = vec2(0.0, q.halfWidth);
#else
    // Corners of two triangles: 0 and 1 at the head, 2 and 3 at the tail.
    const int cornerEnd[6] = int[6](0, 0, 1, 0, 1, 1);
    const float cornerSide[6] = float[6](-1.0, 1.0, 1.0, -1.0, 1.0, -1.0);
    vec2 dir = q.dir;
    vec2 perp = vec2(-dir.y, dir.x);
    float halfWidth = q.halfWidth;
    int end = cornerEnd[corner];
    float side = cornerSide[corner];
    vec2 p = (end == 0 ? q.headPixels - dir * halfWidth : q.tailPixels + dir * halfWidth) + perp * side * halfWidth;
    gl_Position = FromPixels(p, end == 0 ? q.headW : q.tailW);
    localPixels = vec2(dot(p - q.headPixels, dir), dot(p - q.headPixels, perp));
    shapePixels = vec2(q.lengthPixels, halfWidth);
#endif
    screenUV = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
    particleColour = q.colour;
}
