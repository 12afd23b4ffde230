#pragma once
// Pixel formats of textures and framebuffers, by the numeric codes that callers and stored files use.
// The codes are fixed: never renumber an entry, only add new ones in the gaps or at the end.
#include <cstddef>

namespace orvel::crossplatform
{
enum PixelFormat : int
{
    PIXEL_FORMAT_UNKNOWN = 0,
    RGBA_32_FLOAT = 1,
    RGB_32_FLOAT = 2,
    RG_32_FLOAT = 3,
    RGBA_16_FLOAT = 4,
    RGB_16_FLOAT = 5,
    RG_16_FLOAT = 6,
    R_16_FLOAT = 7,
    RGBA_32_UINT = 8,
    RGBA_32_INT = 9,
    R_32_UINT = 10,
    RGBA_8_SNORM = 11,
    RGBA_8_UNORM = 12,
    BGRA_8_UNORM = 13,
    RGBA_8_UNORM_SRGB = 14,
    RG_8_UNORM = 15,
    R_8_UNORM = 16,
    R_8_SNORM = 17,
    RGBA_16_UNORM = 18,
    RGBA_16_SNORM = 19,
    RG_32_UINT = 20,
    R_32_INT = 21,
    RGB10_A2_UNORM = 22,
    R11F_G11F_B10F = 23,
    RG_16_UNORM = 24,
    R_16_UNORM = 25,
    R_8_UINT = 26,
    R_16_UINT = 27,
    RGBA_8_UINT = 28,
    RG_16_UINT = 29,
    RG_32_FLOAT_ALT = 30, // reserved: same storage as RG_32_FLOAT
    R_32_FLOAT = 31,
    LUM_32_FLOAT = 32,    // one float, sampled as (l, l, l, 1)
    INT_32_FLOAT = 33,    // one float, sampled as (i, i, i, i)
    D_16_UNORM = 35,
    D_24_UNORM_S_8_UINT = 36,
    D_32_FLOAT = 37,
    D_32_FLOAT_S_8_UINT = 38,
    RGBA_16_FLOAT_ALT = 43, // same storage and meaning as RGBA_16_FLOAT (4)
};

// The number of bytes one texel takes in memory (upload, read-back and files); 0 for PIXEL_FORMAT_UNKNOWN or a code
// that names no format.
size_t GetByteSize(PixelFormat f);
// Channels per texel (depth formats count 1, the stencil of packed depth-stencil formats is not counted).
int GetElementCount(PixelFormat f);
bool IsFloatFormat(PixelFormat f);   // channels are 16- or 32-bit floats (also D_32_FLOAT)
bool IsDepthFormat(PixelFormat f);   // a depth or depth-stencil format
bool IsIntegerFormat(PixelFormat f); // channels are unnormalised integers (read as uint/int in shaders)
bool IsSignedFormat(PixelFormat f);  // signed normalised or signed integer channels
// True for a code that names a format (not PIXEL_FORMAT_UNKNOWN, not a gap in the numbering).
bool IsValidPixelFormat(int code);
// A short name ("RGBA_16_FLOAT"); "UNKNOWN" for codes without a format.
const char* GetPixelFormatName(PixelFormat f);
// The format both codes of one storage collapse to (RGBA_16_FLOAT_ALT -> RGBA_16_FLOAT, RG_32_FLOAT_ALT ->
// RG_32_FLOAT); any other format is returned as it is.
PixelFormat CanonicalPixelFormat(PixelFormat f);
} // namespace orvel::crossplatform
