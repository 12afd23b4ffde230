/*
 * Times nested, named stages of a frame and merges scopes that share a path into one result list.
 * StartFrame claims the next slot of a small ring, Begin and End fill it with scopes, and EndFrame
 * marks it pending and polls the pending slots. A scope holds either two timestamp queries or two
 * clock readings, and TryRead turns both into milliseconds. Query names circulate between the
 * scopes and a free list. Begin and End must nest, because both stacks are pushed and popped in
 * step.
 */
#include "platform/opengl/gpuprofiler.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace orvel::opengl
{
using namespace crossplatform;

namespace
{
double Clock()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits for the GPU to finish everything sent so far and returns the clock in ms.
double FinishAndClock()
{
    glFinish();
    return Clock();
}

// A rasteriser that runs on the CPU (Mesa's llvmpipe or softpipe).
bool IsSoftwareRasteriser()
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}
} // namespace

GpuProfiler::~GpuProfiler()
{
    // Queries belong to the context, which may already be gone: InvalidateDeviceObjects frees them while
    // it is current.
}

void GpuProfiler::InvalidateDeviceObjects(bool glAvailable)
{
    // Releasing the frames first moves their names into freeQueries, so one delete covers them
    // all.
    for (Frame& f : frames)
        ReleaseFrame(f);
    if (!freeQueries.empty() && glAvailable)
        glDeleteQueries((GLsizei)freeQueries.size(), freeQueries.data());
    freeQueries.clear();
    open.clear();
    openNames.clear();
    inFrame = false;
    rasteriserKnown = false;
}

void GpuProfiler::Clear()
{
    for (Frame& f : frames)
        ReleaseFrame(f);
    results.clear();
    open.clear();
    openNames.clear();
    inFrame = false;
}

GLuint GpuProfiler::TakeQuery()
{
    if (freeQueries.empty())
    {
        GLuint q[16];
        glGenQueries(16, q);
        freeQueries.insert(freeQueries.end(), q, q + 16);
    }
    GLuint q = freeQueries.back();
    freeQueries.pop_back();
    return q;
}

void GpuProfiler::ReleaseFrame(Frame& f)
{
    for (Scope& s : f.scopes)
    {
        if (s.begin)
            freeQueries.push_back(s.begin);
        if (s.end)
            freeQueries.push_back(s.end);
    }
    f.scopes.clear();
    f.pending = false;
}

bool GpuProfiler::TryRead(Frame& f)
{
    for (const Scope& s : f.scopes)
    {
        // Polling the end query is enough: GL makes results of one query type available in the
        // order they were issued, and a scope's begin query is issued first.
        if (s.finished || !s.end)
            continue;
        GLint available = 0;
        glGetQueryObjectiv(s.end, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            return false;
    }
    std::vector<GpuProfileResult> r;
    std::map<std::string, size_t> index;
    for (const Scope& s : f.scopes)
    {
        double ms = 0.0;
        if (s.finished)
        {
            // finishEnd still holds -1 when End never ran for this scope.
            if (s.finishEnd < 0.0)
                continue;
            ms = std::max(s.finishEnd - s.finishBegin, 0.0);
        }
        else
        {
            if (!s.begin || !s.end)
                continue;
            GLuint64 t0 = 0, t1 = 0;
            glGetQueryObjectui64v(s.begin, GL_QUERY_RESULT, &t0);
            glGetQueryObjectui64v(s.end, GL_QUERY_RESULT, &t1);
            // Nanoseconds to milliseconds: a difference of 2500000 gives 2.5. Equal or reversed
            // stamps give 0, as the unsigned subtraction would wrap.
            ms = t1 > t0 ? (double)(t1 - t0) * 1e-6 : 0.0;
        }
        // Scopes with one path share a row: two runs of 1.5 and 2 ms give 3.5 ms and 2 calls.
        auto it = index.find(s.path);
        if (it == index.end())
        {
            index[s.path] = r.size();
            r.push_back(GpuProfileResult{s.path, s.level, ms, 1});
        }
        else
        {
            r[it->second].milliseconds += ms;
            r[it->second].calls++;
        }
    }
    results.swap(r);
    completedFrames++;
    ReleaseFrame(f);
    return true;
}

void GpuProfiler::StartFrame(DeviceContext&)
{
    if (inFrame)
    {
        mismatches++;
        open.clear();
        openNames.clear();
    }
    if (!rasteriserKnown)
    {
        softwareRasteriser = IsSoftwareRasteriser();
        rasteriserKnown = true;
    }
    current = (current + 1) % kFramesInFlight;
    Frame& f = frames[current];
    if (f.pending && !TryRead(f))
    {
        droppedFrames++;
        ReleaseFrame(f);
    }
    ReleaseFrame(f);
    inFrame = true;
}

void GpuProfiler::EndFrame(DeviceContext& ctx)
{
    if (!inFrame)
        return;
    // End pops one entry on each pass, and inFrame must still be set for it to take the closing
    // time.
    while (!open.empty())
    {
        mismatches++;
        End(ctx);
    }
    frames[current].pending = true;
    inFrame = false;
    // Read every finished frame, oldest first, without waiting for any.
    for (int k = 1; k <= kFramesInFlight; ++k)
    {
        Frame& f = frames[(current + k) % kFramesInFlight];
        if (f.pending)
            TryRead(f);
    }
}

void GpuProfiler::Begin(DeviceContext&, const char* name)
{
    std::string leaf = name ? name : "";
    std::string path = openNames.empty() ? leaf : openNames.back() + "." + leaf;
    openNames.push_back(path);
    int level = (int)open.size();
    if (!inFrame || level >= maxLevel)
    {
        // A placeholder keeps open and openNames the same length, so the matching End pops both
        // and times nothing.
        open.push_back(-1);
        return;
    }
    Frame& f = frames[current];
    Scope s{path, level};
    if (finishAtStageEnds || softwareRasteriser)
    {
        // The timing mode is stored with the scope, so changing the switch before End cannot mix a
        // clock reading with a query.
        s.finished = true;
        s.finishAtEnds = finishAtStageEnds;
        s.finishBegin = finishAtStageEnds ? FinishAndClock() : Clock();
    }
    else
    {
        s.begin = TakeQuery();
        glQueryCounter(s.begin, GL_TIMESTAMP);
    }
    f.scopes.push_back(s);
    // An index stays valid when scopes grows and reallocates.
    open.push_back((int)f.scopes.size() - 1);
}

void GpuProfiler::End(DeviceContext&)
{
    if (open.empty())
    {
        mismatches++;
        return;
    }
    int i = open.back();
    open.pop_back();
    openNames.pop_back();
    if (i < 0 || !inFrame)
        return;
    Scope& s = frames[current].scopes[i];
    if (s.finished)
    {
        s.finishEnd = s.finishAtEnds ? FinishAndClock() : Clock();
        return;
    }
    s.end = TakeQuery();
    glQueryCounter(s.end, GL_TIMESTAMP);
}
} // namespace orvel::opengl
