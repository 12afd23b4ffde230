#pragma once
// A light of a scene as the render platform keeps it: its type, its colour and its cone angle, each value
// optionally animated by a curve that the light owns.
//
// Types follow the scene files' numbering: 0 point, 1 directional, 2 spot, 3 area, 4 volume. The cone angle
// is in degrees and has a meaning for spot lights only.
#include "platform/crossplatform/animationcurveinterface.h"

namespace orvel::crossplatform
{
class Light
{
public:
    enum Type : int
    {
        POINT = 0,
        DIRECTIONAL = 1,
        SPOT = 2,
        AREA = 3,
        VOLUME = 4,
    };

    Light() = default;
    // Deletes the curves it owns.
    ~Light();
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    void setType(int t) { type = t; }
    int getType() const { return type; }

    // The static values: the colour components and the cone angle in degrees.
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float coneAngle = 0.0f;

    // Hands a curve to the light, which owns it from then on; a curve it held before is deleted. Null
    // removes the curve, so the static value applies again.
    void SetRedCurve(AnimationCurveInterface* c) { Replace(redCurve, c); }
    void SetGreenCurve(AnimationCurveInterface* c) { Replace(greenCurve, c); }
    void SetBlueCurve(AnimationCurveInterface* c) { Replace(blueCurve, c); }
    void SetConeAngleCurve(AnimationCurveInterface* c) { Replace(coneAngleCurve, c); }
    AnimationCurveInterface* GetRedCurve() const { return redCurve; }
    AnimationCurveInterface* GetGreenCurve() const { return greenCurve; }
    AnimationCurveInterface* GetBlueCurve() const { return blueCurve; }
    AnimationCurveInterface* GetConeAngleCurve() const { return coneAngleCurve; }

    // The values at a time in seconds: the curve's value where there is a curve, else the static value.
    float GetRed(double seconds) const { return Value(redCurve, red, seconds); }
    float GetGreen(double seconds) const { return Value(greenCurve, green, seconds); }
    float GetBlue(double seconds) const { return Value(blueCurve, blue, seconds); }
    float GetConeAngle(double seconds) const { return Value(coneAngleCurve, coneAngle, seconds); }

private:
    static void Replace(AnimationCurveInterface*& slot, AnimationCurveInterface* c);
    static float Value(AnimationCurveInterface* c, float v, double seconds) { return c ? c->Evaluate(seconds) : v; }

    int type = POINT;
    AnimationCurveInterface* redCurve = nullptr;
    AnimationCurveInterface* greenCurve = nullptr;
    AnimationCurveInterface* blueCurve = nullptr;
    AnimationCurveInterface* coneAngleCurve = nullptr;
};
} // namespace orvel::crossplatform
