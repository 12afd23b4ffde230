/*
 * Creates, fills, binds and frees the GL storage behind constant and structured buffers. Restoring
 * an object first releases whatever storage it had, then makes new names only if CanUseGL allows
 * it. Structured data reaches the GPU at once through SetData, or through a CPU-side area that
 * GetBuffer hands out and the next Apply uploads. In the other direction CopyToReadBuffer queues a
 * GPU copy into a free or oldest slot, and MapReadBuffer later hands out the newest copy that has
 * finished.
 */
#include "platform/opengl/buffers.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/renderplatform.h"
#include <cstring>

namespace orvel::opengl
{
using namespace crossplatform;

PlatformConstantBuffer::PlatformConstantBuffer(RenderPlatform* platform) : DeviceObject(platform) {}

PlatformConstantBuffer::~PlatformConstantBuffer()
{
    // Must happen in this destructor: the DeviceObject base, which holds glPlatform, is still
    // alive here and is destroyed afterwards.
    InvalidateDeviceObjects();
}

void PlatformConstantBuffer::RestoreDeviceObjects(crossplatform::RenderPlatform*, size_t size, const void* addr)
{
    InvalidateDeviceObjects();
    if (!CanUseGL())
    {
        ORVEL_WARN("Constant buffer made without a restored render platform");
        return;
    }
    // Some records are not multiples of 16 bytes; the storage is (a std140 block is read in 16-byte rows).
    allocated = (size + 15) & ~(size_t)15;
    // An empty record still gets one 16-byte row, so there is storage to bind. By the rounding
    // above, 20 bytes become 32 and 32 stay 32.
    if (allocated == 0)
        allocated = 16;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, (GLsizeiptr)allocated, nullptr, GL_DYNAMIC_DRAW);
    // Only the record itself is copied; the rounding bytes after it stay undefined.
    if (addr && size)
        glNamedBufferSubData(buffer, 0, (GLsizeiptr)size, addr);
}

void PlatformConstantBuffer::InvalidateDeviceObjects()
{
    ReleaseGL(CanUseGL());
}

void PlatformConstantBuffer::ReleaseGL(bool glAvailable)
{
    if (buffer && glAvailable)
        glDeleteBuffers(1, &buffer);
    // Cleared even when no GL call was made, so a second release does nothing and Apply returns
    // early until storage is made again.
    buffer = 0;
    allocated = 0;
}

void PlatformConstantBuffer::LinkToEffect(crossplatform::Effect* effect, const char* name, int bindingIndex)
{
    // The cast is unchecked, so the effect must be one made by this OpenGL platform.
    if (effect && name)
        static_cast<opengl::Effect*>(effect)->LinkConstantBlock(name, bindingIndex);
}

void PlatformConstantBuffer::Apply(DeviceContext&, size_t size, const void* addr, int bindingIndex)
{
    if (!buffer)
        return;
    // GL rejects an update that runs past the storage and would then upload nothing, so the record
    // is cut instead: 48 bytes given to a 32-byte buffer sends the first 32.
    if (size > allocated)
    {
        ORVEL_WARN("Constant buffer of " << allocated << " bytes given a record of " << size << " bytes");
        size = allocated;
    }
    if (addr && size)
        glNamedBufferSubData(buffer, 0, (GLsizeiptr)size, addr);
    // Binds even when no data was given, so a null addr reuses the contents already in the buffer.
    glBindBufferBase(GL_UNIFORM_BUFFER, (GLuint)bindingIndex, buffer);
}

PlatformStructuredBuffer::PlatformStructuredBuffer(RenderPlatform* platform) : DeviceObject(platform)
{
    serial = glPlatform ? glPlatform->Register(this) : 0;
}

PlatformStructuredBuffer::~PlatformStructuredBuffer()
{
    InvalidateDeviceObjects();
    if (glPlatform)
        glPlatform->Unregister(serial);
}

