// The cloud volumes of a layer (GpuCloudVolume in clouds/volume/basegpucloudgenerator.h), read by the density
// pass: `transform` takes a point of the grid in box fractions (0 to 1 on each axis) to the volume's
// own frame, where a box spans -extents to +extents and an ellipsoid has the semi-axes extents.
#pragma once

#define CLOUD_VOLUME_BOX 1
#define CLOUD_VOLUME_ELLIPSOID 2

struct GpuCloudVolume
{
    mat4 transform;
    vec3 extents;
    int volumeType;
    vec2 strengthAndSoftness; // humidity inside; fraction of the size over which it fades at the surface
    vec2 spare;
};

layout(std430) readonly buffer cloudVolumes
{
    GpuCloudVolume cloudVolumes_data[];
};
