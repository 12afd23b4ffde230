// "cloud_placement_texture": adds a placement texture to the mask framebuffer's red channel (the
// humidity it places, blended with max). The texture covers the rectangle of cloud space from
// maskCentre to maskCentre + extentsKm.xy (km); its red channel is the humidity, 0 outside.
#include "gpu_clouds/gpu_cloud_constants.glsl"

in vec2 texCoords;
out vec4 fragColour;
uniform sampler2D maskTexture;

void main()
{
    vec2 positionKm = (vec4(texCoords, 0.0, 1.0) * transformMatrix).xy / 1000.0;
    float humidity = 0.0;
    if (extentsKm.x > 0.0 && extentsKm.y > 0.0)
    {
        vec2 uv = (positionKm - maskCentre) / extentsKm.xy;
        if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))))
            humidity = texture(maskTexture, uv).r;
    }
    fragColour = vec4(clamp(humidity, 0.0, 1.0), 0.0, 0.0, 0.0);
}
