#pragma once
#include <string>

namespace orvel::base
{
// The value of an environment variable, or an empty string when it is not set.
std::string GetEnv(const std::string& name);
bool HasEnv(const std::string& name);
// Sets (overwriting) or, with an empty value and remove = true, unsets a variable of this process.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
} // namespace orvel::base
