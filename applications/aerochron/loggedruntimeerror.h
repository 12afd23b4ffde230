#pragma once
// A runtime error that writes its message and a line end on std::cerr (and so into the log) when it is
// constructed. The start-up and the main window construct one from strerror(errno) and discard it to
// report a set errno; errno keeps its value.
#include <stdexcept>
#include <string>

class LoggedRuntimeError : public std::runtime_error
{
public:
    explicit LoggedRuntimeError(const std::string& message);
};
