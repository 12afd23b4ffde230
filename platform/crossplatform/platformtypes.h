#pragma once
// Small value records of the render platform: four floats, integer vectors and a viewport rectangle.
// The platform keeps its own so that it depends on no library above it.
#include <cstdint>

namespace orvel::crossplatform
{
struct Float4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};
struct Int4
{
    int x = 0, y = 0, z = 0, w = 0;
};
struct UInt3
{
    uint32_t x = 0, y = 0, z = 0;
};

// A rectangle of a render target in pixels. x and y count from the target's top-left corner (the row a
// caller thinks of as the top); the platform converts to its own origin.
struct Viewport
{
    int x = 0, y = 0, w = 0, h = 0;
    float znear = 0.0f, zfar = 1.0f;
};

// Primitive topology of plain draws. The codes are fixed.
enum class Topology : int
{
    UNDEFINED = 0,
    POINTLIST = 1,
    LINELIST = 2,
    LINESTRIP = 3,
    TRIANGLELIST = 4,
    TRIANGLESTRIP = 5,
};

// Which half of a split depth range a pass draws.
enum class NearFarPass : int
{
    FAR = 0,
    NEAR = 1,
    BOTH = 2,
};
} // namespace orvel::crossplatform
