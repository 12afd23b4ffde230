/*
 * Each class joins a cross-platform buffer interface to DeviceObject, through which the platform
 * can drop its GL names without deleting the object. Objects start empty; RestoreDeviceObjects
 * makes storage and InvalidateDeviceObjects returns them to empty. In a structured buffer, CPU
 * writes wait in cpuArea until an upload, and read-back slots share one index across readBuffers,
 * fences and copyNumber.
 */
#pragma once
// Constant buffers (uniform buffers, std140) and structured buffers (shader storage buffers, std430) on
// OpenGL, with a ring of read-back copies fenced so that reading never waits for the GPU.
#include "platform/crossplatform/effect.h"
#include "platform/opengl/deviceobject.h"
#include <epoxy/gl.h>
#include <cstdint>
#include <vector>

namespace orvel::opengl
{
class RenderPlatform;

class PlatformConstantBuffer : public crossplatform::PlatformConstantBuffer, public DeviceObject
{
public:
    explicit PlatformConstantBuffer(RenderPlatform* platform);
    ~PlatformConstantBuffer() override;
    void RestoreDeviceObjects(crossplatform::RenderPlatform* platform, size_t size, const void* addr) override;
    void InvalidateDeviceObjects() override;
    void ReleaseGL(bool glAvailable) override;
    void LinkToEffect(crossplatform::Effect* effect, const char* name, int bindingIndex) override;
    void Apply(crossplatform::DeviceContext& ctx, size_t size, const void* addr, int bindingIndex) override;
    GLuint GetGLBuffer() const { return buffer; }
    size_t GetAllocatedSize() const { return allocated; }

private:
    GLuint buffer = 0;
    // Bytes of storage after rounding up to 16; 0 when there is none.
    size_t allocated = 0;
};

class PlatformStructuredBuffer : public crossplatform::PlatformStructuredBuffer, public DeviceObject
{
public:
    // One slot can stay mapped while the other two take new copies.
    static constexpr int kReadCopies = 3;

    explicit PlatformStructuredBuffer(RenderPlatform* platform);
    ~PlatformStructuredBuffer() override;
    void RestoreDeviceObjects(crossplatform::RenderPlatform* platform, int count, int elementSize, bool gpuWritable,
                              bool cpuReadable, const void* initialData) override;
    void InvalidateDeviceObjects() override;
    void ReleaseGL(bool glAvailable) override;
    void* GetBuffer(crossplatform::DeviceContext& ctx) override;
    const void* MapReadBuffer(crossplatform::DeviceContext& ctx) override;
    void UnmapReadBuffer(crossplatform::DeviceContext& ctx) override;
    void CopyToReadBuffer(crossplatform::DeviceContext& ctx) override;
    void ResetCopies() override;
    void SetData(crossplatform::DeviceContext& ctx, const void* data) override;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::Effect* effect, const char* name) override;
    void ApplyAsUnorderedAccessView(crossplatform::DeviceContext& ctx, crossplatform::Effect* effect,
                                    const char* name) override;

    GLuint GetGLBuffer() const { return buffer; }
    uint64_t GetSerial() const { return serial; }
    // Uploads the CPU area when it was handed out since the last upload.
    void UploadIfDirty();

private:
    // Widened before multiplying: 70000 elements of 40000 bytes would overflow int.
    size_t ByteSize() const { return (size_t)count * (size_t)elementSize; }
    void Reset(bool glAvailable);

    // Key from the platform's Register, handed back to Unregister; 0 without a platform.
    uint64_t serial;
    GLuint buffer = 0;
    std::vector<uint8_t> cpuArea;
    bool cpuDirty = false;
    GLuint readBuffers[kReadCopies] = {};
    // Null means the slot holds no copy; a passed fence stays until the slot is reused.
    GLsync fences[kReadCopies] = {};
    // The value of copiesMade when the slot was filled, so a larger number is newer.
    long long copyNumber[kReadCopies] = {};
    long long copiesMade = 0;
    // Slot mapped for reading, or -1; CopyToReadBuffer skips it.
    int mapped = -1;
};
} // namespace orvel::opengl
