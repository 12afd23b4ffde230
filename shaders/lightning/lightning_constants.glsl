// The lightning renderer's two records (clouds/weather/baselightningrenderer.h: LightningConstants and
// LightningPerViewConstants), the vertex record the fractal passes write, and the random numbers they
// share.
#ifndef ORVEL_LIGHTNING_CONSTANTS_GLSL
#define ORVEL_LIGHTNING_CONSTANTS_GLSL

layout(std140, binding = 10) uniform LightningConstants
{
    vec3 colour;
    float branchAngle;           // radians between a branch and its parent
    vec3 startPos;               // metres
    int numSegmentsExponent;     // 7: the main channel's 128 segments; 5: a branch's 32
    vec3 endPos;                 // metres
    float thicknessMetres;       // of what is being drawn
    float roughness;             // sideways displacement of a midpoint relative to its segment's length
    float motion;
    int numLevels;
    int numBranches;             // branches per parent
    int branchesPerParentLevel;  // branches of the parent level
    float strikeLength;          // metres: the main channel's start-to-end length, halved per level
    int branchInterval;          // parent segments between two roots of branches
    float strikePhase;           // the bolt's wandering: motion x time / lifetime / 16
    int randomSeed;
    float maxRadiance;
    float progress;              // growth of the strike, 0 to 1 along the main channel; 0: fully grown
    float strikeBrightness;      // flicker, 0 to 1
    int firstVertex;             // the branch being drawn: its first record
    int level;                   // the level being generated or drawn
    vec2 lightningReserved;
};

layout(std140, binding = 8) uniform LightningPerViewConstants
{
    mat4 viewProj;               // transposed: clip = vec4(world, 1) * viewProj
    vec4 depthToDistance;        // of the view's depth texture, for maxCloudDistanceMetres
    vec4 viewportTexCoords;      // (width, height, x, y) of the viewport in the depth texture, y from the top
    vec4 transparencyValues;
    vec2 viewportPixels;
    vec2 glow;                   // x: the glow's full width in core widths
    vec2 perViewReserved0;
    float exposure;
    float minPixelWidth;         // the main channel's core is at least this wide
    vec4 viewportScaleOffset;
    vec3 cameraPosition;         // metres
    float maxCloudDistanceMetres;
    vec4 perViewReserved1;
};

// One point of the bolt.
struct LightningVertex
{
    vec4 position;  // xyz metres; w: width relative to the level's thickness
    vec4 texCoords; // x: fraction along its branch; y: brightness relative to the main channel;
                    // z: when the growing strike reaches it (0 at the start, 1 at the end of the main channel)
};

const int LIGHTNING_BRANCH_RECORDS = 33;

uvec3 LightningHash(uvec3 v)
{
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}

#endif
