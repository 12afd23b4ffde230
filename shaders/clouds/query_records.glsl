// The GPU query records of the effect "clouds" (VolumeQueryResult and LineQueryResult in
// clouds/render/basecloudrenderer.h) and their storage blocks. Positions are km, w = 1.
//
// queryInputs holds the points of the point queries in id order, then each line query's two ends;
// a line dispatch reads its ends from element queryStart on.
#ifndef ORVEL_QUERY_RECORDS_GLSL
#define ORVEL_QUERY_RECORDS_GLSL

struct VolumeQueryResult
{
    vec4 pos;
    int valid;
    float density;              // cloud density at pos (0 to 1)
    float light;                // transmittance of the direct light to pos
    float secondaryLight;       // the sunlight scattered on its way that goes down through a level surface at
                                // pos, a share of the sun's irradiance on a level surface
    float skyLight;             // the same of the sky's diffuse light, a share of its irradiance on the top
    float precipitationFactor;  // 1 where the cloud over pos is thick enough for rain to fall (rain map g)
    float rain;                 // the rain map's rain at pos (precipitation x where it falls)
    float cloudThickness;       // fraction of the layer's height filled with cloud over pos
};

struct LineQueryResult
{
    vec4 pos1;
    vec4 pos2;
    vec3 unitDepthPosKm;        // where along the line the optical depth reaches 1 (pos2 when it never does)
    int valid;
    float density;              // mean density of the cloud the line crosses
    float visibility;           // exp(-optical depth): the fraction of the light that passes along the line
    float opticalDepth;         // extinction x density integrated along the line
    float distanceKm;           // distance from pos1 to unitDepthPosKm
};

#endif
