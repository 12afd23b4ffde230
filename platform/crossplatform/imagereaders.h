#pragma once
// The PNG and Radiance HDR readers behind LoadImageFile (imagefile.cpp): files held in memory,
// checked against the bounds of imagefile.h before any image memory is taken.
#include "platform/crossplatform/imagefile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel::crossplatform::detail
{
bool IsPngSignature(const uint8_t* data, size_t size);
bool IsHdrSignature(const uint8_t* data, size_t size);
// PNG of any colour type and depth as RGBA_8_UNORM (16-bit files: RGBA_16_UNORM), grey replicated to
// RGB, alpha from the file or opaque. Interlaced files are read too.
bool DecodePng(const uint8_t* data, size_t size, ImageData& out, std::string& error);
// Radiance RGBE as RGBA_32_FLOAT with alpha 1.
bool DecodeHdr(const uint8_t* data, size_t size, ImageData& out, std::string& error);
} // namespace orvel::crossplatform::detail
