// The per-frame constant record of the effect "clouds" (CloudConstants in clouds/render/basecloudrenderer.h).
// Distances in km; directions are unit vectors towards the light, x east, y north, z up.
#ifndef ORVEL_CLOUD_CONSTANTS_GLSL
#define ORVEL_CLOUD_CONSTANTS_GLSL

layout(std140, binding = 9) uniform CloudConstants
{
    vec3 inverseScales;       // (1 / width, 1 / width, 1 / height) of the cloud box
    float sunlitPrecipitation; // precipitation x the sun's elevation factor
    vec3 selectY;             // (0, 1, 0)
    float interpolation;      // blend of the two keyframe textures
    vec3 noiseScale;
    float lightAsymmetry;     // Henyey-Greenstein asymmetry of the cloud droplets
    vec4 lightResponse;       // (0.25 direct, 0.079577 indirect, 0, ambient)
    vec3 sunDirection;
    float extinctionPerKm;    // extinction of cloud of density 1 (keyframe texel b = 1), per km
    vec3 cloudOriginKm;       // lower south-west corner of the cloud box
    float skyScalar;          // the sky's brightness
    vec3 selectXZ;            // (1, 0, 1)
    float fractalWavelengthKm;
    vec3 selectXZ2;           // (1, 0, 1)
    float skyRangeScale;      // altitude km to the fade tables' 0..1: h * scale + offset
    vec2 cloudConstantsReserved1;
    vec2 precipitationWindOffset;
    vec3 skyColour;
    float edgeSharpness;
    float cloudConstantsReserved2;
    float maxFadeDistanceKm;
    float edgeNoiseAmplitude;
    float skyRangeOffset;
    vec3 crossSectionOffset;
    int edgeNoiseOctaves;
    vec3 noiseFrequency;      // edge-noise cells per km
    float rainEffect;         // rain effect strength x precipitation
    vec3 blackbodyColour;     // black-body radiance at the cloud base's air temperature (lightning glow)
    float precipitation;
    vec3 blackbodyColourTop;  // the same at the cloud top
    float edgeNoiseTextureSize;
    vec3 skyDirection2;       // towards the moon
    float baseNoiseFactor;
    vec3 noiseOffset;         // drift of the edge noise, in noise-texture units (0..1)
    float constantFactor;     // 6.25
    float rainThreshold;
    float edgeWorleyScale;
    float edgeWorleyNoise;
    float rainEdge;
    vec3 rainCentreKm;
    float rainRadiusKm;
    vec3 selectHalf;          // (0.5, 0.5, 0.5)
    float noiseTime;          // seconds x 0.3
};

#endif
