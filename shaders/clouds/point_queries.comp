// "point_queries": one group per point query; query k reads the input at queryStart + k and writes result
// k: what the interpolated cloud texture and the rain map hold at the point.
#include "clouds/cloud_lighting.glsl"
#include "clouds/cloud_per_view_constants.glsl"
#include "clouds/cloud_volume.glsl"
#include "clouds/query_records.glsl"

layout(local_size_x = 1) in;

layout(std430) readonly buffer queryInputs
{
    vec4 queryInputs_data[];
};
layout(std430) writeonly buffer volumeQueries
{
    VolumeQueryResult volumeQueries_data[];
};

uniform sampler2D rainMapTexture;

void main()
{
    int k = int(gl_WorkGroupID.x);
    int inputIndex = queryStart + k;
    if (k >= volumeQueries_data.length() || inputIndex >= queryInputs_data.length())
        return;
    vec4 pos = queryInputs_data[inputIndex];
    vec3 f = CloudBoxCoords(pos.xyz);
    KeyframeTexel t = CloudTexelAt(f);
    vec4 rain = vec4(0.0);
    if (textureSize(rainMapTexture, 0).x > 0)
        rain = textureLod(rainMapTexture, f.xy, 0.0);

    VolumeQueryResult r;
    r.pos = vec4(pos.xyz, 1.0);
    r.valid = 1;
    r.density = t.density;
    r.light = t.directLight;
    CloudLightModel m = MakeCloudTexelLightModel(lightAsymmetry, sunDirection);
    CloudDiffuseLight d = CloudTexelDiffuse(t, m);
    r.secondaryLight = CloudSunDiffuseDown(d, t.directLight, m);
    r.skyLight = CloudSkyDiffuseDown(d);
    r.precipitationFactor = rain.g;
    r.rain = rain.r;
    r.cloudThickness = rain.b;
    volumeQueries_data[k] = r;
}