// The two unnamed flags (GPU-writable, CPU-readable) have no effect here: the storage is the same
// for each combination, and read-back buffers are made only when CopyToReadBuffer first needs
// them.
void PlatformStructuredBuffer::RestoreDeviceObjects(crossplatform::RenderPlatform*, int ct, int size, bool, bool,
                                                    const void* initialData)
{
    InvalidateDeviceObjects();
    // A zero count or size quietly leaves the buffer empty; only negative values are warned about.
    if (ct <= 0 || size <= 0)
    {
        if (ct < 0 || size < 0)
            ORVEL_WARN("Structured buffer of " << ct << " elements of " << size << " bytes cannot be made");
        return;
    }
    if (!CanUseGL())
    {
        ORVEL_WARN("Structured buffer made without a restored render platform");
        return;
    }
    count = ct;
    elementSize = size;
    glCreateBuffers(1, &buffer);
    // This storage is immutable, so a new size needs a new buffer. GL_DYNAMIC_STORAGE_BIT is what
    // permits the later glNamedBufferSubData calls.
    glNamedBufferStorage(buffer, (GLsizeiptr)ByteSize(), initialData, GL_DYNAMIC_STORAGE_BIT);
    // Storage made without data has undefined contents, so it is cleared to zero.
    if (!initialData)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    cpuArea.clear();
    cpuDirty = false;
}

void PlatformStructuredBuffer::InvalidateDeviceObjects()
{
    Reset(CanUseGL());
}

void PlatformStructuredBuffer::ReleaseGL(bool glAvailable)
{
    Reset(glAvailable);
}

void PlatformStructuredBuffer::Reset(bool glAvailable)
{
    // Comes first because it needs the slot state that the loop below wipes: it unmaps the slot
    // being read and deletes the fences.
    if (glAvailable)
        ResetCopies();
    for (int i = 0; i < kReadCopies; ++i)
    {
        if (readBuffers[i] && glAvailable)
            glDeleteBuffers(1, &readBuffers[i]);
        readBuffers[i] = 0;
        fences[i] = nullptr;
        copyNumber[i] = 0;
    }
    mapped = -1;
    if (buffer && glAvailable)
        glDeleteBuffers(1, &buffer);
    buffer = 0;
    count = 0;
    elementSize = 0;
    cpuArea.clear();
    cpuArea.shrink_to_fit();
    cpuDirty = false;
    copiesMade = 0;
}

// Hands out a CPU copy of the whole buffer, zeroed when first made and not read back from the GPU.
// The next upload replaces every byte, so the caller must fill all elements that matter. The
// pointer lasts until the buffer is restored or invalidated.
void* PlatformStructuredBuffer::GetBuffer(DeviceContext&)
{
    if (!buffer)
        return nullptr;
    if (cpuArea.size() != ByteSize())
        cpuArea.assign(ByteSize(), 0);
    // Writes through the pointer cannot be seen, so handing it out counts as a change. Writing
    // again after an upload needs another GetBuffer call.
    cpuDirty = true;
    return cpuArea.data();
}

void PlatformStructuredBuffer::UploadIfDirty()
{
    if (cpuDirty && buffer && cpuArea.size() == ByteSize())
    {
        // Shader storage writes are not ordered against buffer updates by GL itself, so pending
        // barriers go out first.
        if (glPlatform)
            glPlatform->FlushBarriers();
        glNamedBufferSubData(buffer, 0, (GLsizeiptr)ByteSize(), cpuArea.data());
    }
    cpuDirty = false;
}

// The data must hold ByteSize() bytes, as the whole buffer is replaced.
void PlatformStructuredBuffer::SetData(DeviceContext&, const void* data)
{
    if (!buffer || !data)
        return;
    if (glPlatform)
        glPlatform->FlushBarriers();
    glNamedBufferSubData(buffer, 0, (GLsizeiptr)ByteSize(), data);
    // Keeps an existing CPU area in step, so a later GetBuffer starts from these values. Edits not
    // yet uploaded are superseded, hence the cleared flag.
    if (cpuArea.size() == ByteSize())
        std::memcpy(cpuArea.data(), data, ByteSize());
    cpuDirty = false;
}

