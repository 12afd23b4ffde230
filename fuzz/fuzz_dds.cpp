// Feeds arbitrary bytes to the DDS reader. A failed read must leave the image as it was; an accepted one
// must describe itself consistently, survive a row flip and its inverse, and write back into a file that
// reads again to the same description and texels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/imagefile.h"

using namespace orvel::crossplatform;

namespace
{
bool SameDescription(const ImageData& a, const ImageData& b)
{
    return a.width == b.width && a.length == b.length && a.depth == b.depth && a.arraySize == b.arraySize &&
           a.mips == b.mips && a.cubemap == b.cubemap && a.format == b.format;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvel::base::EnableDebugBreaks(false);
    std::cerr.setstate(std::ios::failbit); // the reader's warnings are expected here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A recognisable image that a failed read must not touch.
    ImageData image;
    image.width = 3;
    image.length = 2;
    image.format = R_8_UNORM;
    image.texels = {1, 2, 3, 4, 5, 6};
    const ImageData before = image;
    if (!ReadDdsFromMemory(data, size, image))
    {
        Check(SameDescription(image, before) && image.texels == before.texels);
        return 0;
    }

    Check(IsImageDescriptionValid(image));
    Check(image.texels.size() == GetImageByteSize(image));
    Check(image.texels.size() <= size);
    size_t sum = 0;
    for (int layer = 0; layer < GetImageLayerCount(image); ++layer)
        for (int mip = 0; mip < image.mips; ++mip)
        {
            Check(GetImageSubresourceOffset(image, layer, mip) == sum);
            sum += GetImageMipByteSize(image, mip);
        }
    Check(sum == image.texels.size());

    ImageData flipped = image;
    Check(FlipImageRows(flipped) && FlipImageRows(flipped));
    Check(flipped.texels == image.texels);

    // Every format the reader gives has a DXGI code, so what it read can be written and read again.
    std::vector<uint8_t> bytes;
    Check(WriteDdsToMemory(image, bytes));
    ImageData again;
    Check(ReadDdsFromMemory(bytes.data(), bytes.size(), again));
    Check(SameDescription(again, image));
    Check(again.texels == image.texels);
    return 0;
}
