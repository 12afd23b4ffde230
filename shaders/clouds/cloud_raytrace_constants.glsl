// The render pass's own record of the effect "clouds" (CloudRaytraceConstants in clouds/render/basecloudrenderer.h):
// what the raytrace and light-pass shaders need of the view itself. The depth texture's texels are the
// view's raw depths; DepthToFadeDistance with viewDepthToDistance gives the distance along viewAxis over the
// maximum fade distance, and dividing by dot(direction, viewAxis) the distance along a ray.
#ifndef ORVEL_CLOUD_RAYTRACE_CONSTANTS_GLSL
#define ORVEL_CLOUD_RAYTRACE_CONSTANTS_GLSL

// Bits of raytraceFlags: which textures are there (an unbound texture cannot be told from a small one).
const uint CLOUD_RAYTRACE_DEPTH_AVAILABLE = 1u;
const uint CLOUD_RAYTRACE_WRAP = 2u;
const uint CLOUD_RAYTRACE_CLOUD_VOLUME = 4u;
const uint CLOUD_RAYTRACE_LIGHT_TABLE = 8u;
const uint CLOUD_RAYTRACE_FADE_TEXTURES = 16u;
const uint CLOUD_RAYTRACE_SCATTERING_VOLUME = 32u;
const uint CLOUD_RAYTRACE_NOISE = 64u;
const uint CLOUD_RAYTRACE_RAIN_MAP = 128u;
const uint CLOUD_RAYTRACE_UPDATE_TEXTURE = 256u;
const uint CLOUD_RAYTRACE_RAINBOW = 512u;
const uint CLOUD_RAYTRACE_SCATTERING_TABLE = 1024u;

bool CloudRaytraceHas(uint flag);

layout(std140, binding = 14) uniform CloudRaytraceConstants
{
    vec4 viewDepthToDistance;
    vec3 viewAxis;        // unit, world: the direction the view looks along
    uint frameIndex;      // changes every frame: the per-texel jitter of the ray-march start
    uint raytraceFlags;   // CLOUD_RAYTRACE_* bits
    float rainToSnow;     // 0 rain, 1 snow
    vec2 cloudRaytraceReserved;
};

bool CloudRaytraceHas(uint flag)
{
    return (raytraceFlags & flag) != 0u;
}

#endif
