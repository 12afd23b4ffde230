#pragma once
// Lets a render-platform light evaluate an animation curve of the scene model: the light owns the adapter and
// deletes it through the interface; the curve stays with the scene (it lives as long as the provider's
// manager, so a light must not evaluate its adapters after the provider is gone).
#include "applications/aerochron/fbx/fbxanimation.h"
#include "platform/crossplatform/animationcurveinterface.h"

namespace orvel::fbx
{
class FbxCurveAdapter : public crossplatform::AnimationCurveInterface
{
public:
    explicit FbxCurveAdapter(AnimCurve* animationCurve) : curve(animationCurve) {}
    ~FbxCurveAdapter() override = default;

    // The curve's value at `seconds` (0 without a curve).
    float Evaluate(double seconds) override
    {
        Time t;
        t.SetSecondDouble(seconds);
        return curve ? curve->Evaluate(t) : 0.0f;
    }

    AnimCurve* GetCurve() const { return curve; }

private:
    AnimCurve* const curve;
};
} // namespace orvel::fbx