const void* PlatformStructuredBuffer::MapReadBuffer(DeviceContext&)
{
    if (!buffer)
        return nullptr;
    // Ends the previous mapping, so a pointer from an earlier call is dead from here on, even if
    // this call returns null.
    if (mapped >= 0)
        glUnmapNamedBuffer(readBuffers[mapped]);
    mapped = -1;
    // The newest copy whose fence has passed; older copies are stale once a newer one has arrived.
    int best = -1;
    for (int i = 0; i < kReadCopies; ++i)
    {
        if (!fences[i])
            continue;
        // A timeout of 0 only polls. The flush bit makes sure the fence is submitted; otherwise it
        // might never signal.
        GLenum status = glClientWaitSync(fences[i], GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
            continue;
        if (best < 0 || copyNumber[i] > copyNumber[best])
            best = i;
    }
    if (best < 0)
        return nullptr;
    void* p = glMapNamedBufferRange(readBuffers[best], 0, (GLsizeiptr)ByteSize(), GL_MAP_READ_BIT);
    if (!p)
        return nullptr;
    // The fence is kept, so the same copy can be mapped again until its slot is reused.
    mapped = best;
    return p;
}

void PlatformStructuredBuffer::UnmapReadBuffer(DeviceContext&)
{
    if (mapped >= 0 && readBuffers[mapped])
        glUnmapNamedBuffer(readBuffers[mapped]);
    mapped = -1;
}

void PlatformStructuredBuffer::CopyToReadBuffer(DeviceContext&)
{
    if (!buffer)
        return;
    // The slot of the oldest copy that is not being read.
    int slot = -1;
    for (int i = 0; i < kReadCopies; ++i)
    {
        // GL cannot copy into a buffer mapped this way, and the reader still holds its pointer.
        if (i == mapped)
            continue;
        if (!fences[i])
        {
            slot = i;
            break;
        }
        // With copies numbered 4, 5 and 6 slot 0 is chosen; if slot 0 is mapped, slot 1 is.
        if (slot < 0 || copyNumber[i] < copyNumber[slot])
            slot = i;
    }
    if (slot < 0)
        return;
    if (!readBuffers[slot])
    {
        glCreateBuffers(1, &readBuffers[slot]);
        glNamedBufferStorage(readBuffers[slot], (GLsizeiptr)ByteSize(), nullptr, GL_MAP_READ_BIT);
    }
    // The slot's old copy is given up here, whether or not it was ever read.
    if (fences[slot])
        glDeleteSync(fences[slot]);
    if (glPlatform)
        glPlatform->FlushBarriers();
    glCopyNamedBufferSubData(buffer, readBuffers[slot], 0, 0, (GLsizeiptr)ByteSize());
    // Must follow the copy, since a fence covers only the commands issued before it.
    fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    copyNumber[slot] = ++copiesMade;
}

// Forgets the queued copies but keeps the read buffers for reuse. MapReadBuffer then returns null
// until a new copy has finished.
void PlatformStructuredBuffer::ResetCopies()
{
    if (!CanUseGL())
    {
        for (int i = 0; i < kReadCopies; ++i)
        {
            fences[i] = nullptr;
            copyNumber[i] = 0;
        }
        mapped = -1;
        return;
    }
    for (int i = 0; i < kReadCopies; ++i)
    {
        if (i == mapped && readBuffers[i])
            glUnmapNamedBuffer(readBuffers[i]);
        if (fences[i])
            glDeleteSync(fences[i]);
        fences[i] = nullptr;
        copyNumber[i] = 0;
    }
    mapped = -1;
}

void PlatformStructuredBuffer::Apply(DeviceContext& ctx, crossplatform::Effect* effect, const char* name)
{
    if (!effect || !name)
        return;
    // CPU edits must reach the GPU before the buffer is bound for a shader to read.
    UploadIfDirty();
    effect->SetStructuredBuffer(ctx, name, this, false);
}

void PlatformStructuredBuffer::ApplyAsUnorderedAccessView(DeviceContext& ctx, crossplatform::Effect* effect,
                                                          const char* name)
{
    if (!effect || !name)
        return;
    UploadIfDirty();
    effect->SetStructuredBuffer(ctx, name, this, true);
}
} // namespace orvel::opengl
