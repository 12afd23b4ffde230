#include "applications/aerochron/debugoutputstream.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace
{
// The working directory, or an empty string when it cannot be read.
std::string WorkingDirectory()
{
    std::vector<char> path(256);
    while (getcwd(path.data(), path.size()) == nullptr)
    {
        if (errno != ERANGE)
            return std::string();
        path.resize(path.size() * 2);
    }
    return std::string(path.data());
}
} // namespace

DebugOutputStream::DebugOutputStream(bool toDebugger, const char* logFileName, int bufferSize, LogCallback callback)
    : BufferedStringStreamBuf(bufferSize), toDebugger(toDebugger), fileOpen(false), oldCoutBuffer(nullptr),
      oldCerrBuffer(nullptr), callback(callback)
{
    if (logFileName)
        setLogFile(logFileName);
    oldCoutBuffer = std::cout.rdbuf(this);
    oldCerrBuffer = std::cerr.rdbuf(this);
}

DebugOutputStream::~DebugOutputStream()
{
    // Text not yet flushed (std::cout is not flushed per line) still belongs in the log.
    sync();
    if (fileOpen)
    {
        logFile << std::endl;
        logFile.close();
    }
    std::cout.rdbuf(oldCoutBuffer);
    std::cerr.rdbuf(oldCerrBuffer);
}

void DebugOutputStream::setLogFile(const char* fileName)
{
    if (!fileName)
        return;
    if (logFile.is_open())
        logFile.close();
    fileOpen = false;
    std::string path = fileName;
    if (path.empty() || path[0] != '/')
    {
        const std::string directory = WorkingDirectory();
        if (!directory.empty())
            path = directory + "/" + path;
    }
    logFile.clear();
    logFile.open(path, std::ios::out | std::ios::trunc);
    if (logFile.good())
        fileOpen = true;
}

void DebugOutputStream::write(const std::string& text)
{
    const char* data = text.c_str();
    const size_t length = strnlen(data, text.size());
    if (fileOpen)
    {
        logFile.write(data, static_cast<std::streamsize>(length));
        // The file is written as it goes, a line at a time: a run that ends in a crash keeps its log.
        if (std::memchr(data, '\n', length))
            logFile.flush();
    }
    if (callback)
        callback(data);
    if (toDebugger && oldCerrBuffer)
    {
        oldCerrBuffer->sputn(data, static_cast<std::streamsize>(length));
        oldCerrBuffer->pubsync();
    }
}
