// "density_mask": adds one cloud mask (a circle of cloud space) to the mask framebuffer, which covers
// the grid's horizontal extent texel for texel. Passes blend with max, so the masks unite. Channels:
//   g  coverage with the circle repeated every box width (for a layer that wraps)
//   b  1: the keyframe has masks (the framebuffer is cleared to 0 first, to (0, 0, 0, 1) without masks)
//   a  coverage of the circle itself
// Coverage is the mask's thickness inside half its radius, falling smoothly to 0 at the radius.
#include "gpu_clouds/gpu_cloud_constants.glsl"

in vec2 texCoords;
out vec4 fragColour;

float Coverage(float distance)
{
    return clamp(maskThickness, 0.0, 1.0) * (1.0 - smoothstep(maskInnerRadius, maskRadius, distance));
}

void main()
{
    // transformMatrix takes (u, v, w, 1), fractions of the box, to metres of cloud space (row vector).
    vec2 position = (vec4(texCoords, 0.0, 1.0) * transformMatrix).xy;
    vec2 period = vec2(length(vec3(transformMatrix[0][0], transformMatrix[1][0], transformMatrix[2][0])),
                       length(vec3(transformMatrix[0][1], transformMatrix[1][1], transformMatrix[2][1])));
    vec2 d = position - maskCentre;
    vec2 nearest = d - period * round(d / max(period, vec2(1e-6)));
    fragColour = vec4(0.0, Coverage(length(nearest)), 1.0, Coverage(length(d)));
}
