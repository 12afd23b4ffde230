#pragma once
// A force of a cloud tool on the fluid solver: one element of the solver's storage block
// "cloudAffectors" (shaders/gpu_clouds/cloud_affector.glsl). The cloud keyframer keeps them by id (the
// editor's cloud tool keeps entry 1) and the renderer hands a copy to every solver step.
#include "clouds/keyframes/shaderrecords.h"

namespace orvel::clouds
{
struct CloudAffector
{
    vec3 position; // km
    int type = 0; // the tool's CloudToolType
    vec3 motion;
    float strength = 0.0f;
    float spare[3] = {0.0f, 0.0f, 0.0f};
    float size = 0.0f; // km
};
static_assert(sizeof(CloudAffector) == 48, "CloudAffector is 48 bytes");
} // namespace orvel::clouds
