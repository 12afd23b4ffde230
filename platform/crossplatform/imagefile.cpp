/*
 * Describes, encodes and decodes images held as one block of texels, and moves them to and from
 * PNG, HDR and DDS files. LayerSizes is the base: it validates a description and yields the byte
 * counts that the size, offset, flip, save and DDS code rely on. Saving picks an encoder by
 * extension and builds the whole file in memory before writing; loading picks a reader by the
 * leading bytes and holds the extension against them. Texels are packed by layer, then mip, then
 * slice, then row, and the offset arithmetic and the row flip depend on that order.
 */
#include "platform/crossplatform/imagefile.h"

#include "platform/base/atomicfile.h"
#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/imagereaders.h"

#include <glm/gtc/packing.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// The stb writers are compiled into this file only, with internal linkage, so that another file of
// the library may include them too without clashing symbols. Reading is our own (imagereaders.cpp).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace orvel::crossplatform
{
namespace
{
// Limits of what we describe, write and accept from files. Larger values in a file are corruption.
constexpr int kMaxDimension = 1 << 16;
constexpr int kMaxArraySize = 1 << 16;
// The 8-bit and RGBE writers take images up to this many texels.
constexpr uint64_t kMaxDecodedTexels = uint64_t(1) << 28;
// The largest file a reader accepts: the most texels a file may ask for, with room for headers,
// ancillary chunks and compression that did not pay.
constexpr uint64_t kMaxImageFileBytes = kMaxImageFileTexelBytes + (uint64_t(64) << 20);

// False when the product does not fit; out then holds a wrapped value and must not be used. out
// may be the same variable as a or b, because those two are passed by value.
bool MulOk(size_t a, size_t b, size_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}
bool AddOk(size_t a, size_t b, size_t& out)
{
    return !__builtin_add_overflow(a, b, &out);
}

// Counts the full size plus each halving of the largest extent down to 1. 640 x 480 goes 640, 320,
// 160, 80, 40, 20, 10, 5, 2, 1 and gives 10.
int MaxMipCount(int w, int l, int d)
{
    int m = std::max(w, std::max(l, d));
    int count = 1;
    while (m > 1)
    {
        m >>= 1;
        ++count;
    }
    return count;
}

// An extent that has shrunk to nothing counts as 1: a 16 x 2 image has mips of 16 x 2, 8 x 1, 4 x
// 1 and so on.
int MipExtent(int size, int mip)
{
    return std::max(1, size >> mip);
}

// Bytes of each mip of one layer and of the whole layer; false when the description is not valid.
bool LayerSizes(const ImageData& im, size_t* mipBytes /* may be null, else im.mips entries */, size_t& layerBytes)
{
    // The range tests come first, so that the shifts and the casts to size_t further down work on
    // small positive numbers.
    if (im.width < 1 || im.length < 1 || im.depth < 1 || im.arraySize < 1 || im.mips < 1)
        return false;
    if (im.width > kMaxDimension || im.length > kMaxDimension || im.depth > kMaxDimension ||
        im.arraySize > kMaxArraySize)
        return false;
    size_t texelBytes = GetByteSize(im.format);
    if (texelBytes == 0)
        return false;
    // Also bounds the loop below: with extents up to 65536 a valid image has at most 17 mips.
    if (im.mips > MaxMipCount(im.width, im.length, im.depth))
        return false;
    // A cube face is square and flat. Cube maps may still come in arrays, whereas a volume is a
    // single element.
    if (im.cubemap && (im.width != im.length || im.depth != 1))
        return false;
    if (im.depth > 1 && (im.arraySize != 1 || im.cubemap))
        return false;
    layerBytes = 0;
    for (int m = 0; m < im.mips; ++m)
    {
        size_t n = 0;
        // Each product is checked before it feeds the next. A 4 x 4 image of 4-byte texels with 3
        // mips gives 64, 16 and 4 bytes, a layer of 84. After an overflow the outputs hold partial
        // sums, so they count only when the result is true.
        if (!MulOk(size_t(MipExtent(im.width, m)), size_t(MipExtent(im.length, m)), n) ||
            !MulOk(n, size_t(MipExtent(im.depth, m)), n) || !MulOk(n, texelBytes, n) ||
            !AddOk(layerBytes, n, layerBytes))
            return false;
        if (mipBytes)
            mipBytes[m] = n;
    }
    return true;
}

// The validity test behind the public functions: true means that the fields agree with each other
// and that the bytes of all layers together fit in size_t.
bool TotalSize(const ImageData& im, size_t& total)
{
    size_t layerBytes = 0;
    if (!LayerSizes(im, nullptr, layerBytes))
        return false;
    return MulOk(layerBytes, size_t(GetImageLayerCount(im)), total);
}

std::string LowerExtension(const std::string& filename)
{
    // Both separators are looked for, so that a dot in a folder name is not taken for an
    // extension: "shots.v2/sky" gives an empty string, "shots/Sky.PNG" gives ".png".
    size_t slash = filename.find_last_of("/\\");
    size_t dot = filename.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = filename.substr(dot);
    // tolower takes values in the range of unsigned char; a plain char may be negative for bytes
    // above 127.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool ReadWholeFile(const std::string& filename, std::vector<uint8_t>& bytes)
{
    // A folder, a FIFO or a device is refused without blocking; the size is bounded before reading.
    std::string why;
    if (!orvel::base::FileLoader::GetFileLoader()->Load(filename, bytes, kMaxImageFileBytes, &why))
    {
        ORVEL_WARN("Cannot open image file " << filename << ": " << why);
        return false;
    }
    return true;
}

// Writes beside the target and renames over it, so that a failed write never destroys an older file
// and leaves no temporary behind.
bool WriteWholeFile(const std::string& filename, const std::vector<uint8_t>& bytes)
{
    orvel::base::AtomicFileWriter writer(filename);
    if (!writer.IsOpen())
    {
        ORVEL_WARN("Cannot create image file " << filename << ": " << writer.GetError());
        return false;
    }
    if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit())
    {
        ORVEL_WARN("Cannot write image file " << filename << ": " << writer.GetError());
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------------------------------------
// Texel decoding for the 8-bit and RGBE writers.

template <typename T> T Load(const uint8_t* p)
{
    // Copied rather than cast, because p may not be aligned for T. The bytes keep the host's
    // order, so matching them with DDS fields relies on a little-endian host.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

float Snorm8(uint8_t b)
{
    // -128 / 127 is about -1.008, so the clamp makes -128 and -127 both give -1.
    return std::max(float(int8_t(b)) / 127.0f, -1.0f);
}
float Snorm16(uint16_t v)
{
    // The same rule in 16 bits: -32768 and -32767 both give -1.
    return std::max(float(int16_t(v)) / 32767.0f, -1.0f);
}

// Channel count of the decoded colour for a format that the 8-bit and RGBE writers accept; 0 otherwise.
int DecodableChannels(PixelFormat f)
{
    // Integer and combined depth-stencil formats end at 0, which CheckForFlatWriter turns into a
    // failure. A format added here needs a case in DecodeTexel too, or its channels keep the
    // caller's defaults.
    switch (f)
    {
    case RGBA_32_FLOAT:
    case RGBA_16_FLOAT:
    case RGBA_16_FLOAT_ALT:
    case RGBA_8_SNORM:
    case RGBA_8_UNORM:
    case BGRA_8_UNORM:
    case RGBA_8_UNORM_SRGB:
    case RGBA_16_UNORM:
    case RGBA_16_SNORM:
    case RGB10_A2_UNORM:
        return 4;
    case RGB_32_FLOAT:
    case RGB_16_FLOAT:
    case R11F_G11F_B10F:
        return 3;
    case RG_32_FLOAT:
    case RG_32_FLOAT_ALT:
    case RG_16_FLOAT:
    case RG_8_UNORM:
    case RG_16_UNORM:
        return 2;
    case R_16_FLOAT:
    case R_8_UNORM:
    case R_8_SNORM:
    case R_16_UNORM:
    case R_32_FLOAT:
    case LUM_32_FLOAT:
    case INT_32_FLOAT:
    case D_16_UNORM:
    case D_32_FLOAT:
        return 1;
    default:
        return 0;
    }
}

// Decodes one texel into up to four floats (channels beyond the format's are left alone).
void DecodeTexel(PixelFormat f, const uint8_t* p, float* c)
{
    switch (f)
    {
    case RGBA_32_FLOAT:
    case RGB_32_FLOAT:
    case RG_32_FLOAT:
    case RG_32_FLOAT_ALT:
    case R_32_FLOAT:
    case LUM_32_FLOAT:
    case INT_32_FLOAT:
    case D_32_FLOAT:
        // The channel count decides how far to read, so one loop serves one to four channels.
        // Values pass unchanged, those outside [0, 1] and non-finite ones included; the encoders
        // deal with them.
        for (int i = 0; i < DecodableChannels(f); ++i)
            c[i] = Load<float>(p + 4 * i);
        break;
    case RGBA_16_FLOAT:
    case RGBA_16_FLOAT_ALT:
    case RGB_16_FLOAT:
    case RG_16_FLOAT:
    case R_16_FLOAT:
        for (int i = 0; i < DecodableChannels(f); ++i)
            c[i] = glm::unpackHalf1x16(Load<uint16_t>(p + 2 * i));
        break;
    case RGBA_8_UNORM:
    case RGBA_8_UNORM_SRGB:
    case RG_8_UNORM:
    case R_8_UNORM:
        // sRGB bytes are scaled without undoing their curve, so a PNG receives the byte that was
        // stored: 200 becomes about 0.784, and ToUnorm8 makes it 200 again.
        for (int i = 0; i < DecodableChannels(f); ++i)
            c[i] = float(p[i]) / 255.0f;
        break;
    case BGRA_8_UNORM:
        // Blue is stored first, so bytes 0 and 2 change places to give the red, green, blue order
        // of the other cases.
        c[0] = float(p[2]) / 255.0f;
        c[1] = float(p[1]) / 255.0f;
        c[2] = float(p[0]) / 255.0f;
        c[3] = float(p[3]) / 255.0f;
        break;
    case RGBA_8_SNORM:
    case R_8_SNORM:
        for (int i = 0; i < DecodableChannels(f); ++i)
            c[i] = Snorm8(p[i]);
        break;
    case RGBA_16_UNORM:
    case RG_16_UNORM:
    case R_16_UNORM:
    case D_16_UNORM:
        for (int i = 0; i < DecodableChannels(f); ++i)
            c[i] = float(Load<uint16_t>(p + 2 * i)) / 65535.0f;
        break;
    case RGBA_16_SNORM:
        for (int i = 0; i < 4; ++i)
            c[i] = Snorm16(Load<uint16_t>(p + 2 * i));
        break;
    case RGB10_A2_UNORM:
    {
        // Red sits in the lowest ten bits and alpha in the top two, so alpha has just four levels:
        // 0, 1/3, 2/3 and 1.
        uint32_t v = Load<uint32_t>(p);
        c[0] = float(v & 1023u) / 1023.0f;
        c[1] = float((v >> 10) & 1023u) / 1023.0f;
        c[2] = float((v >> 20) & 1023u) / 1023.0f;
        c[3] = float(v >> 30) / 3.0f;
        break;
    }
    case R11F_G11F_B10F:
    {
        // These small floats have no sign bit, so no channel comes out negative.
        glm::vec3 v = glm::unpackF2x11_1x10(Load<uint32_t>(p));
        c[0] = v.x;
        c[1] = v.y;
        c[2] = v.z;
        break;
    }
    default:
        break;
    }
}

// Clamps to [0, 1] and rounds to 8 bits; NaN gives 0.
uint8_t ToUnorm8(float v)
{
    // The negated comparison sends NaN here together with zero and the negatives; casting NaN to
    // an integer would be undefined.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    // The added half makes the cast round to nearest: 0.5 gives 127.5 + 0.5 and so 128. The tests
    // above keep the sum below 256.
    return uint8_t(v * 255.0f + 0.5f);
}

bool AppendToVector(std::vector<uint8_t>& out, const void* data, int size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
    return true;
}

// The callback handed to stb, with the output vector as its context. The HDR writer delivers a
// file in many pieces, so each call has to append.
void StbWrite(void* context, void* data, int size)
{
    AppendToVector(*static_cast<std::vector<uint8_t>*>(context), data, size);
}

// The checks the PNG and HDR encoders share; the caller has already matched the texels to the
// description. Extra layers or slices cost a warning and the first image is still written, while
// an undecodable format or too many texels is a failure. On success channels holds the decoded
// count, 1 to 4.
bool CheckForFlatWriter(const std::string& filename, const ImageData& im, const char* type, int& channels)
{
    channels = DecodableChannels(im.format);
    if (channels == 0)
    {
        ORVEL_WARN("Cannot save " << filename << ": pixel format " << GetPixelFormatName(im.format)
                                  << " has no " << type << " form; save it as .dds");
        return false;
    }
    if (GetImageLayerCount(im) > 1 || im.depth > 1)
        ORVEL_WARN("Saving " << filename << ": a " << type << " file holds one 2D image; only layer 0, mip 0"
                             << (im.depth > 1 ? ", slice 0" : "") << " is written");
    // The product is formed in size_t so that it cannot wrap in int. The width limit keeps a row
    // of four 8-bit channels within int, the type stb takes for its stride.
    if (size_t(im.width) * size_t(im.length) > kMaxDecodedTexels || im.width > INT_MAX / 4)
    {
        ORVEL_WARN("Cannot save " << filename << ": the image is too large for a " << type << " file");
        return false;
    }
    return true;
}

bool EncodePng(const std::string& filename, const ImageData& im, std::vector<uint8_t>& bytes)
{
    int channels = 0;
    if (!CheckForFlatWriter(filename, im, "PNG", channels))
        return false;
    // stb reads two channels as grey and alpha, so a two-channel image is widened to RGB and blue
    // keeps the 0 set below: (1, 0.5) becomes the bytes 255, 128, 0.
    int outChannels = channels == 2 ? 3 : channels;
    size_t texelBytes = GetByteSize(im.format);
    size_t count = size_t(im.width) * size_t(im.length);
    std::vector<uint8_t> rgba(count * size_t(outChannels));
    for (size_t i = 0; i < count; ++i)
    {
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Layer 0, mip 0, slice 0 lies at the start of the block, so the plain texel index finds
        // it.
        DecodeTexel(im.format, im.texels.data() + i * texelBytes, c);
        for (int k = 0; k < outChannels; ++k)
            rgba[i * size_t(outChannels) + size_t(k)] = ToUnorm8(c[k]);
    }
    if (!stbi_write_png_to_func(StbWrite, &bytes, im.width, im.length, outChannels, rgba.data(),
                                im.width * outChannels))
    {
        ORVEL_WARN("Cannot encode PNG file " << filename);
        return false;
    }
    return true;
}

bool EncodeHdr(const std::string& filename, const ImageData& im, std::vector<uint8_t>& bytes)
{
    int channels = 0;
    if (!CheckForFlatWriter(filename, im, "HDR", channels))
        return false;
    // Two channels are widened as in EncodePng, so that the second one is not lost as alpha. The
    // alpha of a four-channel image does not reach the file, since RGBE has no place for it.
    int outChannels = channels == 2 ? 3 : channels;
    size_t texelBytes = GetByteSize(im.format);
    size_t count = size_t(im.width) * size_t(im.length);
    std::vector<float> values(count * size_t(outChannels));
    for (size_t i = 0; i < count; ++i)
    {
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        DecodeTexel(im.format, im.texels.data() + i * texelBytes, c);
        // RGBE holds neither negative nor non-finite values, so both become 0. Values above 1 pass
        // unchanged, unlike in the PNG path, which clamps them.
        for (int k = 0; k < outChannels; ++k)
            values[i * size_t(outChannels) + size_t(k)] = std::isfinite(c[k]) ? std::max(c[k], 0.0f) : 0.0f;
    }
    if (!stbi_write_hdr_to_func(StbWrite, &bytes, im.width, im.length, outChannels, values.data()))
    {
        ORVEL_WARN("Cannot encode HDR file " << filename);
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------------------------------------
// DDS

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
// Four-character codes are compared as little-endian numbers with the first character in the
// lowest byte: 'D' 0x44, 'X' 0x58, '1' 0x31, '0' 0x30.
constexpr uint32_t kFourCCDx10 = 0x30315844; // "DX10"
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
// 0xFC00 is six bits, 0x400 to 0x8000, one for each face.
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t kDimension1D = 2, kDimension2D = 3, kDimension3D = 4;
constexpr uint32_t kMiscTextureCube = 0x4;

struct DdsPixelFormat
{
    uint32_t size, flags, fourCC, rgbBitCount, rMask, gMask, bMask, aMask;
};
struct DdsHeader
{
    uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount, reserved1[11];
    DdsPixelFormat ddspf;
    uint32_t caps, caps2, caps3, caps4, reserved2;
};
struct DdsHeaderDx10
{
    uint32_t dxgiFormat, resourceDimension, miscFlag, arraySize, miscFlags2;
};
// These structs are copied to and from the file's bytes whole, so any padding or changed field
// would shift everything after it.
static_assert(sizeof(DdsPixelFormat) == 32 && sizeof(DdsHeader) == 124 && sizeof(DdsHeaderDx10) == 20);

struct DxgiEntry
{
    PixelFormat format;
    unsigned dxgi;
};
// Written codes; the first entry for a DXGI code is the format that code reads back as.
constexpr DxgiEntry kDxgi[] = {
    {RGBA_32_FLOAT, 2},      {RGBA_32_UINT, 3},       {RGBA_32_INT, 4},         {RGB_32_FLOAT, 6},
    {RGBA_16_FLOAT, 10},     {RGBA_16_UNORM, 11},     {RGBA_16_SNORM, 13},      {RG_32_FLOAT, 16},
    {RG_32_UINT, 17},        {D_32_FLOAT_S_8_UINT, 20}, {RGB10_A2_UNORM, 24},   {R11F_G11F_B10F, 26},
    {RGBA_8_UNORM, 28},      {RGBA_8_UNORM_SRGB, 29}, {RGBA_8_UINT, 30},        {RGBA_8_SNORM, 31},
    {RG_16_FLOAT, 34},       {RG_16_UNORM, 35},       {RG_16_UINT, 36},         {D_32_FLOAT, 40},
    {R_32_FLOAT, 41},        {R_32_UINT, 42},         {R_32_INT, 43},           {D_24_UNORM_S_8_UINT, 45},
    {RG_8_UNORM, 49},        {R_16_FLOAT, 54},        {D_16_UNORM, 55},         {R_16_UNORM, 56},
    {R_16_UINT, 57},         {R_8_UNORM, 61},         {R_8_UINT, 62},           {R_8_SNORM, 63},
    {BGRA_8_UNORM, 87},      {RGBA_16_FLOAT_ALT, 10}, {RG_32_FLOAT_ALT, 16},    {LUM_32_FLOAT, 41},
    {INT_32_FLOAT, 41},
};

// The legacy (pre-DX10) FourCC codes that stand for plain float and 16-bit formats.
PixelFormat LegacyFourCCFormat(uint32_t fourCC)
{
    // Here the field holds a small number instead of four characters. Anything else, such as the
    // compressed "DXT1", gives the unknown format, and ParseDds then refuses the file.
    switch (fourCC)
    {
    case 36:
        return RGBA_16_UNORM;
    case 110:
        return RGBA_16_SNORM;
    case 111:
        return R_16_FLOAT;
    case 112:
        return RG_16_FLOAT;
    case 113:
        return RGBA_16_FLOAT;
    case 114:
        return R_32_FLOAT;
    case 115:
        return RG_32_FLOAT;
    case 116:
        return RGBA_32_FLOAT;
    default:
        return PIXEL_FORMAT_UNKNOWN;
    }
}

PixelFormat LegacyMaskFormat(const DdsPixelFormat& pf)
{
    // Both layouts accepted below need a full alpha mask, so 24-bit files and 32-bit files with an
    // unused fourth byte come back as unknown.
    if (!(pf.flags & DDPF_RGB))
        return PIXEL_FORMAT_UNKNOWN;
    // The masks apply to a little-endian 32-bit value, so red in the lowest bits means that red is
    // the first byte in memory.
    if (pf.rgbBitCount == 32 && pf.rMask == 0x000000ff && pf.gMask == 0x0000ff00 && pf.bMask == 0x00ff0000 &&
        pf.aMask == 0xff000000)
        return RGBA_8_UNORM;
    if (pf.rgbBitCount == 32 && pf.rMask == 0x00ff0000 && pf.gMask == 0x0000ff00 && pf.bMask == 0x000000ff &&
        pf.aMask == 0xff000000)
        return BGRA_8_UNORM;
    return PIXEL_FORMAT_UNKNOWN;
}

// Fills a local image and moves it to out at the very end, so a failed parse leaves out as it was.
// Fields are range-checked while still unsigned, before the casts to int; TotalSize then judges
// them together, and the byte count is held against the data before any texel is copied.
bool ParseDds(const uint8_t* bytes, size_t size, ImageData& out, std::string& error)
{
    // The 4-byte signature and the 124-byte header make 128 bytes, the least there must be before
    // either is read.
    if (!bytes || size < 4 + sizeof(DdsHeader))
    {
        error = "file too short for a DDS header";
        return false;
    }
    if (Load<uint32_t>(bytes) != kDdsMagic)
    {
        error = "not a DDS file";
        return false;
    }
    DdsHeader h;
    std::memcpy(&h, bytes + 4, sizeof(h));
    if (h.size != sizeof(DdsHeader) || h.ddspf.size != sizeof(DdsPixelFormat))
    {
        error = "corrupt DDS header";
        return false;
    }
    size_t offset = 4 + sizeof(DdsHeader);
    ImageData im;
    if (h.width < 1 || h.height < 1 || h.width > uint32_t(kMaxImageFileSide) || h.height > uint32_t(kMaxImageFileSide))
    {
        error = "image size out of range";
        return false;
    }
    im.width = int(h.width);
    im.length = int(h.height);
    // A coarse bound that keeps the cast in range; TotalSize later refuses a chain longer than the
    // extents allow.
    if (h.mipMapCount > 32)
    {
        error = "mip count out of range";
        return false;
    }
    // A count of 0 means that the file states no mip chain, which leaves the full-size image
    // alone.
    im.mips = h.mipMapCount == 0 ? 1 : int(h.mipMapCount);
    // Used by the legacy branch; a DX10 header states the dimension itself.
    bool volume = (h.caps2 & DDSCAPS2_VOLUME) != 0;
    if ((h.ddspf.flags & DDPF_FOURCC) && h.ddspf.fourCC == kFourCCDx10)
    {
        if (size < offset + sizeof(DdsHeaderDx10))
        {
            error = "file too short for the DX10 header";
            return false;
        }
        DdsHeaderDx10 x;
        std::memcpy(&x, bytes + offset, sizeof(x));
        // The texels start at byte 148 after a DX10 header, and at byte 128 without one.
        offset += sizeof(x);
        im.format = GetPixelFormatFromDxgi(x.dxgiFormat);
        if (im.format == PIXEL_FORMAT_UNKNOWN)
        {
            error = "unsupported DXGI format " + std::to_string(x.dxgiFormat);
            return false;
        }
        if (x.arraySize < 1 || x.arraySize > uint32_t(kMaxArraySize))
        {
            error = "array size out of range";
            return false;
        }
        // For a cube map this counts whole cubes, not faces; GetImageLayerCount multiplies by six.
        im.arraySize = int(x.arraySize);
        im.cubemap = (x.miscFlag & kMiscTextureCube) != 0;
        if (x.resourceDimension == kDimension3D)
        {
            if (h.depth < 1 || h.depth > uint32_t(kMaxImageFileSide) || im.cubemap || im.arraySize != 1)
            {
                error = "corrupt volume description";
                return false;
            }
            im.depth = int(h.depth);
        }
        else if (x.resourceDimension == kDimension1D || x.resourceDimension == kDimension2D)
        {
            if (x.resourceDimension == kDimension1D && im.cubemap)
            {
                error = "corrupt resource dimension";
                return false;
            }
            // The main header's depth field is not consulted for 1D and 2D resources. A 1D one is
            // kept as a 2D image of the height stated.
            im.depth = 1;
        }
        else
        {
            error = "unknown resource dimension " + std::to_string(x.resourceDimension);
            return false;
        }
    }
    else
    {
        im.format = (h.ddspf.flags & DDPF_FOURCC) ? LegacyFourCCFormat(h.ddspf.fourCC) : LegacyMaskFormat(h.ddspf);
        if (im.format == PIXEL_FORMAT_UNKNOWN)
        {
            error = "unsupported DDS pixel format (compressed or unusual layout)";
            return false;
        }
        // A legacy file may hold some of the faces only. ImageData counts six faces for each cube,
        // so a partial one cannot be described and is refused.
        if (h.caps2 & DDSCAPS2_CUBEMAP)
        {
            if ((h.caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
            {
                error = "cube map without all six faces";
                return false;
            }
            im.cubemap = true;
        }
        if (volume)
        {
            if (h.depth < 1 || h.depth > uint32_t(kMaxImageFileSide) || im.cubemap)
            {
                error = "corrupt volume description";
                return false;
            }
            im.depth = int(h.depth);
        }
    }
    size_t total = 0;
    // Catches what the single fields cannot show: faces that are not square, too many mips for the
    // extents, or sizes whose product overflows.
    if (!TotalSize(im, total))
    {
        error = "inconsistent image description";
        return false;
    }
    if (total > kMaxImageFileTexelBytes)
    {
        error = "the image is larger than 1 GiB of texels";
        return false;
    }
    // offset is at most size by the length checks above, so the subtraction cannot wrap. Bytes
    // after the texels are ignored, and so is the header's pitch: rows are taken as tightly
    // packed.
    if (total > size - offset)
    {
        error = "file truncated: " + std::to_string(size - offset) + " texel bytes, " + std::to_string(total) +
                " needed";
        return false;
    }
    im.texels.assign(bytes + offset, bytes + offset + total);
    out = std::move(im);
    return true;
}

// A reader run with running out of memory turned into its failure.
bool Guarded(bool (*reader)(const uint8_t*, size_t, ImageData&, std::string&), const uint8_t* bytes, size_t size,
             ImageData& image, std::string& error)
{
    // A header within the limits can still ask for more memory than there is. The public readers
    // report failure by returning false, so the exception is turned into that here.
    try
    {
        return reader(bytes, size, image, error);
    }
    catch (const std::bad_alloc&)
    {
        error = "out of memory";
        return false;
    }
}
} // namespace

//------------------------------------------------------------------------------------------------------------

int GetImageLayerCount(const ImageData& image)
{
    return image.arraySize * (image.cubemap ? 6 : 1);
}

size_t GetImageMipByteSize(const ImageData& image, int mip)
{
    // 0 stands for a mip that does not exist or an invalid description; a real mip has at least
    // one texel. The size covers one layer, with all slices of a volume.
    if (mip < 0 || mip >= image.mips || mip >= 32)
        return 0;
    // Room for any valid chain, which has at most 17 mips at the largest extent.
    size_t mipBytes[32];
    size_t layerBytes = 0;
    if (image.mips > 32 || !LayerSizes(image, mipBytes, layerBytes))
        return 0;
    return mipBytes[mip];
}

// Adds the whole layers before this one, then the earlier mips of its own layer. With mips of 64,
// 16 and 4 bytes a layer takes 84, so layer 1, mip 1 starts at 84 + 64 = 148. An invalid request
// gives 0 too, which is also the offset of layer 0, mip 0, so the result alone does not tell them
// apart.
size_t GetImageSubresourceOffset(const ImageData& image, int layer, int mip)
{
    if (mip < 0 || mip >= image.mips || layer < 0 || layer >= GetImageLayerCount(image) || image.mips > 32)
        return 0;
    size_t mipBytes[32];
    size_t layerBytes = 0, total = 0;
    // TotalSize vouches for the multiplication below: layer is under the layer count, so the
    // offset stays under a total that is known to fit.
    if (!LayerSizes(image, mipBytes, layerBytes) || !TotalSize(image, total))
        return 0;
    size_t offset = layerBytes * size_t(layer);
    for (int m = 0; m < mip; ++m)
        offset += mipBytes[m];
    return offset;
}

size_t GetImageByteSize(const ImageData& image)
{
    size_t total = 0;
    return TotalSize(image, total) ? total : 0;
}

bool IsImageDescriptionValid(const ImageData& image)
{
    size_t total = 0;
    return TotalSize(image, total);
}

// Turns each slice of each mip and layer upside down in place; the order of slices, mips and
// layers stays. When the texel count does not match the description, nothing is touched and the
// result is false.
bool FlipImageRows(ImageData& image)
{
    size_t total = 0;
    if (!TotalSize(image, total) || total != image.texels.size())
        return false;
    size_t texelBytes = GetByteSize(image.format);
    std::vector<uint8_t> row;
    uint8_t* p = image.texels.data();
    for (int layer = 0; layer < GetImageLayerCount(image); ++layer)
        for (int m = 0; m < image.mips; ++m)
        {
            size_t rowBytes = size_t(MipExtent(image.width, m)) * texelBytes;
            int rows = MipExtent(image.length, m);
            int slices = MipExtent(image.depth, m);
            row.resize(rowBytes);
            for (int s = 0; s < slices; ++s)
            {
                // Half the rows, rounded down, leaves the middle one of an odd count where it is:
                // 5 rows swap 0 with 4 and 1 with 3.
                for (int r = 0; r < rows / 2; ++r)
                {
                    uint8_t* a = p + size_t(r) * rowBytes;
                    uint8_t* b = p + size_t(rows - 1 - r) * rowBytes;
                    std::memcpy(row.data(), a, rowBytes);
                    std::memcpy(a, b, rowBytes);
                    std::memcpy(b, row.data(), rowBytes);
                }
                // p walks straight through the block, so the nesting of these loops has to follow
                // the storage order.
                p += size_t(rows) * rowBytes;
            }
        }
    return true;
}

unsigned GetDxgiFormat(PixelFormat format)
{
    // A format missing from the table gives 0, as RGB_16_FLOAT does, and WriteDdsToMemory then
    // refuses the image. Formats may share a code: R_32_FLOAT and LUM_32_FLOAT both give 41.
    for (const auto& e : kDxgi)
        if (e.format == format)
            return e.dxgi;
    return 0;
}

PixelFormat GetPixelFormatFromDxgi(unsigned dxgiFormat)
{
    // The first match wins, so the order of the table matters: 41 reads back as R_32_FLOAT even
    // when LUM_32_FLOAT or INT_32_FLOAT was written.
    for (const auto& e : kDxgi)
        if (e.dxgi == dxgiFormat)
            return e.format;
    return PIXEL_FORMAT_UNKNOWN;
}

// Writes the DX10 header for every image, so one path covers each format with a DXGI code and the
// legacy masks serve reading alone. bytes is replaced only after the checks have passed; a refused
// image leaves it as it was.
bool WriteDdsToMemory(const ImageData& image, std::vector<uint8_t>& bytes)
{
    size_t total = 0;
    if (!TotalSize(image, total))
    {
        ORVEL_WARN("Cannot write DDS: invalid image description (" << image.width << " x " << image.length << " x "
                                                                   << image.depth << ", " << image.arraySize
                                                                   << " elements, " << image.mips << " mips, format "
                                                                   << int(image.format) << ")");
        return false;
    }
    if (image.texels.size() != total)
    {
        ORVEL_WARN("Cannot write DDS: " << image.texels.size() << " texel bytes given, " << total << " expected");
        return false;
    }
    unsigned dxgi = GetDxgiFormat(image.format);
    if (dxgi == 0)
    {
        ORVEL_WARN("Cannot write DDS: pixel format " << GetPixelFormatName(image.format) << " has no DXGI code");
        return false;
    }
    // Depth 1 goes out as a plain 2D image, and ParseDds gives it depth 1 again.
    bool volume = image.depth > 1;
    DdsHeader h{};
    h.size = sizeof(DdsHeader);
    h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_PITCH;
    if (image.mips > 1)
        h.flags |= DDSD_MIPMAPCOUNT;
    if (volume)
        h.flags |= DDSD_DEPTH;
    h.height = uint32_t(image.length);
    h.width = uint32_t(image.width);
    // The bytes in one row of the largest mip: 1920 texels of 4 bytes give 7680.
    h.pitchOrLinearSize = uint32_t(size_t(image.width) * GetByteSize(image.format));
    h.depth = volume ? uint32_t(image.depth) : 0;
    h.mipMapCount = uint32_t(image.mips);
    h.ddspf.size = sizeof(DdsPixelFormat);
    h.ddspf.flags = DDPF_FOURCC;
    h.ddspf.fourCC = kFourCCDx10;
    h.caps = DDSCAPS_TEXTURE;
    if (image.mips > 1)
        h.caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (image.cubemap || volume || image.arraySize > 1)
        h.caps |= DDSCAPS_COMPLEX;
    // The cube is marked here and again in the DX10 header, where ParseDds looks for it in files
    // of this kind.
    if (image.cubemap)
        h.caps2 |= DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES;
    if (volume)
        h.caps2 |= DDSCAPS2_VOLUME;
    DdsHeaderDx10 x{};
    x.dxgiFormat = dxgi;
    x.resourceDimension = volume ? kDimension3D : kDimension2D;
    x.miscFlag = image.cubemap ? kMiscTextureCube : 0;
    x.arraySize = uint32_t(image.arraySize);
    x.miscFlags2 = 0;

    bytes.clear();
    // 148 bytes of headers and then the texels; reserving them together avoids regrowing a large
    // vector while appending.
    bytes.reserve(4 + sizeof(h) + sizeof(x) + total);
    uint32_t magic = kDdsMagic;
    AppendToVector(bytes, &magic, 4);
    AppendToVector(bytes, &h, int(sizeof(h)));
    AppendToVector(bytes, &x, int(sizeof(x)));
    bytes.insert(bytes.end(), image.texels.begin(), image.texels.end());
    return true;
}

bool ReadDdsFromMemory(const uint8_t* bytes, size_t size, ImageData& image)
{
    std::string error;
    if (!Guarded(ParseDds, bytes, size, image, error))
    {
        ORVEL_WARN("Cannot read DDS: " << error);
        return false;
    }
    return true;
}

// The disk is touched last: a bad description, an unknown extension or a failed encoding returns
// before WriteWholeFile, so a file already under that name stays. Each failure is logged where it
// is found, and the caller gets just false.
bool SaveImageFile(const std::string& filename, const ImageData& image)
{
    std::string ext = LowerExtension(filename);
    size_t total = 0;
    if (!TotalSize(image, total))
    {
        ORVEL_WARN("Cannot save " << filename << ": invalid image description (" << image.width << " x "
                                  << image.length << " x " << image.depth << ", " << image.arraySize
                                  << " elements, " << image.mips << " mips, format " << int(image.format) << ")");
        return false;
    }
    if (image.texels.size() != total)
    {
        ORVEL_WARN("Cannot save " << filename << ": " << image.texels.size() << " texel bytes given, " << total
                                  << " expected");
        return false;
    }
    std::vector<uint8_t> bytes;
    bool encoded = false;
    if (ext == ".dds")
        encoded = WriteDdsToMemory(image, bytes);
    else if (ext == ".png")
        encoded = EncodePng(filename, image, bytes);
    else if (ext == ".hdr")
        encoded = EncodeHdr(filename, image, bytes);
    else
    {
        ORVEL_WARN("Cannot save " << filename << ": unknown image file type \"" << ext
                                  << "\" (use .png, .dds or .hdr)");
        return false;
    }
    return encoded && WriteWholeFile(filename, bytes);
}

// The 8-bit and RGBE writers on memory: the checks SaveImageFile makes first, then the encoder.
static bool WriteFlatToMemory(bool (*encode)(const std::string&, const ImageData&, std::vector<uint8_t>&),
                              const char* what, const ImageData& image, std::vector<uint8_t>& bytes)
{
    size_t total = 0;
    if (!TotalSize(image, total) || image.texels.size() != total)
    {
        ORVEL_WARN("Cannot write " << what << ": the description does not match the texels");
        return false;
    }
    // The encoders append to the vector, so earlier content has to go first. After a failed
    // encoding the old content is therefore gone as well.
    bytes.clear();
    // The type name stands in for the file name in the encoder's messages.
    return encode(what, image, bytes);
}

bool WritePngToMemory(const ImageData& image, std::vector<uint8_t>& bytes)
{
    return WriteFlatToMemory(EncodePng, "PNG", image, bytes);
}

bool WriteHdrToMemory(const ImageData& image, std::vector<uint8_t>& bytes)
{
    return WriteFlatToMemory(EncodeHdr, "HDR", image, bytes);
}

bool ReadPngFromMemory(const uint8_t* bytes, size_t size, ImageData& image)
{
    std::string error;
    if (!Guarded(detail::DecodePng, bytes, size, image, error))
    {
        ORVEL_WARN("Cannot read PNG: " << error);
        return false;
    }
    return true;
}

bool ReadHdrFromMemory(const uint8_t* bytes, size_t size, ImageData& image)
{
    std::string error;
    if (!Guarded(detail::DecodeHdr, bytes, size, image, error))
    {
        ORVEL_WARN("Cannot read HDR: " << error);
        return false;
    }
    return true;
}

bool LoadImageFile(const std::string& filename, ImageData& image)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(filename, bytes))
        return false;
    // The type is the signature's; an extension that names another type is an error, not a hint.
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    const char* type = nullptr;
    // The length is tested before the four bytes are read, so a shorter file simply goes on to the
    // other signature tests.
    if (size >= 4 && Load<uint32_t>(data) == kDdsMagic)
        type = ".dds";
    else if (detail::IsPngSignature(data, size))
        type = ".png";
    else if (detail::IsHdrSignature(data, size))
        type = ".hdr";
    const std::string ext = LowerExtension(filename);
    // Tested before the signature result, so that a .jpg file, for example, is reported as a type
    // that is not read instead of as unrecognised content.
    if (!ext.empty() && ext != ".dds" && ext != ".png" && ext != ".hdr")
    {
        ORVEL_WARN("Cannot load image file " << filename << ": \"" << ext
                                              << "\" files are not read (PNG, HDR and DDS are)");
        return false;
    }
    if (!type)
    {
        ORVEL_WARN("Cannot load image file " << filename << ": not a PNG, HDR or DDS file");
        return false;
    }
    // A file without an extension passes and is read by its signature alone.
    if (!ext.empty() && ext != type)
    {
        ORVEL_WARN("Cannot load image file " << filename << ": its name says " << ext << " but it holds a "
                                              << (type + 1) << " file");
        return false;
    }
    std::string error;
    bool ok = false;
    // The std::string makes this a comparison of characters; two plain pointers would be compared
    // by address.
    if (type == std::string(".dds"))
        ok = Guarded(ParseDds, data, size, image, error);
    else if (type == std::string(".png"))
        ok = Guarded(detail::DecodePng, data, size, image, error);
    else
        ok = Guarded(detail::DecodeHdr, data, size, image, error);
    if (!ok)
        ORVEL_WARN("Cannot load image file " << filename << ": " << error);
    return ok;
}
} // namespace orvel::crossplatform
