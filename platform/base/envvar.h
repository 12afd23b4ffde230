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

namespace orvel::base::EnvironmentVariables
{
// The value of an environment variable as narrow (UTF-8) text, empty when it is not set.
std::string GetOrvelEnvironmentVariable(const char* name);
// The process's working directory as narrow (UTF-8) text, empty when it cannot be read.
std::string GetWorkingDirectory();
} // namespace orvel::base::EnvironmentVariables
