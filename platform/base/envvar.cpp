#include "platform/base/envvar.h"

#include <cstdlib>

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
