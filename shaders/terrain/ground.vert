// Vertex stage of the ground: a polygon on the plane around the point below the camera, drawn round the
// circle of maxDistance (the circle within it), so that only pixels that may see the ground are shaded:
// the fragment stage casts each pixel's ray to the plane as before and keeps to the circle. Triangles of
// the polygon's fan, kGroundSides of them, three vertices each.
#include "terrain/terrain_constants.glsl"

const int kGroundSides = 64;
const float kPi = 3.14159265358979;

void main()
{
    int side = gl_VertexID / 3, corner = gl_VertexID % 3;
    // The circle's polygon round it: its corners lie 1 / cos(pi / sides) out.
    float radius = maxDistance / cos(kPi / float(kGroundSides));
    float angle = 2.0 * kPi * float(side + (corner == 2 ? 1 : 0)) / float(kGroundSides);
    vec3 centre = vec3(cameraPosition.xy, 0.0);
    vec3 p = corner == 0 ? centre : centre + radius * vec3(cos(angle), sin(angle), 0.0);
    gl_Position = viewProj * vec4(p, 1.0);
}
