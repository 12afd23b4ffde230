// Probes of the sky's tables and textures for the tests: each invocation answers one query from
// probeInput into probeOutput through the same functions the sky's shaders and their readers use.
#include "sky/multiple_scattering.glsl"
#include "common/sky_textures.glsl"

layout(local_size_x = 64) in;

layout(std140, binding = 23) uniform ProbeConstants
{
    mat4 worldToLight;
    ivec4 probeCount; // x queries
};

layout(std430) readonly buffer probeInput
{
    vec4 probeInput_data[];
};
layout(std430) writeonly buffer probeOutput
{
    vec4 probeOutput_data[];
};

uniform sampler2D lossTexture;
uniform sampler2D inscTexture;
uniform sampler2D skylTexture;
uniform sampler3D volumeTexture;
uniform sampler2D lightTableTexture;

void main()
{
    int i = int(gl_GlobalInvocationID.x);
    if (i >= probeCount.x)
        return;
    vec4 q = probeInput_data[i];
#if PROBE == 0
    // x altitude km, y mu: the sun's transmittance from the table.
    probeOutput_data[i] = vec4(SunTransmittance(groundRadiusKm + q.x, q.y), 1.0);
#elif PROBE == 1
    // x altitude km, y muS: the multiple-scattering transfer f_ms (rgb) and L2's green (a).
    vec3 secondOrder, transfer;
    ComputeMultipleScattering(groundRadiusKm + q.x, q.y, secondOrder, transfer);
    probeOutput_data[i] = vec4(transfer, secondOrder.g);
#elif PROBE == 2
    // x distance fraction, yzw direction: loss, in-scatter and skylight of the fade textures.
    probeOutput_data[3 * i + 0] = SampleSkyFade(lossTexture, q.x, q.yzw);
    probeOutput_data[3 * i + 1] = SampleSkyFade(inscTexture, q.x, q.yzw);
    probeOutput_data[3 * i + 2] = SampleSkyFade(skylTexture, q.x, q.yzw);
#elif PROBE == 3
    // x distance fraction, yzw direction: the scattering volume.
    probeOutput_data[i] = SampleSkyScatteringVolume(volumeTexture, worldToLight, q.yzw, q.x);
#elif PROBE == 4
    // x altitude km, y the maximum altitude km, z row: the light table as its readers sample it.
    probeOutput_data[i] = SampleSkyLightTable(lightTableTexture, int(q.z), q.x, q.y);
#else
    // x altitude km, y the maximum altitude km, z row, w the range's low end km (its high end is 3 km
    // above it): the cubic through the table at the range's ends and thirds, as the cloud march takes it.
    vec3 v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = SampleSkyLightTable(lightTableTexture, int(q.z), q.w + float(k), q.y).rgb;
    SkyLightCubic c = MakeSkyLightCubic(q.w, 3.0, v[0], v[1], v[2], v[3]);
    probeOutput_data[i] = vec4(SkyLightCubicAt(c, q.x), 1.0);
#endif
}
