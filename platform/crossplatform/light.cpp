/*
 * Curve ownership: the destructor deletes all four curves, and replacing a curve with itself must
 * not free it.
 */
#include "platform/crossplatform/light.h"

namespace orvel::crossplatform
{
Light::~Light()
{
    delete redCurve;
    delete greenCurve;
    delete blueCurve;
    delete coneAngleCurve;
}

void Light::Replace(AnimationCurveInterface*& slot, AnimationCurveInterface* c)
{
    if (slot == c)
        return;
    delete slot;
    slot = c;
}
} // namespace orvel::crossplatform
