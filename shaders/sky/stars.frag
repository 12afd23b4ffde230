#include "sky/sky_constants.glsl"

noperspective in vec2 screenUV;
flat in vec3 starRadiance;
out vec4 colour;

void main()
{
    if (!IsSkyPixel(screenUV))
        discard;
    colour = vec4(starRadiance * camera.y, 1.0);
}
