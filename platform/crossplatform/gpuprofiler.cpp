/*
 * Reads a profiler's result list back as one scope's time or as an indented report, and ties a GPU
 * scope and a CPU scope to the life of one object. Both readers go through GetResults, so a
 * derived profiler that supplies the list gets them without more code.
 */
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/renderplatform.h"
#include <cstdio>
#include <sstream>

namespace orvel::crossplatform
{
double GpuProfilingInterface::GetTime(const std::string& path) const
{
    for (const GpuProfileResult& r : GetResults())
        if (r.name == path)
            return r.milliseconds;
    // Negative, so that a missing scope cannot be mistaken for one that took 0 ms.
    return -1.0;
}

std::string GpuProfilingInterface::GetDebugText(int style) const
{
    std::ostringstream s;
    for (const GpuProfileResult& r : GetResults())
    {
        // A name without a dot is kept whole; "frame.sky" at level 1 prints as "sky" after two
        // spaces.
        std::string leaf = r.name.substr(r.name.rfind('.') == std::string::npos ? 0 : r.name.rfind('.') + 1);
        char ms[32];
        std::snprintf(ms, sizeof(ms), "%.3f", r.milliseconds);
        if (style == 1)
        {
            for (int i = 0; i < r.level; ++i)
                s << "&nbsp;&nbsp;";
            s << leaf << " " << ms << " ms<br>\n";
        }
        else
        {
            s << std::string(2 * r.level, ' ') << leaf << " " << ms << " ms";
            if (r.calls > 1)
                s << " (" << r.calls << " calls)";
            s << "\n";
        }
    }
    return s.str();
}

GpuProfilingInterface* GetGpuProfilingInterface(DeviceContext& ctx)
{
    return ctx.renderPlatform ? ctx.renderPlatform->GetGpuProfiler() : nullptr;
}

// Both profilers are looked up once, so the destructor closes the scopes on the ones that opened
// them.
ProfileStage::ProfileStage(DeviceContext& c, const char* name)
    : ctx(c), gpu(GetGpuProfilingInterface(c)),
      cpu(::orvel::base::GetProfilingInterface(::orvel::base::GetThreadId()))
{
    if (gpu)
        gpu->Begin(ctx, name);
    if (cpu)
        cpu->Begin(name);
}

ProfileStage::~ProfileStage()
{
    if (cpu)
        cpu->End();
    if (gpu)
        gpu->End(ctx);
}
} // namespace orvel::crossplatform
