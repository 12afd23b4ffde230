/*
 * Translates between the engine's pixel formats and OpenGL's. One switch holds the whole table,
 * giving the sized internal format, the transfer format and component type, and flags. The reverse
 * lookup searches that same switch, so the two directions agree on every format in its list.
 * Neither function keeps state or makes a GL call.
 */
#include "platform/opengl/glformats.h"

namespace orvel::opengl
{
using namespace crossplatform;

GLFormatInfo GetGLFormat(PixelFormat f)
{
    switch (f)
    {
    case RGBA_32_FLOAT:
        // The fourth value matches what OpenGL accepts for image load/store: false for
        // three-component, sRGB and depth formats, true for the rest.
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT, true};
    case RGB_32_FLOAT:
        return {GL_RGB32F, GL_RGB, GL_FLOAT, false};
    case RG_32_FLOAT:
    case RG_32_FLOAT_ALT:
        return {GL_RG32F, GL_RG, GL_FLOAT, true};
    case RGBA_16_FLOAT:
    case RGBA_16_FLOAT_ALT:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true};
    case RGB_16_FLOAT:
        return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, false};
    case RG_16_FLOAT:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT, true};
    case R_16_FLOAT:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, true};
    case RGBA_32_UINT:
        // Integer textures need the _INTEGER transfer formats; GL rejects an upload that pairs
        // plain GL_RGBA with an integer internal format.
        return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, true};
    case RGBA_32_INT:
        return {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, true};
    case R_32_UINT:
        return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, true};
    case RGBA_8_SNORM:
        return {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, true};
    case RGBA_8_UNORM:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case BGRA_8_UNORM:
        // Only the transfer order differs from RGBA_8_UNORM: GL swizzles on upload, so the storage
        // is the same GL_RGBA8.
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true};
    case RGBA_8_UNORM_SRGB:
        return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case RG_8_UNORM:
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, true};
    case R_8_UNORM:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true};
    case R_8_SNORM:
        return {GL_R8_SNORM, GL_RED, GL_BYTE, true};
    case RGBA_16_UNORM:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, true};
    case RGBA_16_SNORM:
        return {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, true};
    case RG_32_UINT:
        return {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, true};
    case R_32_INT:
        return {GL_R32I, GL_RED_INTEGER, GL_INT, true};
    case RGB10_A2_UNORM:
        // The _REV type puts red in the lowest 10 bits and alpha in the top 2.
        return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true};
    case R11F_G11F_B10F:
        return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, true};
    case RG_16_UNORM:
        return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, true};
    case R_16_UNORM:
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, true};
    case R_8_UINT:
        return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, true};
    case R_16_UINT:
        return {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, true};
    case RGBA_8_UINT:
        return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true};
    case RG_16_UINT:
        return {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, true};
    case R_32_FLOAT:
        return {GL_R32F, GL_RED, GL_FLOAT, true};
    case LUM_32_FLOAT:
        // This and INT_32_FLOAT store exactly what R_32_FLOAT does; only the last two flags tell
        // the three apart.
        return {GL_R32F, GL_RED, GL_FLOAT, true, true, false};
    case INT_32_FLOAT:
        return {GL_R32F, GL_RED, GL_FLOAT, true, false, true};
    case D_16_UNORM:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false};
    case D_24_UNORM_S_8_UINT:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false};
    case D_32_FLOAT:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false};
    case D_32_FLOAT_S_8_UINT:
        // Each texel takes 64 bits here: a float depth, then a word with stencil in its low 8
        // bits.
        return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false};
    default:
        return {};
    }
}

// Aliases don't survive a round trip: BGRA_8_UNORM becomes GL_RGBA8, which comes back as
// RGBA_8_UNORM.
PixelFormat GetPixelFormatFromGL(GLenum internalFormat)
{
    // Each entry has an internal format of its own, so order doesn't affect the result. A format
    // added to the switch must be listed here too, or it comes back as unknown.
    static const PixelFormat kAll[] = {
        RGBA_32_FLOAT, RGB_32_FLOAT, RG_32_FLOAT, RGBA_16_FLOAT, RGB_16_FLOAT, RG_16_FLOAT, R_16_FLOAT,
        RGBA_32_UINT, RGBA_32_INT, R_32_UINT, RGBA_8_SNORM, RGBA_8_UNORM, RGBA_8_UNORM_SRGB, RG_8_UNORM, R_8_UNORM,
        R_8_SNORM, RGBA_16_UNORM, RGBA_16_SNORM, RG_32_UINT, R_32_INT, RGB10_A2_UNORM, R11F_G11F_B10F, RG_16_UNORM,
        R_16_UNORM, R_8_UINT, R_16_UINT, RGBA_8_UINT, RG_16_UINT, R_32_FLOAT, D_16_UNORM, D_24_UNORM_S_8_UINT,
        D_32_FLOAT, D_32_FLOAT_S_8_UINT};
    for (PixelFormat f : kAll)
        if (GetGLFormat(f).internalFormat == internalFormat)
            return f;
    // Unsized formats such as GL_RGBA end here as well, since the table holds sized ones.
    return PIXEL_FORMAT_UNKNOWN;
}
} // namespace orvel::opengl
