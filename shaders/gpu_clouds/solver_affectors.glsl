// The affectors of the solver's force and cloud-update passes.
#pragma once
#include "gpu_clouds/solver_common.glsl"
#include "gpu_clouds/cloud_affector.glsl"

// The affectors to apply: affectorCount, but never more than the buffer holds.
int AffectorCount()
{
    return min(affectorCount, int(cloudAffectors_data.length()));
}
