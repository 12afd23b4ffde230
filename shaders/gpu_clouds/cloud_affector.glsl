// The forces of the cloud tools on the fluid solver (CloudAffector in clouds/volume/basegpucloudgenerator.h).
#pragma once

struct CloudAffector
{
    vec3 position; // km
    int type;
    vec3 motion;
    float strength;
    vec3 spare;
    float size; // km
};

layout(std430) readonly buffer cloudAffectors
{
    CloudAffector cloudAffectors_data[];
};
