// The light of the bolt: a bright core with a glow around it (thick strip) or a one-pixel line (thin
// branches), only where the growing strike has reached, hidden behind the scene's depth (or, without a
// depth texture, behind the farthest depth of the view's low-resolution cloud depth).
#include "common/cube.glsl"
#include "common/depth.glsl"
#include "lightning/lightning_constants.glsl"

uniform sampler2D depthTexture;
uniform sampler2DMS depthTextureMS;
uniform sampler2DArray cloudDepthTexture;

noperspective in vec2 screenUV;
in float across;
in float arrival;
in float boltDistance;
in vec3 boltPosition;
flat in vec3 boltRadiance;

layout(location = 0) out vec4 fragColour;

// The scene's distance in metres at this pixel; far away where nothing tells.
float SceneDistance()
{
    vec2 uv = vec2(viewportTexCoords.z + screenUV.x * viewportTexCoords.x,
                   1.0 - (viewportTexCoords.w + (1.0 - screenUV.y) * viewportTexCoords.y));
    float d;
    ivec2 size = textureSize(depthTexture, 0);
    ivec2 sizeMS = textureSize(depthTextureMS);
    if (size.x > 0)
        d = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
    else if (sizeMS.x > 0)
        d = texelFetch(depthTextureMS, clamp(ivec2(uv * vec2(sizeMS)), ivec2(0), sizeMS - 1), 0).r;
    else
    {
        ivec3 cube = textureSize(cloudDepthTexture, 0);
        if (cube.x <= 0 || cube.z < 6)
            return ORVEL_DEPTH_FAR_AWAY;
        vec2 st;
        int face = CubeFaceAndTexCoord(boltPosition - cameraPosition, st);
        ivec2 texel = clamp(ivec2(st * float(cube.x)), ivec2(0), ivec2(cube.x - 1));
        d = texelFetch(cloudDepthTexture, ivec3(texel, face), 0).y;
    }
    return DepthToFadeDistance(d, depthToDistance) * maxCloudDistanceMetres;
}

void main()
{
    float grown = progress > 0.0 ? progress : 1.0;
    if (arrival > grown)
        discard;
    if (boltDistance >= SceneDistance())
        discard;
    // Across the strip: the core within one core width, then a glow that falls off outside it.
    float t = abs(across) * max(glow.x, 1.0);
    float profile = t <= 1.0 ? 1.0 : 0.15 * exp(-2.0 * (t - 1.0));
    fragColour = vec4(boltRadiance * profile, 0.0);
}
