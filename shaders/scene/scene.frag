// Lambertian surfaces under the sun and the mean light of the environment:
//     radiance = diffuse * (sun colour * max(N.L, 0) + environment mean).
// The normal is the interpolated one, or the face normal where the mesh has none, turned towards the viewer
// so that both faces of a triangle are lit as seen.
#include "scene_constants.glsl"

in vec3 worldPosition;
in vec3 worldNormal;

uniform sampler2D environmentMean;

out vec4 colour;

void main()
{
    vec3 n = worldNormal;
    if (dot(n, n) < 1e-12)
        n = cross(dFdx(worldPosition), dFdy(worldPosition));
    n = dot(n, n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    if (dot(n, cameraPosition.xyz - worldPosition) < 0.0)
        n = -n;
    vec3 ambient = texelFetch(environmentMean, ivec2(0, 0), 0).rgb;
    vec3 direct = sunColour.rgb * max(dot(n, dirToSun.xyz), 0.0);
    colour = vec4(diffuse.rgb * (direct + ambient), 1.0);
}
