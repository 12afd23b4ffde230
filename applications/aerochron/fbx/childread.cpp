#include "applications/aerochron/fbx/childread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::fbx
{
namespace
{
constexpr int kReadSucceeded = 0;
constexpr int kReadFailed = 1;
constexpr int kReadThrew = 2;
} // namespace

bool TryReadInChild(const std::function<bool()>& read, std::string& why)
{
    why.clear();
    const int savedErrno = errno;
    // Whatever the standard streams hold is written now, not once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
        errno = savedErrno;
        return true;
    }
    if (child == 0)
    {
        // The child's abort must end the child: no handler of the parent's runs here.
        std::signal(SIGABRT, SIG_DFL);
        int result = kReadFailed;
        try
        {
            result = read() ? kReadSucceeded : kReadFailed;
        }
        catch (...)
        {
            result = kReadThrew;
        }
        _exit(result);
    }
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    errno = savedErrno;
    if (waited != child)
        return true;
    if (WIFSIGNALED(status))
    {
        const int signal = WTERMSIG(status);
        why = std::string("the reader stopped on this file (") + strsignal(signal) + "); it was not loaded";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) <= kReadThrew)
        return true;
    why = "the reader ended on this file with the exit code " +
          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "; it was not loaded";
    return false;
}
} // namespace orvel::fbx
