// Cube-map balls of RenderPlatform::DrawCubemap: each point of the disc shows the cube map in the direction of
// the ball's normal there, turned from view into world directions.
#include "platform/debug_constants.glsl"

in vec2 texCoords;
out vec4 colour;

uniform samplerCube imageTexture;

void main()
{
    vec2 p = texCoords * 2.0 - 1.0;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec3 normalView = vec3(p, sqrt(1.0 - r2));
    vec3 dir = (debugViewToWorld * vec4(normalView, 0.0)).xyz;
    vec4 c = textureLod(imageTexture, dir, debugParams.w) * debugMultiplier.x;
    colour = DebugGamma(vec4(c.rgb, 1.0), debugParams.x);
}
