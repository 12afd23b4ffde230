// "force": the forces of the step on the velocity (inputTexture3D, staggered):
//   vorticity confinement  epsilon h |curl u| (N x curl u) (Fedkiw, Stam and Jensen, with their
//                          epsilon taken in units of the local rate of turning, so that the
//                          vorticityConfinement of the keyframer is a pure number), which gives back
//                          the small vortices that the grid's numerical diffusion smooths away; over at
//                          most the time a vortex takes to turn a radian, so that a step adds no more
//                          than epsilon times the vortex's own speed;
//   buoyancy               g ((s - s_environment) / T_environment - cloud water): warmer air rises, the
//                          weight of the cloud water pulls it down;
//   the affectors          inside a tool's radius the air takes the tool's motion (the vortex tool also
//                          turns it).
// Confinement and buoyancy are found at the cell centres and averaged onto the faces; the tools act at
// the faces themselves. Every component stays within kMaxSpeed; the fourth channel takes the cloud
// density of the cell.
#include "gpu_clouds/solver_affectors.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;  // velocity
layout(rgba32f) readonly uniform image3D inputTexture3DB; // properties
layout(rgba32f) readonly uniform image3D inputTexture3DC; // vorticity
layout(rgba32f) readonly uniform image3D inputTexture3DD; // vorticity field

// The vorticity confinement at the centre of cell c (Confinement) and the buoyancy there (Lift), as
// changes of velocity over the step.
vec3 Confinement(ivec3 c, ivec3 size, float width)
{
    ivec3 g = GridCell(c, size);
    vec4 curl = imageLoad(inputTexture3DC, g);
    vec3 n = imageLoad(inputTexture3DD, g).xyz;
    return vorticityConfinement * width * cross(n, curl.xyz) * min(curl.w * timeStepSeconds, 1.0);
}

float Lift(ivec3 c, ivec3 size)
{
    ivec3 g = GridCell(c, size);
    vec4 properties = imageLoad(inputTexture3DB, g);
    float z = AltitudeKm(g.z, size);
    float environment = EnvironmentTemperature(z);
    float lift = (properties.z - EnvironmentStaticTemperature(z)) / environment -
                 kCloudWater * ReferenceHumidity() * max(properties.x, 0.0);
    // Differences within the float resolution of the stored temperatures make no force: a layer at rest
    // stays at rest instead of stirring itself from rounding.
    lift = sign(lift) * max(abs(lift) - kTemperatureResolution / environment, 0.0);
    return kGravity * lift * timeStepSeconds;
}

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 h = CellKm(size);
    vec4 v = FaceVelocity(inputTexture3D, q, size);
    // Each face takes the mean of the forces at the centres of the two cells it lies between.
    v.z += 0.5 * (Lift(q, size) + Lift(q + ivec3(0, 0, 1), size));
    if (vorticityConfinement != 0.0)
    {
        vec3 here = Confinement(q, size, h.x);
        v.xyz += 0.5 * (here + vec3(Confinement(q + ivec3(1, 0, 0), size, h.x).x,
                                    Confinement(q + ivec3(0, 1, 0), size, h.x).y,
                                    Confinement(q + ivec3(0, 0, 1), size, h.x).z));
    }

    int count = AffectorCount();
    vec2 centreKm = originKm.xy + (vec2(q.xy) + 0.5) * h.xy;
    for (int i = 0; i < count; ++i)
    {
        CloudAffector affector = cloudAffectors_data[i];
        vec2 fromCentre = AffectorOffset(centreKm, affector.position.xy);
        vec3 target = affector.motion * kMotionScale;
        float turn = affector.type == kVortexToolType ? kVortexSpeed * max(affector.strength, 0.0) : 0.0;
        // The faces of the three components: half a cell east, half a cell north, and the centre
        // (the w face lies above the centre).
        for (int a = 0; a < 3; ++a)
        {
            vec2 offset = fromCentre + (a == 0 ? vec2(0.5 * h.x, 0.0) : a == 1 ? vec2(0.0, 0.5 * h.y) : vec2(0.0));
            float r = length(offset);
            float weight = AffectorWeight(r, affector.size);
            if (weight <= 0.0)
                continue;
            float goal = target[a];
            if (a < 2 && r > 0.0)
            {
                // The vortex tool turns the air counter-clockwise about its centre, fastest at its edge.
                float x = r / affector.size;
                goal += turn * (2.0 * x / (1.0 + x * x)) * (a == 0 ? -offset.y : offset.x) / r;
            }
            v[a] += (goal - v[a]) * AffectorRate(affector.strength, weight);
        }
    }
    v.xyz = mix(v.xyz, vec3(0.0), isnan(v.xyz));
    v.xyz = clamp(v.xyz, vec3(-kMaxSpeed), vec3(kMaxSpeed));
    v.w = imageLoad(inputTexture3DB, q).x;
    imageStore(outputTexture, q, WithoutWallFaces(v, q, size));
}
