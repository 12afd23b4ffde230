#include "clouds/keyframes/heightprofilehumiditycallback.h"

#include <algorithm>

namespace orvel::clouds
{
constinit HeightProfileHumidityCallback heightProfileHumidityCallback(0.46f, 0.2f, 0.7f, 1.0f);

namespace
{
// clamp(d / width, 0, 1), or a step at d = 0 when the width is not above 0 (or is not a number).
float Ramp(float d, float width)
{
    if (!(width > 0.0f))
        return d > 0.0f ? 1.0f : 0.0f;
    return std::clamp(d / width, 0.0f, 1.0f);
}
} // namespace

float HeightProfileHumidityCallback::GetHumidityMultiplier(float, float, float h) const
{
    const float b = Ramp(h - baseLayer, transition);
    const float density = lowerDensity * (1.0f - b) + upperDensity * b;
    const float top = Ramp(1.0f - h, transition);
    const float thinning = 0.75f + top * (1.0f - 0.75f);
    return density * thinning;
}
} // namespace orvel::clouds
