// The fluid solver of the cloud layer (BaseGpuCloudGenerator::SimulationStep): a semi-Lagrangian,
// incompressible flow of moist air on the density grid (Stam's stable fluids, with Fedkiw's vorticity
// confinement and a warm-cloud microphysics of vapour, cloud water and latent heat).
//
// The grid: one cell per texel of the density grid, x east, y north, z up; cells of extentsKm / size
// (km). Across x and y the layer repeats when it wraps (wrap = 1) and is closed by walls otherwise; the
// bottom and top of the layer are walls. Walls let nothing through and do not hold the air back along
// them (free slip).
//
// The solver's textures (RGBA32F):
//   velocity        (u, v, w, d): km/s on a staggered (marker-and-cell) grid: texel (i, j, k) holds u on
//                   the face between cells i and i + 1, v between j and j + 1, w between k and k + 1; faces
//                   in a wall hold 0. d is the cloud density the force pass last saw there.
//   properties      (d, q, s, 0) at the cell centres: d the cloud density (0 clear; 1 holds kCloudWater of
//                   condensed water); q the water vapour, both as fractions of saturationHumidity (the
//                   saturation humidity in the middle of the layer); s the static temperature T + L z (K),
//                   with L the dry-adiabatic lapse rate (solverConstant, 10 K/km) and z the altitude in km,
//                   which air keeps as it rises or sinks without condensing.
//   divergence      (div u, 0, 0, 0): 1/s.
//   pressure        (p, 0, 0, 0): the potential whose gradient the projection takes away (km^2/s).
//   vorticity       (curl u, |curl u|): 1/s.
//   vorticity field (N, |grad |curl u||): N the unit vector up the gradient of the vorticity's size.
//
// The air around the clouds cools by kEnvironmentLapseRate per km from groundTemperatureK at the
// ground: a parcel that is warmer (in static temperature) than that air rises, and the weight of its
// cloud water pulls it down. Vapour above saturation condenses into cloud water, and cloud water
// evaporates into air below saturation; each releases or takes the latent heat.
#pragma once
#include "gpu_clouds/gpu_cloud_constants.glsl"

const float kGravity = 0.00981;              // km/s^2
const float kGasConstant = 0.000287;         // of dry air, with g and the lapse rate in km (see the C++ side)
const float kLatentHeatOverCp = 2490.0;      // K per kg/kg of vapour condensed: 2.5e6 J/kg / 1004 J/(kg K)
const float kCloudWater = 0.1;               // condensed water at density 1, as a fraction of saturationHumidity
const float kEnvironmentLapseRate = 4.0;     // K/km: stable for dry air and for cloudy air
const float kMaxSpeed = 0.05;                // km/s: no wind component of the layer grows beyond 50 m/s
const float kTemperatureResolution = 2e-4;   // K: a few float steps of a temperature near 300 K
// The tools (CloudAffector): the renderer tracks a tool's motion as at most 1000 along the drag (the
// cloud tool adds 25 upwards), read here as 25 m/s (and 0.6 m/s up); inside its radius the air takes the
// tool's motion within kToolResponseSeconds / strength, the vortex tool (type 2) adds a turn of up to
// kVortexSpeed x strength, and the cloud tool (type 1) moistens the air to kToolSaturation.
const float kMotionScale = 2.5e-5;           // km/s per unit of motion
const float kToolResponseSeconds = 60.0;
const float kVortexSpeed = 0.02;             // km/s
const float kToolSaturation = 1.02;
const int kCloudToolType = 1;
const int kVortexToolType = 2;

bool WrapsAcross()
{
    return wrap != 0u;
}

// A cell of the grid for an index at most one grid size outside it: repeated across a wrapping layer,
// clamped otherwise. (Without integer division, which software rasterisers do one lane at a time.)
ivec3 GridCell(ivec3 q, ivec3 size)
{
    if (WrapsAcross())
    {
        q.xy += mix(ivec2(0), size.xy, lessThan(q.xy, ivec2(0)));
        q.xy -= mix(ivec2(0), size.xy, greaterThanEqual(q.xy, size.xy));
    }
    else
        q.xy = clamp(q.xy, ivec2(0), size.xy - 1);
    q.z = clamp(q.z, 0, size.z - 1);
    return q;
}

bool Inside(ivec3 q, ivec3 size)
{
    return all(greaterThanEqual(q, ivec3(0))) && all(lessThan(q, size));
}

vec3 CellKm(ivec3 size)
{
    return extentsKm / vec3(size);
}

float AltitudeKm(int k, ivec3 size)
{
    return baseAltitudeKm + (float(k) + 0.5) * layerThicknessKm / float(size.z);
}

// Whether the face that texel q holds along axis a lies in a wall (or outside the grid).
bool WallFace(ivec3 q, int a, ivec3 size)
{
    if (a < 2 && WrapsAcross())
        return false;
    return q[a] < 0 || q[a] >= size[a] - 1;
}

