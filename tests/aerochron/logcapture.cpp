/*
 * Keeps the captured strings in one file-wide vector, because the callback is static and has no
 * object to store them in; a new capture starts by emptying it.
 */
#include "logcapture.h"

#include <iostream>

namespace aerochron::test
{
namespace
{
std::vector<std::string> writes;
}

LogCapture::LogCapture(int bufferSize)
{
    writes.clear();
    stream = std::make_unique<DebugOutputStream>(false, nullptr, bufferSize, &LogCapture::Callback);
}

LogCapture::~LogCapture()
{
    // Pushes out text still held in std::cout while the stream can receive it.
    std::cout.flush();
    stream.reset();
}

const std::vector<std::string>& LogCapture::Writes() { return writes; }

std::string LogCapture::Text()
{
    std::cout.flush();
    std::string text;
    for (const std::string& piece : writes)
        text += piece;
    return text;
}

void LogCapture::Clear()
{
    std::cout.flush();
    writes.clear();
}

void LogCapture::Callback(const char* text) { writes.emplace_back(text); }
} // namespace aerochron::test
