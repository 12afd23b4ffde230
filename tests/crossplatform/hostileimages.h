#pragma once
// Image files made to hurt a reader: sizes that ask for gigabytes, data that breaks off or lies about
// its length, a type that does not match the name. Shared by the image-file tests and the texture
// tests, which load the same files through the render platform.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hostileimages
{
using Bytes = std::vector<uint8_t>;

inline void Put32BE(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
inline void Put32LE(Bytes& b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(uint8_t(v >> s));
}
inline void Put16LE(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG chunk with its length and checksum; `claimedLength` other than -1 is written instead of the
// data's true length (the checksum stays that of the data).
inline void PngChunk(Bytes& b, const char type[4], const Bytes& data, int64_t claimedLength = -1)
{
    Put32BE(b, claimedLength < 0 ? uint32_t(data.size()) : uint32_t(claimedLength));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Put32BE(b, Crc32(b.data() + start, b.size() - start));
}

inline Bytes PngSignature()
{
    return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// Signature and IHDR: colour type 6 is RGBA, 0 grey, 2 RGB, 3 palette, 4 grey and alpha.
inline Bytes PngHeader(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    Bytes b = PngSignature();
    Bytes ihdr;
    Put32BE(ihdr, w);
    Put32BE(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, interlace});
    PngChunk(b, "IHDR", ihdr);
    return b;
}

// A zlib stream of stored (uncompressed) blocks holding `raw`.
inline Bytes Deflate(const Bytes& raw)
{
    Bytes out{0x78, 0x01};
    size_t at = 0;
    do
    {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        Put16LE(out, uint16_t(n));
        Put16LE(out, uint16_t(~n));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw)
    {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Put32BE(out, b << 16 | a);
    return out;
}

// An 8-bit RGBA PNG of w x h whose texel i holds the bytes 4i .. 4i + 3 (mod 256), filter 0 on every
// row; `emptyFirstData` puts an empty IDAT chunk before the data.
inline Bytes SmallPng(uint32_t w, uint32_t h, bool emptyFirstData = false)
{
    Bytes b = PngHeader(w, h, 8, 6);
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y)
    {
        raw.push_back(0);
        for (uint32_t x = 0; x < 4 * w; ++x)
            raw.push_back(uint8_t(4 * (y * w) + x));
    }
    if (emptyFirstData)
        PngChunk(b, "IDAT", {});
    PngChunk(b, "IDAT", Deflate(raw));
    PngChunk(b, "IEND", {});
    return b;
}

inline Bytes TgaHeader(uint16_t w, uint16_t h)
{
    Bytes b(12, 0);
    b[2] = 2; // uncompressed true colour
    Put16LE(b, w);
    Put16LE(b, h);
    b.push_back(32);
    b.push_back(8);
    return b;
}

inline Bytes HdrHeader(const std::string& sizeLine)
{
    const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + sizeLine + "\n";
    return Bytes(text.begin(), text.end());
}

// A DDS header with the DX10 extension: RGBA32F (DXGI code 2), 2D, one element.
inline Bytes DdsHeader(uint32_t w, uint32_t h)
{
    Bytes b{'D', 'D', 'S', ' '};
    Bytes header(124, 0);
    auto at = [&](size_t offset, uint32_t v) { std::memcpy(header.data() + offset, &v, 4); };
    at(0, 124);
    at(4, 0x100F);
    at(8, h);
    at(12, w);
    at(72, 32);     // pixel format size
    at(76, 0x4);    // FourCC
    at(80, 0x30315844); // "DX10"
    at(104, 0x1000);
    b.insert(b.end(), header.begin(), header.end());
    for (uint32_t v : {2u, 3u, 0u, 1u, 0u})
        Put32LE(b, v);
    return b;
}

struct Case
{
    const char* what;
    const char* file; // the name it is saved under
    Bytes bytes;
};

// Every case must fail to load.
inline std::vector<Case> HostileCases()
{
    std::vector<Case> cases;
    {
        Bytes tga = TgaHeader(16384, 16384);
        tga.resize(4096, 0);
        cases.push_back({"a TGA file named .png", "tga_named.png", tga});
        cases.push_back({"an 18-byte TGA header claiming 16384 x 16384", "huge.tga", TgaHeader(16384, 16384)});
        Bytes bmp{'B', 'M'};
        bmp.resize(54, 0);
        cases.push_back({"a BMP file cut short", "cut.bmp", bmp});
    }
    {
        // 16384 x 16384 with a megabyte of zero bytes where the compressed rows belong.
        Bytes b = PngHeader(16384, 16384, 8, 0);
        PngChunk(b, "IDAT", Bytes(1 << 20, 0));
        PngChunk(b, "IEND", {});
        cases.push_back({"a PNG of 16384 x 16384 whose data are 1 MB of zero bytes", "zeros.png", b});
    }
    {
        Bytes b = PngHeader(8224, 9504, 8, 6);
        PngChunk(b, "IEND", {});
        cases.push_back({"a 45-byte PNG of 8224 x 9504 without data", "tiny.png", b});
    }
    {
        // The data chunk says 2 GiB; 100 bytes follow.
        Bytes b = PngHeader(64, 64, 8, 6);
        Bytes data = Deflate(Bytes(64 * 257, 7));
        data.resize(100);
        PngChunk(b, "IDAT", data, 0x7FFFFFF0);
        PngChunk(b, "IEND", {});
        cases.push_back({"a PNG whose data chunk claims 2 GiB", "liar.png", b});
    }
    {
        // A text chunk that says 1.5 GiB where 11 bytes follow: libpng would make and clear a buffer of that
        // size, in each pass, before finding the end of the file.
        Bytes b = PngHeader(1, 1, 8, 6);
        const char text[] = "Comment\0abc";
        PngChunk(b, "tEXt", Bytes(text, text + sizeof(text) - 1), 0x60000000);
        cases.push_back({"a PNG whose text chunk claims 1.5 GiB", "text.png", b});
    }
    {
        Bytes b = PngHeader(16384, 16384, 16, 6);
        PngChunk(b, "IDAT", Deflate(Bytes(1000, 0)));
        PngChunk(b, "IEND", {});
        cases.push_back({"a 16-bit RGBA PNG of 16384 x 16384 (2 GiB of texels)", "deep.png", b});
    }
    {
        Bytes b = PngHeader(16385, 1, 8, 6);
        PngChunk(b, "IDAT", Deflate(Bytes(16385 * 4 + 1, 0)));
        PngChunk(b, "IEND", {});
        cases.push_back({"a PNG 16385 texels wide", "wide.png", b});
    }
    {
        Bytes b = SmallPng(8, 8);
        b[b.size() - 12 - 1] ^= 0x40; // the last byte of the data chunk's checksum
        cases.push_back({"a PNG with a wrong checksum", "checksum.png", b});
    }
    {
        Bytes b = SmallPng(8, 8);
        b.resize(b.size() - 12); // no IEND
        cases.push_back({"a PNG without its end chunk", "noend.png", b});
    }
    {
        Bytes b = HdrHeader("-Y 16384 +X 16384");
        b.resize(b.size() + 64, 0);
        cases.push_back({"an HDR of 16384 x 16384 (4 GiB of texels)", "huge.hdr", b});
        cases.push_back({"an HDR 100000 texels wide", "wide.hdr", HdrHeader("-Y 1 +X 100000")});
        cases.push_back({"an HDR whose size overflows 32 bits", "overflow.hdr", HdrHeader("-Y 4294967297 +X 1")});
    }
    {
        // 4096 x 4096 (256 MiB of texels) of which one scanline is there.
        Bytes b = HdrHeader("-Y 4096 +X 4096");
        b.insert(b.end(), {2, 2, 0x10, 0x00});
        for (int channel = 0; channel < 4; ++channel)
        {
            for (int run = 0; run < 32; ++run) // 32 runs of 127 and one of 32
                b.insert(b.end(), {128 + 127, 0x80});
            b.insert(b.end(), {128 + 32, 0x80});
        }
        cases.push_back({"an HDR of 4096 x 4096 that breaks off after one scanline", "short.hdr", b});
    }
    {
        Bytes b = DdsHeader(16384, 16384);
        b.resize(b.size() + 4096, 0);
        cases.push_back({"a DDS of 16384 x 16384 RGBA32F (4 GiB of texels)", "huge.dds", b});
        cases.push_back({"a DDS 20000 texels wide", "wide.dds", DdsHeader(20000, 1)});
        Bytes small = DdsHeader(4, 4);
        small.resize(small.size() + 4 * 4 * 16, 0);
        cases.push_back({"a DDS file named .png", "dds_named.png", small});
    }
    return cases;
}
} // namespace hostileimages
