#pragma once
// Image files: raw texel memory written to and read from PNG, HDR and DDS files.
//
// Texel memory layout (ImageData::texels), the same for every file type and for texture upload and
// read-back:
//   for each layer (array element, and within it the six cube faces +X, -X, +Y, -Y, +Z, -Z)
//     for each mip 0 .. mips-1
//       the mip's texels: depth slices, rows of width texels, row 0 first, tightly packed
//       (mip m is max(1, width >> m) x max(1, length >> m) x max(1, depth >> m) texels).
// The layer count is arraySize for a plain texture and 6 x arraySize for a cube map (arraySize counts
// whole cubes). A 3D texture has depth > 1 and one layer. Texel size is GetByteSize(format).
//
// File types. Writing chooses the type from the extension without regard to case:
//   ".dds"  every format that has a DXGI code (all of PixelFormat except RGB_16_FLOAT), any mip count,
//           arrays, cube maps (and cube arrays) and 3D textures; written with the DX10 header extension.
//           Read back: our own files exactly; also the common uncompressed files without the DX10
//           extension (8-bit RGBA/BGRA masks and the float FourCC codes). Aliased formats read back as
//           their canonical code (RGBA_16_FLOAT_ALT -> RGBA_16_FLOAT, RG_32_FLOAT_ALT -> RG_32_FLOAT,
//           LUM_32_FLOAT and INT_32_FLOAT -> R_32_FLOAT), the texels unchanged.
//   ".png"  8 bits per channel, layer 0, mip 0, depth slice 0 only (a warning says so when there are more
//           layers or slices). Channels: 1 -> grey, 2 -> RGB with blue 0, 3 -> RGB, 4 -> RGBA. Values are
//           clamped to [0, 1] and rounded to the nearest of 256 steps: float formats lose everything
//           outside [0, 1] and below 1/255; signed-normalised channels lose their negative half.
//           Integer and packed depth-stencil formats are refused (save them as DDS).
//           Read back as RGBA_8_UNORM (16-bit PNG files as RGBA_16_UNORM), grey replicated to RGB.
//   ".hdr"  Radiance RGBE, written from any format that PNG accepts (alpha dropped); read as RGBA_32_FLOAT
//           with alpha 1.
// Reading knows these three types only. It chooses the reader from the file's signature, and refuses
// a file whose extension names another type (a ".png" that holds a DDS, a ".jpg") or whose signature
// is none of the three. A file without an extension is read by its signature.
//
// Files from outside are bounded: a header that asks for a side above kMaxImageFileSide or for more
// than kMaxImageFileTexelBytes of decoded texels is refused before anything is decoded, and a PNG or
// HDR file is checked whole (every checksum, the compressed data, its length) before the image's
// memory is taken, so a file that lies about its size costs little time and memory.
//
// Row 0 of the texel memory is the first row of every file type, which image viewers show at the top
// (and which Direct3D and OpenGL both sample at texture coordinate 0). Cube faces rendered with the
// convention of cubemaths.h are already in that order. A 2D image rendered through OpenGL's lower-left
// window origin has its bottom row first: FlipImageRows turns it upright before a save.
//
// Failures never throw: they print a warning and return false. A failed load leaves the ImageData as
// it was; a failed save leaves an existing file of that name as it was (files are written beside the
// target and renamed over it only when complete).
#include "platform/crossplatform/pixelformat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::crossplatform
{
// The largest side (width, length or depth) and the most decoded texel bytes a file may ask for.
constexpr int kMaxImageFileSide = 16384;
constexpr uint64_t kMaxImageFileTexelBytes = uint64_t(1) << 30;

struct ImageData
{
    int width = 0, length = 0, depth = 1, arraySize = 1, mips = 1;
    bool cubemap = false;
    PixelFormat format = PIXEL_FORMAT_UNKNOWN;
    std::vector<uint8_t> texels; // layer-major, then mip (see the top of this file)
};

// Layers in the texel memory: arraySize, times 6 for a cube map.
int GetImageLayerCount(const ImageData& image);
// Bytes of one mip of one layer; 0 when the description is not valid (see IsImageDescriptionValid).
size_t GetImageMipByteSize(const ImageData& image, int mip);
// Byte offset of (layer, mip) in the texel memory; 0 when out of range or not valid.
size_t GetImageSubresourceOffset(const ImageData& image, int layer, int mip);
// Bytes the whole texel memory must hold; 0 when the description is not valid.
size_t GetImageByteSize(const ImageData& image);
// Sizes positive, a known format, mips within the chain, a cube map square with depth 1, a 3D texture
// with one layer, and the byte size representable. Does not look at the texels.
bool IsImageDescriptionValid(const ImageData& image);

// Reverses the row order of every depth slice of every mip of every layer; false (image untouched)
// when the description does not match the texels.
bool FlipImageRows(ImageData& image);

// Writes the image; the file type follows the extension. False (with a warning) when the type is not
// known, the format does not suit the type, texels.size() differs from GetImageByteSize, or the file
// cannot be written.
bool SaveImageFile(const std::string& filename, const ImageData& image);
// Reads a PNG, HDR or DDS image (see above). False (with a warning) for a missing, unreadable,
// truncated, corrupt or oversized file, or one whose type is not read; `image` is then untouched.
bool LoadImageFile(const std::string& filename, ImageData& image);

// The codecs on memory (also used by the file functions above; handy for fuzzing). Each reader
// takes its own type only; false (with a warning, `image` untouched) as for LoadImageFile.
bool WriteDdsToMemory(const ImageData& image, std::vector<uint8_t>& bytes);
bool WritePngToMemory(const ImageData& image, std::vector<uint8_t>& bytes);
bool WriteHdrToMemory(const ImageData& image, std::vector<uint8_t>& bytes);
bool ReadDdsFromMemory(const uint8_t* bytes, size_t size, ImageData& image);
bool ReadPngFromMemory(const uint8_t* bytes, size_t size, ImageData& image);
bool ReadHdrFromMemory(const uint8_t* bytes, size_t size, ImageData& image);

// The DXGI format code written for a pixel format (0 when it has none), and the pixel format read for
// a DXGI code (PIXEL_FORMAT_UNKNOWN when we have none).
unsigned GetDxgiFormat(PixelFormat format);
PixelFormat GetPixelFormatFromDxgi(unsigned dxgiFormat);
} // namespace orvel::crossplatform
