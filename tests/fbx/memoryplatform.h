/*
 * Buffers made by the platform keep their contents in a byte vector and the platform keeps the
 * shared write counter, so a test can run mesh code and then inspect both. CreateBuffer gives each
 * buffer the counter's address; the Ensure calls set the buffer's size and first contents, and
 * Update then overwrites parts of it and adds to the counter. An Ensure call therefore has to come
 * before any Update that writes data. Requests for effects, states, constant buffers and textures
 * yield null, so only code that copes with null can run on this platform.
 */
#pragma once
// A render platform without a GPU for the CPU tests of render meshes: vertex and index buffers are bytes in
// memory (so Mesh::Initialize and Mesh::UpdateVertexPositions work and their data can be read back), and
// everything else makes or draws nothing. It counts the bytes written to buffers by Update.
#include "platform/crossplatform/renderplatform.h"
#include <cstring>
#include <vector>

namespace orvel::test
{
class MemoryBuffer : public crossplatform::Buffer
{
  public:
    // The counter's address is stored, not its value, and Update writes through it unchecked. It
    // must not be null and must outlive every update of the buffer.
    explicit MemoryBuffer(int* updatedBytes) : updated(updatedBytes) {}
    bool EnsureVertexBuffer(crossplatform::RenderPlatform*, int n, int s, const void* data) override
    {
        return Ensure(crossplatform::BufferType::VERTEX, n, s, data);
    }
    bool EnsureIndexBuffer(crossplatform::RenderPlatform*, int n, int s, const void* data) override
    {
        return Ensure(crossplatform::BufferType::INDEX, n, s, data);
    }
    // Writes into the existing range only and never grows the buffer. A refused update changes
    // neither the bytes nor the counter.
    bool Update(crossplatform::DeviceContext&, const void* data, int offset, int size) override
    {
        // Negatives are ruled out first, because the casts would turn them into huge values;
        // adding as size_t then keeps the sum from overflowing int. With 24 bytes held, offset 12
        // and size 12 pass, while offset 16 and size 12 reach 28 and are refused.
        if (offset < 0 || size < 0 || (size_t)offset + (size_t)size > bytes.size())
            return false;
        std::memcpy(bytes.data() + offset, data, (size_t)size);
        *updated += size;
        return true;
    }
    // Drops the contents, so IsValid turns false and updates with data fail until the next Ensure
    // call. The counter keeps its total.
    void InvalidateDeviceObjects() override { bytes.clear(); }
    // A buffer ensured with zero elements holds no bytes and so counts as not valid, although that
    // Ensure call returned true.
    bool IsValid() const override { return !bytes.empty(); }

    std::vector<unsigned char> bytes;

  private:
    // Remakes the buffer on every call, even at an unchanged size, so earlier contents are lost.
    // The first fill is not added to the counter, which lets a test tell updates from creation.
    bool Ensure(crossplatform::BufferType t, int n, int s, const void* data)
    {
        // Zero elements are allowed, a stride below one byte is not. A refused call leaves the
        // previous contents and description in place.
        if (n < 0 || s < 1)
            return false;
        type = t;
        count = n;
        stride = s;
        // Zeroing first gives defined contents when no data is passed: 3 elements of 12 bytes
        // become 36 zero bytes. When data is passed, it must supply all n * s bytes.
        bytes.assign((size_t)n * (size_t)s, 0);
        if (data && !bytes.empty())
            std::memcpy(bytes.data(), data, bytes.size());
        return true;
    }
    // Not owned: it points at the counter of the platform that made the buffer.
    int* updated;
};

class MemoryLayout : public crossplatform::Layout
{
  public:
    MemoryLayout(int num, const crossplatform::LayoutDesc* desc) : Layout(num, desc) {}
};

class MemoryPlatform : public crossplatform::RenderPlatform
{
  public:
    // Bytes written to buffers after they were made.
    int updatedBytes = 0;

    const char* GetName() const override { return "memory"; }
    void RestoreDeviceObjects(void*) override {}
    // Buffers already handed out keep their bytes, since the platform holds no list of them; each
    // one is invalidated by its own call.
    void InvalidateDeviceObjects() override {}
    // The platform keeps no pointer to the buffer, so the caller has to delete it. The buffer
    // points back into this object, which must stay alive and in place while updates go on.
    crossplatform::Buffer* CreateBuffer() override { return new MemoryBuffer(&updatedBytes); }
    crossplatform::Layout* CreateLayout(int num, const crossplatform::LayoutDesc* desc) override
    {
        return new MemoryLayout(num, desc);
    }

