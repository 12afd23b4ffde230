// Depth conversion, the shader side of platform/crossplatform/cubemaths.h.
//
// Depth runs 0..1. Ordinary projections put 0 at the near plane and 1 at the far plane; depth-reversed
// ones (the default) put 1 at the near plane and 0 at the far plane, which may be at infinity.
// Distances are along the view axis (view-space |z|), in units of the maximum distance the C++ side
// gave GetDepthToDistanceParameters.
#ifndef ORVEL_COMMON_DEPTH_GLSL
#define ORVEL_COMMON_DEPTH_GLSL

// A distance beyond every real one, for depths at an infinite far plane.
const float ORVEL_DEPTH_FAR_AWAY = 1.0e30;

// distance / maxDistance = (p.x * d + p.y) / (p.z * d + p.w), p from GetDepthToDistanceParameters.
// The denominator is positive for every depth nearer than the far plane; at an infinite far plane
// the result is ORVEL_DEPTH_FAR_AWAY.
float DepthToFadeDistance(float depth, vec4 depthToDistanceParams)
{
    float den = depthToDistanceParams.z * depth + depthToDistanceParams.w;
    float num = depthToDistanceParams.x * depth + depthToDistanceParams.y;
    return den > 0.0 ? num / den : ORVEL_DEPTH_FAR_AWAY;
}

// True when depth a is nearer the camera than depth b.
bool DepthIsNearer(float a, float b, bool reverseDepth)
{
    return reverseDepth ? a > b : a < b;
}

// The depth of the far plane (where nothing was drawn).
float FarDepth(bool reverseDepth)
{
    return reverseDepth ? 0.0 : 1.0;
}

#endif
