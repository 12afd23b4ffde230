#pragma once
// The vertical density profile of a cloud layer, and the one instance the library keeps of it.
//
// For a height fraction h (0 at the bottom of the cloud grid, 1 at the top) the profile is
//   b       = ramp(h - baseLayer)                       0 below the base layer, 1 above the transition
//   density = lowerDensity * (1 - b) + upperDensity * b
//   top     = ramp(1 - h)                               falls to 0 over the top `transition` of the grid
//   result  = density * (0.75 + 0.25 * top)
// where ramp(d) = clamp(d / transition, 0, 1). A transition that is not above 0 makes each ramp a
// step: 1 where d > 0 (inside), 0 elsewhere, the limit of a vanishing transition, never NaN.
#include "clouds/keyframes/humiditycallbackinterface.h"

namespace orvel::clouds
{
class HeightProfileHumidityCallback : public HumidityCallbackInterface
{
public:
    constexpr HeightProfileHumidityCallback(float baseLayer_, float transition_, float upperDensity_,
                                            float lowerDensity_)
        : baseLayer(baseLayer_), transition(transition_), upperDensity(upperDensity_), lowerDensity(lowerDensity_)
    {
    }

    // x and y are not used.
    float GetHumidityMultiplier(float x, float y, float z) const override;

    float baseLayer;
    float transition;
    float upperDensity;
    float lowerDensity;
};

// The library's one height profile, (0.46, 0.2, 0.7, 1.0) from load time. The cloud keyframers
// register it with their cloud nodes and copy the shape of each keyframe they apply into it, so the
// last keyframe applied by any keyframer decides it. It is constant-initialised: it is valid before
// any other static object of any library is constructed.
extern HeightProfileHumidityCallback heightProfileHumidityCallback;
} // namespace orvel::clouds