    crossplatform::Effect* CreateEffect(const char*, const std::map<std::string, std::string>&) override
    {
        return nullptr;
    }
    crossplatform::SamplerState* CreateSamplerState(const crossplatform::SamplerStateDesc*) override
    {
        return nullptr;
    }
    crossplatform::RenderState* CreateRenderState(const crossplatform::RenderStateDesc&) override
    {
        return nullptr;
    }
    crossplatform::PlatformConstantBuffer* CreatePlatformConstantBuffer() override { return nullptr; }
    crossplatform::PlatformStructuredBuffer* CreatePlatformStructuredBuffer() override { return nullptr; }
    void DispatchCompute(crossplatform::DeviceContext&, int, int, int) override {}
    void DrawQuad(crossplatform::DeviceContext&) override {}
    void DrawQuad(crossplatform::DeviceContext&, int, int, int, int, crossplatform::Effect*,
                  crossplatform::EffectTechnique*, int) override
    {
    }
    void Draw(crossplatform::DeviceContext&, int, int) override {}
    void SetTopology(crossplatform::DeviceContext&, crossplatform::Topology) override {}
    void ClearTexture(crossplatform::DeviceContext&, crossplatform::Texture*, const crossplatform::Float4&,
                      int, int) override
    {
    }
    bool CopyTexture(crossplatform::DeviceContext&, crossplatform::Texture*, crossplatform::Texture*) override
    {
        return false;
    }
    bool ResolveTexture(crossplatform::DeviceContext&, crossplatform::Texture*,
                        crossplatform::Texture*) override
    {
        return false;
    }
    void ActivateRenderTargets(crossplatform::DeviceContext&, int, const crossplatform::TargetView*,
                               const crossplatform::TargetView*) override
    {
    }
    void DeactivateRenderTargets(crossplatform::DeviceContext&) override {}
    crossplatform::Viewport GetViewport(crossplatform::DeviceContext&, int) override { return {}; }
    void SetViewports(crossplatform::DeviceContext&, int, const crossplatform::Viewport*) override {}
    void SetRenderState(crossplatform::DeviceContext&, const crossplatform::RenderState*) override {}
    void SetStandardRenderState(crossplatform::DeviceContext&, crossplatform::StandardRenderState) override {}
    void StoreRenderState(crossplatform::DeviceContext&) override {}
    void RestoreRenderState(crossplatform::DeviceContext&) override {}
    crossplatform::GpuProfilingInterface* GetGpuProfiler() override { return nullptr; }
    void SetLayout(crossplatform::DeviceContext&, crossplatform::Layout*) override {}
    void SetVertexBuffers(crossplatform::DeviceContext&, int, int, crossplatform::Buffer* const*,
                          const crossplatform::Layout*) override
    {
    }
    void SetIndexBuffer(crossplatform::DeviceContext&, crossplatform::Buffer*) override {}
    void DrawIndexed(crossplatform::DeviceContext&, int, int, int) override {}
    bool GenerateMips(crossplatform::DeviceContext&, crossplatform::Texture*) override { return false; }
    crossplatform::Float4 TexelQuery(crossplatform::DeviceContext&, int, int, int,
                                     crossplatform::Texture*) override
    {
        return {};
    }
    void DrawTexture(crossplatform::DeviceContext&, int, int, int, int, crossplatform::Texture*,
                     const crossplatform::Float4&, bool, float, bool, int, int) override
    {
    }
    void DrawQuad(crossplatform::DeviceContext&, int, int, int, int, crossplatform::Texture*,
                  const crossplatform::Float4&, bool, float) override
    {
    }
    void DrawDepth(crossplatform::DeviceContext&, int, int, int, int, crossplatform::Texture*,
                   const crossplatform::Viewport*, const float*) override
    {
    }
    void DrawCubemap(crossplatform::DeviceContext&, crossplatform::Texture*, float, float, float, float,
                     float, float) override
    {
    }
    crossplatform::Effect* GetDebugEffect() override { return nullptr; }

  protected:
    crossplatform::Texture* CreatePlatformTexture(const char*) override { return nullptr; }
    void DrawDebugPrimitives(crossplatform::DeviceContext&, crossplatform::Topology, DebugSpace,
                             const DebugVertex*, int, float) override
    {
    }
};
} // namespace orvel::test
