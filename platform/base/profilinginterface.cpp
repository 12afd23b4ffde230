/*
 * Collects nested scope timings for one frame at a time and finds the right profiler through a map
 * keyed by thread id. A ProfileScope looks up its thread's profiler and brackets its own lifetime
 * with Begin and End. Between StartFrame and EndFrame, DefaultProfiler adds up times in a working
 * list, which EndFrame copies to the list that the reports read. The mutex guards the thread map
 * only, not a profiler's frame data.
 */
#include "platform/base/profilinginterface.h"

#include <mutex>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel::base
{
ThreadId GetThreadId() { return static_cast<ThreadId>(::syscall(SYS_gettid)); }

namespace
{
std::mutex registryMutex;
// Never destroyed: a profiler that is itself a static object unregisters in its destructor at exit, which
// may run after the destructors of function statics made later than it.
std::map<ThreadId, BaseProfilingInterface*>& Registry()
{
    static auto* registry = new std::map<ThreadId, BaseProfilingInterface*>;
    return *registry;
}
} // namespace

void SetProfilingInterface(ThreadId thread, BaseProfilingInterface* profiler)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    if (profiler)
        Registry()[thread] = profiler;
    else
        Registry().erase(thread);
}

BaseProfilingInterface* GetProfilingInterface(ThreadId thread)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(thread);
    return it == Registry().end() ? nullptr : it->second;
}

// The pointer is looked up once and kept, so Begin and End reach the same profiler even if the
// thread's registration changes while the scope is open.
ProfileScope::ProfileScope(const char* name) : profiler(GetProfilingInterface(GetThreadId()))
{
    if (profiler)
        profiler->Begin(name);
}

ProfileScope::~ProfileScope()
{
    if (profiler)
        profiler->End();
}

DefaultProfiler::DefaultProfiler() = default;

DefaultProfiler::~DefaultProfiler()
{
    // A profiler that goes away must not stay registered for any thread.
    std::lock_guard<std::mutex> lock(registryMutex);
    // One profiler may be registered under several thread ids, so the whole map is searched by
    // value.
    for (auto it = Registry().begin(); it != Registry().end();)
    {
        if (it->second == this)
            it = Registry().erase(it);
        else
            ++it;
    }
}

void DefaultProfiler::StartFrame()
{
    // A frame left open is finished first, so its results still reach lastFrame.
    if (inFrame)
        EndFrame();
    current.clear();
    index.clear();
    stack.clear();
    inFrame = true;
}

void DefaultProfiler::EndFrame()
{
    if (!stack.empty())
    {
        // Count the open scopes before closing them: each End pops one entry, and with a non-empty
        // stack it adds no mismatch of its own.
        mismatches += static_cast<int>(stack.size());
        while (!stack.empty())
            End();
    }
    lastFrame = current;
    inFrame = false;
}

void DefaultProfiler::Begin(const char* name)
{
    // "Sky" opened inside "Render" gets the path "Render.Sky" and level 1.
    std::string path = stack.empty() ? std::string(name) : stack.back().path + "." + name;
    int level = static_cast<int>(stack.size());
    bool timed = level < maxLevel;
    // Scopes that are too deep are pushed as well, so that their End pops the right entry.
    stack.push_back({path, Clock::now(), timed});
    if (!timed)
        return;
    auto it = index.find(path);
    if (it == index.end())
    {
        // Stores a position, not a pointer, because current may reallocate as it grows. A path
        // opened again in the frame reuses its entry, and End adds to its time and calls.
        index[path] = current.size();
        current.push_back({path, level, 0.0, 0});
    }
}

void DefaultProfiler::End()
{
    if (stack.empty())
    {
        ++mismatches;
        return;
    }
    Open open = stack.back();
    stack.pop_back();
    if (!open.timed)
        return;
    ProfileResult& r = current[index[open.path]];
    r.milliseconds += std::chrono::duration<double, std::milli>(Clock::now() - open.start).count();
    r.calls++;
}

void DefaultProfiler::SetMaxLevel(int level) { maxLevel = level < 0 ? 0 : level; }
int DefaultProfiler::GetMaxLevel() const { return maxLevel; }

double DefaultProfiler::GetTime(const std::string& path) const
{
    for (const auto& r : lastFrame)
        if (r.name == path)
            return r.milliseconds;
    return -1.0;
}

std::string DefaultProfiler::GetDebugText(int style) const
{
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(3);
    for (const auto& r : lastFrame)
    {
        // The text after the last dot: "Render.Sky" prints as "Sky", indented by its level.
        std::string leaf = r.name.substr(r.name.rfind('.') == std::string::npos ? 0 : r.name.rfind('.') + 1);
        if (style == 1)
        {
            for (int i = 0; i < r.level; i++)
                out << "&nbsp;&nbsp;";
            out << leaf << " " << r.milliseconds << "ms<br/>";
        }
        else
        {
            out << std::string(2 * r.level, ' ') << leaf << " " << r.milliseconds << "ms\n";
        }
    }
    return out.str();
}
} // namespace orvel::base
