#pragma once
// The checks that the image fuzz targets run on every input, shared with the test that runs their
// seed corpora in the normal build. Each returns an empty string when every check held, and
// otherwise says which one failed.
//
// Every reader: a failed read leaves the image exactly as it was; an accepted image describes itself
// consistently, within the bounds of imagefile.h, and writes back into a file that reads again to
// the same description and texels (within what the file type keeps).
#include "platform/crossplatform/imagefile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefuzz
{
using orvel::crossplatform::ImageData;

// A recognisable image that a failed read must not touch.
inline ImageData Sentinel()
{
    ImageData image;
    image.width = 3;
    image.length = 2;
    image.format = orvel::crossplatform::R_8_UNORM;
    image.texels = {1, 2, 3, 4, 5, 6};
    return image;
}

inline bool SameDescription(const ImageData& a, const ImageData& b)
{
    return a.width == b.width && a.length == b.length && a.depth == b.depth && a.arraySize == b.arraySize &&
           a.mips == b.mips && a.cubemap == b.cubemap && a.format == b.format;
}

inline bool IsSentinel(const ImageData& image)
{
    const ImageData s = Sentinel();
    return SameDescription(image, s) && image.texels == s.texels;
}

// What every accepted image must be.
inline std::string CheckAccepted(const ImageData& image)
{
    using namespace orvel::crossplatform;
    if (!IsImageDescriptionValid(image) || image.texels.size() != GetImageByteSize(image))
        return "an accepted image does not describe its texels";
    if (image.width > kMaxImageFileSide || image.length > kMaxImageFileSide || image.depth > kMaxImageFileSide ||
        image.texels.size() > kMaxImageFileTexelBytes)
        return "an accepted image is beyond the bounds";
    return "";
}

// Reads with `read` into the sentinel: true when the read was accepted and the image is what an
// accepted image must be; otherwise false, with `failure` saying what went wrong (empty when the
// read failed as it should).
inline bool ReadAccepted(bool (*read)(const uint8_t*, size_t, ImageData&), const char* type, const uint8_t* data,
                         size_t size, ImageData& image, std::string& failure)
{
    image = Sentinel();
    if (!read(data, size, image))
    {
        failure = IsSentinel(image) ? "" : std::string("a failed ") + type + " read changed the image";
        return false;
    }
    failure = CheckAccepted(image);
    return failure.empty();
}

inline std::string CheckDds(const uint8_t* data, size_t size)
{
    using namespace orvel::crossplatform;
    ImageData image;
    std::string failure;
    if (!ReadAccepted(ReadDdsFromMemory, "DDS", data, size, image, failure))
        return failure;
    if (image.texels.size() > size)
        return "a DDS image holds more texels than its file";
    size_t sum = 0;
    for (int layer = 0; layer < GetImageLayerCount(image); ++layer)
        for (int mip = 0; mip < image.mips; ++mip)
        {
            if (GetImageSubresourceOffset(image, layer, mip) != sum)
                return "a subresource offset is not the sum of those before it";
            sum += GetImageMipByteSize(image, mip);
        }
    if (sum != image.texels.size())
        return "the subresources do not fill the texels";
    ImageData flipped = image;
    if (!FlipImageRows(flipped) || !FlipImageRows(flipped) || flipped.texels != image.texels)
        return "flipping the rows twice changed the image";
    // Every format the reader gives has a DXGI code, so what it read can be written and read again.
    std::vector<uint8_t> bytes;
    ImageData again;
    if (!WriteDdsToMemory(image, bytes) || !ReadDdsFromMemory(bytes.data(), bytes.size(), again))
        return "an accepted DDS image does not write and read again";
    if (!SameDescription(again, image) || again.texels != image.texels)
        return "a DDS round trip changed the image";
    return "";
}

inline std::string CheckPng(const uint8_t* data, size_t size)
{
    using namespace orvel::crossplatform;
    ImageData image;
    std::string failure;
    if (!ReadAccepted(ReadPngFromMemory, "PNG", data, size, image, failure))
        return failure;
    if (image.format != RGBA_8_UNORM && image.format != RGBA_16_UNORM)
        return "a PNG read gave a format other than RGBA 8 or 16 bits";
    // Our writer keeps 8 bits: 16-bit values come back rounded to the nearest of 256 steps.
    std::vector<uint8_t> expected(image.texels.size() / (image.format == RGBA_16_UNORM ? 2 : 1));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (image.format == RGBA_8_UNORM)
            expected[i] = image.texels[i];
        else
        {
            const unsigned v = unsigned(image.texels[2 * i]) | unsigned(image.texels[2 * i + 1]) << 8;
            expected[i] = uint8_t(float(v) / 65535.0f * 255.0f + 0.5f);
        }
    }
    std::vector<uint8_t> bytes;
    ImageData again;
    if (!WritePngToMemory(image, bytes) || !ReadPngFromMemory(bytes.data(), bytes.size(), again))
        return "an accepted PNG image does not write and read again";
    if (again.width != image.width || again.length != image.length || again.format != RGBA_8_UNORM ||
        again.texels != expected)
        return "a PNG round trip changed the image";
    return "";
}

inline std::string CheckHdr(const uint8_t* data, size_t size)
{
    using namespace orvel::crossplatform;
    ImageData image;
    std::string failure;
    if (!ReadAccepted(ReadHdrFromMemory, "HDR", data, size, image, failure))
        return failure;
    if (image.format != RGBA_32_FLOAT)
        return "an HDR read gave a format other than RGBA 32-bit float";
    const size_t count = image.texels.size() / 16;
    std::vector<float> v(count * 4);
    std::copy(image.texels.begin(), image.texels.end(), reinterpret_cast<uint8_t*>(v.data()));
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i]) || v[i] < 0.0f || (i % 4 == 3 && v[i] != 1.0f))
            return "an HDR texel is negative, not finite, or has an alpha other than 1";
    std::vector<uint8_t> bytes;
    ImageData again;
    if (!WriteHdrToMemory(image, bytes) || !ReadHdrFromMemory(bytes.data(), bytes.size(), again))
        return "an accepted HDR image does not write and read again";
    if (!SameDescription(again, image))
        return "an HDR round trip changed the size";
    std::vector<float> w(count * 4);
    std::copy(again.texels.begin(), again.texels.end(), reinterpret_cast<uint8_t*>(w.data()));
    // RGBE keeps 8 bits of mantissa relative to the largest channel of a texel.
    for (size_t t = 0; t < count; ++t)
    {
        const float largest = std::max({v[4 * t], v[4 * t + 1], v[4 * t + 2]});
        for (size_t c = 0; c < 3; ++c)
            if (std::fabs(w[4 * t + c] - v[4 * t + c]) > largest / 128.0f + 1e-30f)
                return "an HDR round trip moved a value by more than the precision of the format";
    }
    return "";
}
} // namespace imagefuzz
