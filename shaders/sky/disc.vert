// A square around a disc of the sky (the sun's or the moon's): DISC selects which. The square covers the
// disc's angular radius, or at least DISC_MIN_PIXELS pixels, so that a disc smaller than a pixel still
// shows; its fragments know their place in the viewport.
#include "sky/sky_constants.glsl"

noperspective out vec2 screenUV;

void main()
{
    vec4 body = DISC == 0 ? sunDirection : moonDirection;
    vec3 d = normalize(body.xyz);
    float radius = max(body.w, viewport.z * DISC_MIN_PIXELS);
    vec4 centre = viewProj * vec4(d, 0.0);
    // Corners of a triangle strip, each 1.5 radii out (the square contains the disc with margin).
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    vec2 ndcRadius = 1.5 * radius / viewport.z * 2.0 / viewport.xy;
    if (centre.w <= 0.0)
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0); // behind the camera: outside the view
        screenUV = vec2(0.0);
        return;
    }
    vec2 ndc = centre.xy / centre.w + corner * ndcRadius;
    gl_Position = vec4(ndc, 0.5, 1.0);
    screenUV = ndc * 0.5 + 0.5;
}
