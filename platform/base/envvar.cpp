/*
 * Wraps the C environment calls and copies values into strings, so later changes to the
 * environment cannot alter a result; an unset variable and an empty one both read as empty, and
 * only HasEnv tells them apart.
 */
#include "platform/base/envvar.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace orvel::base
{
std::string GetEnv(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}
bool HasEnv(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }
void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }
} // namespace orvel::base

namespace orvel::base::EnvironmentVariables
{
std::string GetOrvelEnvironmentVariable(const char* name) { return name ? GetEnv(name) : std::string(); }

std::string GetWorkingDirectory()
{
    const int savedErrno = errno;
    std::vector<char> buffer(256);
    // ERANGE means the path and its terminator did not fit, so the buffer doubles (256, 512, 1024)
    // until they do.
    while (!::getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    errno = savedErrno; // a buffer that was too small is no error of the caller's
    return std::string(buffer.data());
}
} // namespace orvel::base::EnvironmentVariables
