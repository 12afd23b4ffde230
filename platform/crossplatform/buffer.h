#pragma once
// Vertex input: vertex and index buffers, and the input layouts that say how a vertex stage reads vertex
// buffers.
//
// Element i of a layout feeds the vertex stage's input at location i (`layout(location = i) in ...` in
// GLSL); its semantic name is a description only. A layout reads from up to eight buffer slots; the stride
// of a slot is that of the buffer bound to it.
#include "platform/crossplatform/pixelformat.h"
#include <string>
#include <vector>

namespace orvel::crossplatform
{
class RenderPlatform;
struct DeviceContext;

// One element of an input layout. A negative byte offset places the element right after the previous
// element of the same slot (0 for the slot's first element).
struct LayoutDesc
{
    const char* semanticName = nullptr; // "POSITION", "NORMAL", "TEXCOORD", "COLOR", ...
    int semanticIndex = 0;
    PixelFormat format = PIXEL_FORMAT_UNKNOWN;
    int inputSlot = 0;
    int alignedByteOffset = -1;
};

// An element as a layout keeps it: the name copied, the offset resolved.
struct LayoutElement
{
    std::string semanticName;
    int semanticIndex = 0;
    PixelFormat format = PIXEL_FORMAT_UNKNOWN;
    int inputSlot = 0;
    int byteOffset = 0;
};

// True for the formats a vertex element can have: float, half-float, normalised and integer formats of
// one to four channels (not depth formats, not the packed 10/11-bit ones).
bool IsVertexFormat(PixelFormat f);

// A description of how vertices are read: made by RenderPlatform::CreateLayout, owned by the caller.
class Layout
{
public:
    virtual ~Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    const std::vector<LayoutElement>& GetElements() const { return elements; }
    // Bytes one vertex of the slot takes: the end of its last element, rounded up to 4; 0 for an unused slot.
    int GetStructSize(int slot = 0) const;
    // Slots the layout reads (one past the highest slot of its elements).
    int GetSlotCount() const;
    // False when an element has a format no vertex can hold (the platform then draws nothing with it).
    bool IsValid() const { return valid; }

protected:
    // Copies the descriptions (valid is cleared, with a warning, for a bad format, slot or offset).
    Layout(int num, const LayoutDesc* desc);

    std::vector<LayoutElement> elements;
    bool valid = true;
};

enum class BufferType : int
{
    NONE = 0,
    VERTEX = 1,
    INDEX = 2,
};

// GPU memory for vertices or for indices: made by RenderPlatform::CreateBuffer, owned by the caller.
class Buffer
{
public:
    Buffer() = default;
    virtual ~Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Storage for `count` vertices of `stride` bytes, filled from `data` (count x stride bytes) or with zeros
    // when data is null. False, with a warning, for a count below 0, a stride below 1 or storage the GPU
    // cannot give; the buffer is then empty. A count of 0 leaves it empty and valid for nothing.
    virtual bool EnsureVertexBuffer(RenderPlatform* platform, int count, int stride, const void* data) = 0;
    // Storage for `count` indices of `indexSize` bytes (2 or 4), filled from `data` or with zeros.
    virtual bool EnsureIndexBuffer(RenderPlatform* platform, int count, int indexSize, const void* data) = 0;
    // Writes `size` bytes from `data` at byte `offset`; false (writing nothing) for a range outside the buffer.
    virtual bool Update(DeviceContext& ctx, const void* data, int offset, int size) = 0;
    virtual void InvalidateDeviceObjects() = 0;
    virtual bool IsValid() const = 0;

    BufferType GetType() const { return type; }
    // Vertices or indices held.
    int GetCount() const { return count; }
    // Bytes per vertex, or per index (2 or 4).
    int GetStride() const { return stride; }

protected:
    BufferType type = BufferType::NONE;
    int count = 0;
    int stride = 0;
};
} // namespace orvel::crossplatform
