// The constant record of every pass of "orvel_gpu_clouds" (GpuCloudConstants in
// clouds/volume/basegpucloudgenerator.h, register 8). The C++ record stores matrices row by row; read here
// column-major, `transformMatrix` is the matrix the C++ side transposed into it.
#pragma once

layout(std140, binding = 8) uniform GpuCloudConstants
{
    mat4 transformMatrix;
    vec4 fillRange;
    vec3 gridAspect;
    float noiseResolution;
    vec2 extinctions;
    float stepLength;
    float baseAltitudeKm;
    uvec3 spareA;
    int noiseOctaves;
    uvec3 threadOffset;
    float spareB;
    float noisePhase;
    float noisePersistence;
    float cloudiness;
    float inverseLightGridDepth;
    float inverseGridDepth;
    float gridDepth;
    float baseLayer;
    float transition;
    float upperDensity;
    float diffusivity;
    float octaveNormaliser;
    float maskThickness;
    vec2 maskCentre;
    float maskRadius;
    float maskInnerRadius;
    vec3 extentsKm;
    float timeStepSeconds;
    vec3 lightDirection;
    float jacobiWeightA;
    float jacobiWeightB;
    uint wrap;
    float viscosityTerm;
    float groundTemperatureK;
    vec3 originKm;
    float vorticityConfinement;
    float worleyNoise;
    float worleyScale;
    float spareC;
    int affectorCount;
    float saturationHumidity;
    int cloudVolumeCount;
    float spareD;
    float solverConstant;
    float layerThicknessKm;
};
