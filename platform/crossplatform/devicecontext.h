#pragma once
// The per-frame drawing context handed to every render call.
#include "platform/crossplatform/viewstruct.h"

namespace orvel::crossplatform
{
class RenderPlatform;
class GpuProfilingInterface;

// A context is a plain record: copying one (as a light-probe or cube-map render does) gives a context on
// the same platform and the same GPU context, with its own view record. Render-target activations
// belong to the platform's GPU context, not to this record.
struct DeviceContext
{
    RenderPlatform* renderPlatform = nullptr;
    // The platform's own context object (unused by the OpenGL platform, which draws on the current one).
    void* platform_context = nullptr;
    long long frame_number = 0;
    ViewStruct viewStruct;

    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }
};

// The GPU profiler of the context's platform, or null when there is none.
GpuProfilingInterface* GetGpuProfilingInterface(DeviceContext& ctx);
} // namespace orvel::crossplatform
