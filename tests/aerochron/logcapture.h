#pragma once
// Captures what the editor writes on std::cout and std::cerr through the log stream's own callback sink:
// while it lives, a DebugOutputStream (no debugger output, no file) holds both streams, and every string
// it hands on is kept in order. One capture at a time.
#include "applications/aerochron/debugoutputstream.h"

#include <memory>
#include <string>
#include <vector>

namespace aerochron::test
{
class LogCapture
{
public:
    explicit LogCapture(int bufferSize = 128);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each string the callback received, in order, and all of them joined.
    static const std::vector<std::string>& Writes();
    static std::string Text();
    static void Clear();
    // The callback itself, for tests that make their own DebugOutputStream.
    static void Callback(const char* text);

private:
    std::unique_ptr<DebugOutputStream> stream;
};
} // namespace aerochron::test
