/*
 * Answers questions about pixel formats from one constant table. The query functions pass their
 * code to Find, which scans the table and returns the matching row or null, and they turn null
 * into 0, false or "UNKNOWN", so a code without a row is never an error. CanonicalPixelFormat
 * works without the table and only folds the two alternative codes into their main ones.
 */
#include "platform/crossplatform/pixelformat.h"

namespace orvel::crossplatform
{
namespace
{
struct FormatInfo
{
    PixelFormat format;
    const char* name;
    // Size of the whole texel, padding and stencil included, so dividing by channels does not give
    // a channel's size: D_32_FLOAT_S_8_UINT has 8 bytes and 1 channel.
    unsigned char bytes;
    unsigned char channels;
    // The flags are independent of each other. D_32_FLOAT is both float and depth, R11F_G11F_B10F
    // is float but not signed, and a normalised colour format such as RGBA_8_UNORM is neither
    // float nor integer.
    bool isFloat, isDepth, isInteger, isSigned;
};

// Rows are matched by their format field, not by position, so their order is free and gaps in the
// codes need no filler. A format added to the enum needs a row here, or IsValidPixelFormat rejects
// it and its byte size is 0.
constexpr FormatInfo kFormats[] = {
    {RGBA_32_FLOAT, "RGBA_32_FLOAT", 16, 4, true, false, false, true},
    {RGB_32_FLOAT, "RGB_32_FLOAT", 12, 3, true, false, false, true},
    {RG_32_FLOAT, "RG_32_FLOAT", 8, 2, true, false, false, true},
    {RGBA_16_FLOAT, "RGBA_16_FLOAT", 8, 4, true, false, false, true},
    {RGB_16_FLOAT, "RGB_16_FLOAT", 6, 3, true, false, false, true},
    {RG_16_FLOAT, "RG_16_FLOAT", 4, 2, true, false, false, true},
    {R_16_FLOAT, "R_16_FLOAT", 2, 1, true, false, false, true},
    {RGBA_32_UINT, "RGBA_32_UINT", 16, 4, false, false, true, false},
    {RGBA_32_INT, "RGBA_32_INT", 16, 4, false, false, true, true},
    {R_32_UINT, "R_32_UINT", 4, 1, false, false, true, false},
    {RGBA_8_SNORM, "RGBA_8_SNORM", 4, 4, false, false, false, true},
    {RGBA_8_UNORM, "RGBA_8_UNORM", 4, 4, false, false, false, false},
    {BGRA_8_UNORM, "BGRA_8_UNORM", 4, 4, false, false, false, false},
    {RGBA_8_UNORM_SRGB, "RGBA_8_UNORM_SRGB", 4, 4, false, false, false, false},
    {RG_8_UNORM, "RG_8_UNORM", 2, 2, false, false, false, false},
    {R_8_UNORM, "R_8_UNORM", 1, 1, false, false, false, false},
    {R_8_SNORM, "R_8_SNORM", 1, 1, false, false, false, true},
    {RGBA_16_UNORM, "RGBA_16_UNORM", 8, 4, false, false, false, false},
    {RGBA_16_SNORM, "RGBA_16_SNORM", 8, 4, false, false, false, true},
    {RG_32_UINT, "RG_32_UINT", 8, 2, false, false, true, false},
    {R_32_INT, "R_32_INT", 4, 1, false, false, true, true},
    {RGB10_A2_UNORM, "RGB10_A2_UNORM", 4, 4, false, false, false, false},
    {R11F_G11F_B10F, "R11F_G11F_B10F", 4, 3, true, false, false, false},
    {RG_16_UNORM, "RG_16_UNORM", 4, 2, false, false, false, false},
    {R_16_UNORM, "R_16_UNORM", 2, 1, false, false, false, false},
    {R_8_UINT, "R_8_UINT", 1, 1, false, false, true, false},
    {R_16_UINT, "R_16_UINT", 2, 1, false, false, true, false},
    {RGBA_8_UINT, "RGBA_8_UINT", 4, 4, false, false, true, false},
    {RG_16_UINT, "RG_16_UINT", 4, 2, false, false, true, false},
    {RG_32_FLOAT_ALT, "RG_32_FLOAT_ALT", 8, 2, true, false, false, true},
    {R_32_FLOAT, "R_32_FLOAT", 4, 1, true, false, false, true},
    {LUM_32_FLOAT, "LUM_32_FLOAT", 4, 1, true, false, false, true},
    {INT_32_FLOAT, "INT_32_FLOAT", 4, 1, true, false, false, true},
    {D_16_UNORM, "D_16_UNORM", 2, 1, false, true, false, false},
    {D_24_UNORM_S_8_UINT, "D_24_UNORM_S_8_UINT", 4, 1, false, true, false, false},
    {D_32_FLOAT, "D_32_FLOAT", 4, 1, true, true, false, false},
    {D_32_FLOAT_S_8_UINT, "D_32_FLOAT_S_8_UINT", 8, 1, true, true, false, false},
    {RGBA_16_FLOAT_ALT, "RGBA_16_FLOAT_ALT", 8, 4, true, false, false, true},
};

// Takes a plain int so that unchecked codes can be looked up: 34 lies in a gap and gives null. The
// pointer refers to the constant table, so it stays valid and nobody frees it.
const FormatInfo* Find(int code)
{
    for (const auto& f : kFormats)
        if (f.format == code)
            return &f;
    return nullptr;
}
} // namespace

size_t GetByteSize(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i ? i->bytes : 0;
}
int GetElementCount(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i ? i->channels : 0;
}
bool IsFloatFormat(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i && i->isFloat;
}
bool IsDepthFormat(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i && i->isDepth;
}
bool IsIntegerFormat(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i && i->isInteger;
}
bool IsSignedFormat(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i && i->isSigned;
}
bool IsValidPixelFormat(int code)
{
    return Find(code) != nullptr;
}
const char* GetPixelFormatName(PixelFormat f)
{
    const FormatInfo* i = Find(f);
    return i ? i->name : "UNKNOWN";
}
// Code 43 becomes 4 and code 30 becomes 3. The input is not validated, so an unknown code comes
// back unchanged.
PixelFormat CanonicalPixelFormat(PixelFormat f)
{
    if (f == RGBA_16_FLOAT_ALT)
        return RGBA_16_FLOAT;
    if (f == RG_32_FLOAT_ALT)
        return RG_32_FLOAT;
    return f;
}
} // namespace orvel::crossplatform
