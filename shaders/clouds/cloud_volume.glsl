// The interpolated 3D cloud texture (cloudDensity, in the texel layout of common/keyframe_texture.glsl)
// read at places given in km, and the optical depth of its cloud along a segment. Box coordinates are
// fractions of the cloud layer: (0, 0, 0) its lower south-west corner (cloudOriginKm), 1 across its width
// and its height. Across the layer's sides the bound sampler decides (the layer repeats, or its edge
// continues); below and above the layer there is no cloud.
#ifndef ORVEL_CLOUD_VOLUME_GLSL
#define ORVEL_CLOUD_VOLUME_GLSL
#include "clouds/cloud_constants.glsl"
#include "common/keyframe_texture.glsl"

uniform sampler3D cloudDensity;

vec3 CloudBoxCoords(vec3 posKm)
{
    return (posKm - cloudOriginKm) * inverseScales;
}

float CloudLayerHeightKm()
{
    return 1.0 / inverseScales.z;
}

bool CloudVolumeExists()
{
    return textureSize(cloudDensity, 0).x > 0;
}

// The texel at box coordinates f; outside the layer's height: clear air in full light.
KeyframeTexel CloudTexelAt(vec3 f)
{
    if (f.z < 0.0 || f.z > 1.0 || !CloudVolumeExists())
    {
        return DecodeKeyframeTexel(vec4(0.0));
    }
    return DecodeKeyframeTexel(textureLod(cloudDensity, f, 0.0));
}

float CloudDensityAt(vec3 f)
{
    if (f.z < 0.0 || f.z > 1.0)
        return 0.0;
    return textureLod(cloudDensity, f, 0.0).b;
}

// What a segment meets of the cloud.
struct CloudSegment
{
    float opticalDepth;   // extinction x density integrated along the segment
    float meanDensity;    // the density along the part of the segment inside the layer (0 when none)
    float unitDepthKm;    // distance from the start at which the optical depth reaches 1 (the segment's
                          // length when it never does)
};

// The segment from a to b (km), clipped to the layer's height and integrated at the midpoints of steps of
// at most half a cell.
CloudSegment IntegrateCloudSegment(vec3 a, vec3 b)
{
    CloudSegment s;
    s.opticalDepth = 0.0;
    s.meanDensity = 0.0;
    float totalKm = length(b - a);
    s.unitDepthKm = totalKm;
    ivec3 size = textureSize(cloudDensity, 0);
    if (!(totalKm > 0.0) || size.x == 0)
        return s;
    vec3 fa = CloudBoxCoords(a), fb = CloudBoxCoords(b);
    float t0 = 0.0, t1 = 1.0;
    float dz = fb.z - fa.z;
    if (abs(dz) < 1e-9)
    {
        if (fa.z < 0.0 || fa.z > 1.0)
            return s;
    }
    else
    {
        float ta = (0.0 - fa.z) / dz, tb = (1.0 - fa.z) / dz;
        t0 = max(t0, min(ta, tb));
        t1 = min(t1, max(ta, tb));
        if (t1 <= t0)
            return s;
    }
    float insideKm = totalKm * (t1 - t0);
    vec3 cellKm = vec3(1.0 / inverseScales.xy, CloudLayerHeightKm()) / vec3(size);
    float cell = min(min(cellKm.x, cellKm.y), cellKm.z);
    int steps = int(clamp(ceil(insideKm / (0.5 * cell)), 1.0, 2048.0));
    float dt = (t1 - t0) / float(steps);
    float stepKm = totalKm * dt;
    float densitySum = 0.0;
    bool reached = false;
    for (int i = 0; i < steps; ++i)
    {
        float t = t0 + (float(i) + 0.5) * dt;
        float d = CloudDensityAt(mix(fa, fb, t));
        float depth = extinctionPerKm * d * stepKm;
        if (!reached && s.opticalDepth + depth >= 1.0)
        {
            // Where within this step the depth reaches 1, the density being constant over it.
            float part = (1.0 - s.opticalDepth) / depth;
            s.unitDepthKm = totalKm * (t0 + (float(i) + part) * dt);
            reached = true;
        }
        s.opticalDepth += depth;
        densitySum += d;
    }
    s.meanDensity = densitySum / float(steps);
    return s;
}

#endif
