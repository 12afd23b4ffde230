// The PNG and Radiance HDR readers.
//
// Both read a file held in memory in two passes: the first decodes every row into one scratch row
// and so proves the whole file (every chunk's checksum, the compressed stream, no truncation)
// before the second pass is given the image's memory. A file that lies about its size or breaks off
// therefore costs a row of memory, not the image it claims to hold. The header's dimensions are
// checked against kMaxImageFileSide and kMaxImageFileTexelBytes before either pass.
#include "platform/crossplatform/imagereaders.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace orvel::crossplatform::detail
{
namespace
{
//------------------------------------------------------------------------------------------------------------
// PNG, through libpng.
//
// libpng reports errors by longjmp. The functions that call setjmp hold no object with a destructor,
// and every buffer they write is made by their caller, so a jump skips nothing that needs cleaning up.

constexpr size_t kMaxAncillaryChunkBytes = size_t(1) << 20;
constexpr unsigned kMaxAncillaryChunks = 64;

struct PngContext
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    char message[200] = {};
    // The header, as the first pass found it.
    uint32_t width = 0, length = 0;
    bool sixteenBit = false;
};

void PngRead(png_structp png, png_bytep out, size_t n)
{
    PngContext* c = static_cast<PngContext*>(png_get_io_ptr(png));
    if (n > c->size - c->at)
        png_error(png, "the file is cut short");
    std::memcpy(out, c->data + c->at, n);
    c->at += n;
}

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    PngContext* c = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(c->message, sizeof c->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// One pass over the whole file. With `texels` null every row goes into `scratchRow` (at least
// kMaxImageFileSide * 8 bytes); otherwise row y goes to texels + y * width * texel size. The rows
// come out as RGBA, 8 or 16 bits a channel (16-bit values in the machine's little-endian order).
bool PngPass(PngContext& c, uint8_t* scratchRow, uint8_t* texels)
{
    c.at = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
    if (!png)
    {
        std::snprintf(c.message, sizeof c.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(c.message, sizeof c.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxImageFileSide, kMaxImageFileSide);
    png_set_chunk_cache_max(png, kMaxAncillaryChunks);
    png_set_chunk_malloc_max(png, kMaxAncillaryChunkBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: checksums are not checked, so that mutated files reach the decoding.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#else
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
#endif
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_read_fn(png, &c, PngRead);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    const uint64_t texelBytes = depth == 16 ? 8 : 4;
    if (uint64_t(w) * uint64_t(h) * texelBytes > kMaxImageFileTexelBytes)
        png_error(png, "the image is larger than 1 GiB of texels");
    if (texels && (w != c.width || h != c.length || (depth == 16) != c.sixteenBit))
        png_error(png, "the file changed between the passes");
    c.width = w;
    c.length = h;
    c.sixteenBit = depth == 16;

    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (depth == 16)
        png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(w) * size_t(texelBytes);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row layout");

    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, texels ? texels + size_t(y) * rowBytes : scratchRow, nullptr);
    // The chunks after the image, up to IEND, with their checksums.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

//------------------------------------------------------------------------------------------------------------
// Radiance RGBE ("#?RADIANCE" or "#?RGBE"): a text header ending in an empty line, the size line
// "-Y <rows> +X <columns>", then the scanlines, each flat (four bytes a texel) or, for widths of 8 to
// 32767, run-length coded per channel (2, 2, width high, width low, then four channels of runs).

constexpr size_t kMaxHdrHeaderBytes = 64 * 1024;

struct HdrHeader
{
    int width = 0, length = 0;
    size_t dataStart = 0;
};

bool ParseHdrHeader(const uint8_t* data, size_t size, HdrHeader& h, std::string& error)
{
    const std::string_view all(reinterpret_cast<const char*>(data), std::min(size, kMaxHdrHeaderBytes));
    auto line = [&](size_t& at, std::string_view& out)
    {
        const size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        out = all.substr(at, end - at);
        at = end + 1;
        return true;
    };
    size_t at = 0;
    std::string_view text;
    if (!line(at, text) || (text != "#?RADIANCE" && text != "#?RGBE"))
    {
        error = "not a Radiance HDR file";
        return false;
    }
    for (;;)
    {
        if (!line(at, text))
        {
            error = size > kMaxHdrHeaderBytes ? "the header is too long" : "the header is cut short";
            return false;
        }
        if (text.empty())
            break;
        if (text.substr(0, 7) == "FORMAT=" && text != "FORMAT=32-bit_rle_rgbe")
        {
            error = "unsupported pixel format \"" + std::string(text.substr(7)) + "\"";
            return false;
        }
    }
    if (!line(at, text))
    {
        error = "the size line is missing";
        return false;
    }
    // "-Y <rows> +X <columns>", rows from the top; other orientations are not read.
    auto number = [](std::string_view& s, int& value)
    {
        size_t i = 0;
        uint64_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v <= uint64_t(kMaxImageFileSide))
            v = v * 10 + uint64_t(s[i++] - '0');
        if (i == 0 || v < 1 || v > uint64_t(kMaxImageFileSide))
            return false;
        value = int(v);
        s.remove_prefix(i);
        return true;
    };
    std::string_view s = text;
    if (s.substr(0, 3) != "-Y " || (s.remove_prefix(3), !number(s, h.length)) || s.substr(0, 4) != " +X " ||
        (s.remove_prefix(4), !number(s, h.width)) || !s.empty())
    {
        error = "unsupported or out-of-range size line \"" + std::string(text.substr(0, 40)) +
                "\" (sides of 1 to 16384, \"-Y rows +X columns\")";
        return false;
    }
    if (uint64_t(h.width) * uint64_t(h.length) * 16u > kMaxImageFileTexelBytes)
    {
        error = "the image is larger than 1 GiB of texels";
        return false;
    }
    h.dataStart = at;
    return true;
}

// Decodes every scanline. With `out` null each goes into `scanline` (4 x width bytes) and is
// dropped; otherwise the texels are written to `out` as RGBA floats with alpha 1.
bool HdrScanlines(const uint8_t* data, size_t size, const HdrHeader& h, uint8_t* scanline, float* out,
                  std::string& error)
{
    size_t at = h.dataStart;
    const size_t w = size_t(h.width);
    auto cut = [&error]
    {
        error = "the file is cut short";
        return false;
    };
    for (int y = 0; y < h.length; ++y)
    {
        bool flat = w < 8 || w > 32767;
        if (!flat)
        {
            if (size - at < 4)
                return cut();
            const uint8_t* p = data + at;
            flat = !(p[0] == 2 && p[1] == 2 && !(p[2] & 0x80));
            if (!flat)
            {
                if ((size_t(p[2]) << 8 | p[3]) != w)
                {
                    error = "a scanline's length differs from the image width";
                    return false;
                }
                at += 4;
                for (int channel = 0; channel < 4; ++channel)
                {
                    size_t x = 0;
                    while (x < w)
                    {
                        if (at >= size)
                            return cut();
                        size_t count = data[at++];
                        const bool run = count > 128;
                        if (run)
                            count -= 128;
                        if (count == 0 || count > w - x)
                        {
                            error = "a run passes the end of its scanline";
                            return false;
                        }
                        if (run)
                        {
                            if (at >= size)
                                return cut();
                            const uint8_t v = data[at++];
                            for (size_t i = 0; i < count; ++i)
                                scanline[4 * (x + i) + size_t(channel)] = v;
                        }
                        else
                        {
                            if (size - at < count)
                                return cut();
                            for (size_t i = 0; i < count; ++i)
                                scanline[4 * (x + i) + size_t(channel)] = data[at + i];
                            at += count;
                        }
                        x += count;
                    }
                }
            }
        }
        if (flat)
        {
            if (size - at < 4 * w)
                return cut();
            std::memcpy(scanline, data + at, 4 * w);
            at += 4 * w;
        }
        if (out)
        {
            float* row = out + size_t(y) * w * 4;
            for (size_t x = 0; x < w; ++x)
            {
                const uint8_t* e = scanline + 4 * x;
                const float f = e[3] ? std::ldexp(1.0f, int(e[3]) - (128 + 8)) : 0.0f;
                row[4 * x + 0] = float(e[0]) * f;
                row[4 * x + 1] = float(e[1]) * f;
                row[4 * x + 2] = float(e[2]) * f;
                row[4 * x + 3] = 1.0f;
            }
        }
    }
    return true;
}
} // namespace

bool IsPngSignature(const uint8_t* data, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data && size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool IsHdrSignature(const uint8_t* data, size_t size)
{
    const std::string_view s(reinterpret_cast<const char*>(data), data ? std::min<size_t>(size, 11) : 0);
    return s.substr(0, 11) == "#?RADIANCE\n" || s.substr(0, 7) == "#?RGBE\n";
}

// Whether every chunk up to IEND fits in what is left of the file. libpng takes a chunk's declared length
// at its word: for an ancillary chunk (text, profile, ...) it makes and zeroes a buffer of that length before
// it finds the file ends, so a file of a few bytes that declares a chunk of a gigabyte would cost that much
// memory and time, twice. Such a file fails anyway; here it fails before libpng sees it.
bool PngChunksFitTheFile(const uint8_t* data, size_t size, std::string& error)
{
    size_t at = 8;
    while (size - at >= 8)
    {
        const uint64_t length = (uint64_t(data[at]) << 24) | (uint64_t(data[at + 1]) << 16) |
                                (uint64_t(data[at + 2]) << 8) | uint64_t(data[at + 3]);
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        if (length + 12 > size - at)
        {
            error = "a chunk is longer than what is left of the file";
            return false;
        }
        at += size_t(length) + 12;
        if (end)
            break;
    }
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, ImageData& out, std::string& error)
{
    if (!IsPngSignature(data, size))
    {
        error = "not a PNG file";
        return false;
    }
    if (!PngChunksFitTheFile(data, size, error))
        return false;
    PngContext c;
    c.data = data;
    c.size = size;
    std::vector<uint8_t> scratchRow(size_t(kMaxImageFileSide) * 8);
    if (!PngPass(c, scratchRow.data(), nullptr))
    {
        error = c.message;
        return false;
    }
    scratchRow = {};
    ImageData im;
    im.width = int(c.width);
    im.length = int(c.length);
    im.format = c.sixteenBit ? RGBA_16_UNORM : RGBA_8_UNORM;
    im.texels.resize(GetImageByteSize(im));
    if (!PngPass(c, nullptr, im.texels.data()))
    {
        error = c.message;
        return false;
    }
    out = std::move(im);
    return true;
}

bool DecodeHdr(const uint8_t* data, size_t size, ImageData& out, std::string& error)
{
    if (!IsHdrSignature(data, size))
    {
        error = "not a Radiance HDR file";
        return false;
    }
    HdrHeader h;
    if (!ParseHdrHeader(data, size, h, error))
        return false;
    std::vector<uint8_t> scanline(size_t(h.width) * 4);
    if (!HdrScanlines(data, size, h, scanline.data(), nullptr, error))
        return false;
    ImageData im;
    im.width = h.width;
    im.length = h.length;
    im.format = RGBA_32_FLOAT;
    im.texels.resize(GetImageByteSize(im));
    if (!HdrScanlines(data, size, h, scanline.data(), reinterpret_cast<float*>(im.texels.data()), error))
        return false;
    out = std::move(im);
    return true;
}
} // namespace orvel::crossplatform::detail
