// The debug composite: the scene depth of the view as its distance, a fraction of the maximum distance
// (black near, white at the maximum distance or the far plane), opaque.
#include "hdr/composite_view.glsl"
#include "common/depth.glsl"

in vec2 texCoords;
out vec4 colour;

uniform sampler2D depthTexture;

void main()
{
    vec2 uv = CompositeDepthTexCoord(texCoords);
    ivec2 size = textureSize(depthTexture, 0);
    float depth = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
    float d = clamp(DepthToFadeDistance(depth, depthToDistanceParameters), 0.0, 1.0);
    colour = vec4(vec3(sqrt(d)), 1.0);
}
