// The precipitation renderer's records (clouds/weather/baseprecipitationrenderer.h: RainConstants,
// RainPerViewConstants and RainBatchConstants), the textures of the effect "rain", and what the particle
// stages share.
//
// Matrices marked "transposed" were transposed before upload: a shader writes v * M with them. Matrices
// uploaded as stored (row-vector form) are read as M * v.
#ifndef ORVEL_RAIN_CONSTANTS_GLSL
#define ORVEL_RAIN_CONSTANTS_GLSL

layout(std140, binding = 10) uniform RainConstants
{
    mat4 rainMapTransform;    // world metres to rain-map coordinates: vec4(p, 1) * rainMapTransform (the
                              // cloud record's matrix is in column form); all zero while no rain map is bound
    mat4 cubemapTransform;    // as stored: world directions to cube-map directions
    vec4 lightColour;         // xyz: irradiance of the two lights together (sun and moon)
    vec3 skyColour;           // irradiance of the sky on a horizontal surface at the camera
    float particleSizeMetres; // drop or flake diameter
    vec3 fallVelocity;        // metres per second (z < 0: falling), tilted by the wind
    float intensity;          // the view's smoothed intensity, 0 to 1
    float waver;              // snow: amplitude of a flake's wandering, metres; 0 for rain
    float brightness;         // radiance multiplier
    float previousPhase;      // the waver phase of the previous frame
    float phase;              // the waver phase now
    float timeStep;           // seconds since the previous frame
    float radiusMetres;       // half the side of the particle zone, a cube around the camera
    vec2 rainReserved;
};

layout(std140, binding = 8) uniform RainPerViewConstants
{
    mat4 viewProj[2];            // transposed; centred (camera at the origin), near 0.05 m, far 50 m: [0] previous, [1] now
    mat4 view[2];                // transposed; [0] previous, [1] now
    mat4 rainDepthTransform;     // as stored: world metres to the clip space of the rain depth texture
    vec4 viewportScaleOffset;
    vec4 cameraPosition[2];      // metres: [0] previous, [1] now
    vec4 zonePosition[2];        // where the particle lattice stands, [0] previous, [1] now; xyz within [-R, R)
    vec4 nearDepthToDistance;    // depth-to-distance parameters of viewProj's projection
    vec4 depthToDistance;        // depth-to-distance parameters of the scene's depth texture
    vec4 viewportTexCoords;      // (width, height, x, y) of the viewport in the depth texture, y from the top
    vec2 perViewReserved0;
    vec2 viewportPixels;         // width, height
    vec3 streak;                 // how far the zone moved between the last two frames (smoothed), metres
    float farFade;               // 250 m as a fraction of the maximum fade distance
    float rainDepthTextureScale; // multiplies the rain depth texture's values
    float softFade;              // 2 cm as a fraction of the maximum fade distance
    float minDistanceMetres;     // nearer particles are not shown
    float perViewReserved1;      // 1 while a rain depth texture is bound, else 0
};

// The batch of particles that a prepare pass and the draw after it take: particles firstParticle to
// firstParticle + batchCount - 1, whose records (rain/particles.glsl) lie from the start of rainParticles.
layout(std140, binding = 17) uniform RainBatchConstants
{
    int firstParticle;
    int batchCount;
    int batchReserved0;
    int batchReserved1;
};

// Whether the rain depth texture holds roofs: an unbound sampler cannot be told from a bound one by its size.
#define RAIN_DEPTH_TEXTURE_BOUND (perViewReserved1 > 0.5)

#endif
