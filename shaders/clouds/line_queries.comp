// "line_queries": one group per line query; query k reads its ends at queryStart + 2k and + 2k + 1 and
// writes result k: the optical depth of the cloud along the line and the light that passes.
#include "clouds/cloud_per_view_constants.glsl"
#include "clouds/cloud_volume.glsl"
#include "clouds/query_records.glsl"

layout(local_size_x = 1) in;

layout(std430) readonly buffer queryInputs
{
    vec4 queryInputs_data[];
};
layout(std430) writeonly buffer lineQueryResults
{
    LineQueryResult lineQueryResults_data[];
};

void main()
{
    int k = int(gl_WorkGroupID.x);
    int first = queryStart + 2 * k;
    if (k >= lineQueryResults_data.length() || first + 1 >= queryInputs_data.length())
        return;
    vec3 a = queryInputs_data[first].xyz;
    vec3 b = queryInputs_data[first + 1].xyz;
    CloudSegment s = IntegrateCloudSegment(a, b);

    LineQueryResult r;
    r.pos1 = vec4(a, 1.0);
    r.pos2 = vec4(b, 1.0);
    float len = length(b - a);
    r.unitDepthPosKm = len > 0.0 ? a + (b - a) * (s.unitDepthKm / len) : b;
    r.valid = 1;
    r.density = s.meanDensity;
    r.visibility = exp(-s.opticalDepth);
    r.opticalDepth = s.opticalDepth;
    r.distanceKm = s.unitDepthKm;
    lineQueryResults_data[k] = r;
}
