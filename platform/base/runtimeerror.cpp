/*
 * Formats warnings and notices with their source position, writes them to the standard streams and
 * can then stop in an attached debugger. Assertion and errno failures print first and then go
 * through BreakIfDebugging, which tests the process-wide switch before looking for a debugger.
 */
#include "platform/base/runtimeerror.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

namespace orvel::base
{
namespace
{
std::atomic<bool> debugBreaks{true};
}

void EnableDebugBreaks(bool enable) { debugBreaks = enable; }
bool DebugBreaksEnabled() { return debugBreaks; }

bool IsDebuggerPresent()
{
    // The file is read afresh on each call, so attaching or detaching later is noticed. If it
    // cannot be opened, the loop never runs and the answer is false.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("TracerPid:", 0) == 0)
        {
            // Skips the 10 characters of "TracerPid:". A value of 0 means no tracer; any other id
            // means one is attached.
            const char* p = line.c_str() + 10;
            while (*p == ' ' || *p == '\t')
                ++p;
            return std::atoi(p) != 0;
        }
    }
    return false;
}

// Without a debugger to catch it, SIGTRAP by default ends the process.
void DebugBreak() { std::raise(SIGTRAP); }

void BreakIfDebugging()
{
    if (DebugBreaksEnabled() && IsDebuggerPresent())
        DebugBreak();
}

std::string WarningPrefix(const char* file, int line)
{
    return std::string(file) + "(" + std::to_string(line) + "): warning B0001: ";
}

std::string InfoPrefix(const char* file, int line) { return std::string(file) + "(" + std::to_string(line) + "): info: "; }

void WriteWarning(const char* file, int line, const std::string& message)
{
    std::cerr << WarningPrefix(file, line) << message << std::endl;
}

void WriteInfo(const char* file, int line, const std::string& message)
{
    std::cout << InfoPrefix(file, line) << message << std::endl;
}

void AssertionFailed(const char* file, int line, const char* expression)
{
    std::cerr << WarningPrefix(file, line) << "ORVEL_ASSERT failed on: " << expression << std::endl;
    BreakIfDebugging();
}

bool CheckErrno(const char* file, int line)
{
    // Copied first, because the output calls below may change errno themselves.
    int e = errno;
    if (e == 0)
        return false;
    char buffer[100];
    // strerror_r is the GNU form here: it may return a static string instead of filling the buffer.
    const char* text = strerror_r(e, buffer, sizeof(buffer));
    std::cerr << WarningPrefix(file, line) << "WARNING: errno==" << e << ": " << text << std::endl;
    BreakIfDebugging();
    errno = 0;
    return true;
}
} // namespace orvel::base
