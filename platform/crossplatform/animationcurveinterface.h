#pragma once
// An animated value that the platform's objects evaluate without knowing where the curve comes from.
// A light owns the curves it is given and deletes them through this interface.

namespace orvel::crossplatform
{
class AnimationCurveInterface
{
public:
    virtual ~AnimationCurveInterface() = default;
    // The value at `seconds` on the curve's own time line.
    virtual float Evaluate(double seconds) = 0;
};
} // namespace orvel::crossplatform