// The face velocities texel q holds, for any q: the faces in walls are 0; across a wall the velocity
// along it is that of the nearest cell (free slip).
vec4 FaceVelocity(readonly image3D velocity, ivec3 q, ivec3 size)
{
    vec4 v = imageLoad(velocity, GridCell(q, size));
    for (int a = 0; a < 3; ++a)
        if (WallFace(q, a, size))
            v[a] = 0.0;
    return v;
}

vec4 WithoutWallFaces(vec4 v, ivec3 q, ivec3 size)
{
    for (int a = 0; a < 3; ++a)
        if (WallFace(q, a, size))
            v[a] = 0.0;
    return v;
}

// The velocity at the centre of cell q: the mean of the two faces along each axis.
vec3 CentreVelocity(readonly image3D velocity, ivec3 q, ivec3 size)
{
    vec3 upper = FaceVelocity(velocity, q, size).xyz;
    vec3 lower = vec3(FaceVelocity(velocity, q - ivec3(1, 0, 0), size).x,
                      FaceVelocity(velocity, q - ivec3(0, 1, 0), size).y,
                      FaceVelocity(velocity, q - ivec3(0, 0, 1), size).z);
    return 0.5 * (upper + lower);
}

// The solver reads its own textures as images (exact texels, and faster than texture fetches on a
// software rasteriser): inputs are declared layout(rgba32f) readonly uniform image3D.

// Trilinear interpolation of a texture at x in cell coordinates (cell i's texel at i): repeated across
// a wrapping layer, clamped to the outer texels otherwise.
vec4 SampleCells(readonly image3D field, vec3 x, ivec3 size)
{
    if (WrapsAcross())
        x.xy -= vec2(size.xy) * floor(x.xy / vec2(size.xy));
    else
        x.xy = clamp(x.xy, vec2(0.0), vec2(size.xy - 1));
    x.z = clamp(x.z, 0.0, float(size.z - 1));
    vec3 b = floor(x);
    vec3 f = x - b;
    ivec3 i = ivec3(b);
    vec4 c000 = imageLoad(field, GridCell(i, size));
    vec4 c100 = imageLoad(field, GridCell(i + ivec3(1, 0, 0), size));
    vec4 c010 = imageLoad(field, GridCell(i + ivec3(0, 1, 0), size));
    vec4 c110 = imageLoad(field, GridCell(i + ivec3(1, 1, 0), size));
    vec4 c001 = imageLoad(field, GridCell(i + ivec3(0, 0, 1), size));
    vec4 c101 = imageLoad(field, GridCell(i + ivec3(1, 0, 1), size));
    vec4 c011 = imageLoad(field, GridCell(i + ivec3(0, 1, 1), size));
    vec4 c111 = imageLoad(field, GridCell(i + ivec3(1, 1, 1), size));
    return mix(mix(mix(c000, c100, f.x), mix(c010, c110, f.x), f.y), mix(mix(c001, c101, f.x), mix(c011, c111, f.x), f.y),
               f.z);
}

// The atmosphere of the saturation function (the C++ SaturationHumidity): pressure in kPa at altitude z
// (km) and the saturation humidity (kg/kg) at temperature t there.
float PressureKPa(float zKm)
{
    float ratio = max(groundTemperatureK - solverConstant * zKm, 1.0) / max(groundTemperatureK, 1.0);
    return 100.0 * pow(ratio, kGravity / (solverConstant * kGasConstant));
}

float SaturationAt(float t, float zKm)
{
    return (0.38016 / PressureKPa(zKm)) * exp(17.67 - 4302.645 / max(t - 29.5, 1.0));
}

// The unit of the vapour and cloud water of the properties.
float ReferenceHumidity()
{
    return saturationHumidity > 1e-6 && saturationHumidity < 1.0 ? saturationHumidity : 0.01;
}

float Temperature(float staticTemperature, float zKm)
{
    return staticTemperature - solverConstant * zKm;
}

float EnvironmentTemperature(float zKm)
{
    return groundTemperatureK - kEnvironmentLapseRate * zKm;
}

float EnvironmentStaticTemperature(float zKm)
{
    return EnvironmentTemperature(zKm) + solverConstant * zKm;
}

// The horizontal offset from an affector to a point (km), the nearest repeat of the layer when it wraps.
vec2 AffectorOffset(vec2 pointKm, vec2 affectorKm)
{
    vec2 d = pointKm - affectorKm;
    if (WrapsAcross())
    {
        vec2 size = max(extentsKm.xy, vec2(1e-6));
        d -= round(d / size) * size;
    }
    return d;
}

// How much an affector of size (radius, km) acts at horizontal distance r: 1 at its centre, falling
// smoothly to 0 at its edge; 0 for a size that is not positive (or not a number).
float AffectorWeight(float r, float size)
{
    if (!(size > 0.0) || !(r < size))
        return 0.0;
    float x = r / size;
    float a = 1.0 - x * x;
    return a * a;
}

// The fraction of the way to its target that an affector of that strength moves the air in one step.
float AffectorRate(float strength, float weight)
{
    return clamp(strength * weight * timeStepSeconds / kToolResponseSeconds, 0.0, 1.0);
}
