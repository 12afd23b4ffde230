// The constant record of the effect "spherical_harmonics" (platform/crossplatform/sphericalharmonics.h).
#ifndef ORVEL_SH_CONSTANTS_GLSL
#define ORVEL_SH_CONSTANTS_GLSL
layout(std140, binding = 24) uniform SphericalHarmonicsConstants
{
    int cubeSize;   // texels along a face edge of mip 0
    int bands;      // bands computed (1 to 3)
    int groupsX;    // thread groups per face in the projection pass
    int groupCount; // partial sums the projection pass wrote
    int face;       // face of the mip copy and the probe
    int mip;        // level read by the mip copy and the probe
    float blend;    // weight of what the copied level held before
    int pad28;
    ivec4 probeRect; // x, y, width, height
};

// The nine real basis functions of bands 0 to 2 for a unit direction d (x east, y north, z up).
void ShBasis(vec3 d, out float y[9])
{
    y[0] = 0.282095;
    y[1] = 0.488603 * d.y;
    y[2] = 0.488603 * d.z;
    y[3] = 0.488603 * d.x;
    y[4] = 1.092548 * d.x * d.y;
    y[5] = 1.092548 * d.y * d.z;
    y[6] = 0.315392 * (3.0 * d.z * d.z - 1.0);
    y[7] = 1.092548 * d.x * d.z;
    y[8] = 0.546274 * (d.x * d.x - d.y * d.y);
}
#endif
