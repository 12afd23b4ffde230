#include "applications/aerochron/debugoutputstream.h"
#include "platform/base/atomicfile.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <iostream>
#include <limits>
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

bool EndsWithLogExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".log";
}

// Whether the beginning of an existing file may be a log: text without zero bytes, not beginning as the
// documents the editor reads and writes do (a text sequence or another JSON text, an ASCII FBX file).
bool LooksLikeALog(const std::string& path)
{
    // Opened without blocking and only as a regular file: what stat saw may have been swapped for a FIFO
    // since. What cannot be read that way is not taken for a log. Only the head is read, of a file of any size.
    uint64_t size = 0;
    std::string error;
    const int fd = orvel::base::OpenRegularFileForReading(path, std::numeric_limits<uint64_t>::max(), size, error);
    if (fd < 0)
        return false;
    char head[4096];
    size_t n = 0;
    while (n < sizeof(head))
    {
        const ssize_t got = read(fd, head + n, sizeof(head) - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += size_t(got);
    }
    close(fd);
    if (std::memchr(head, 0, n))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = head[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c != '{' && c != '[' && c != ';';
    }
    return true;
}

// Why the log must not open `path`, or an empty string when it may. Only what is a log, or may become
// one, is rewritten: a file that holds something else (a sequence named by mistake) is left as it was.
// Nothing here blocks: a FIFO is taken only while something reads it.
std::string LogFileRefusal(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::string(); // a new file (or one that cannot be made: not reported)
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (S_ISFIFO(st.st_mode))
    {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return "it is a FIFO that nothing reads";
        close(fd);
        return std::string();
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && !EndsWithLogExtension(path) && !LooksLikeALog(path))
        return "it holds something else than a log";
    return std::string();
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
    const int savedErrno = errno;
    const std::string refusal = LogFileRefusal(path);
    errno = savedErrno;
    if (!refusal.empty())
    {
        // Said on the other sinks; the run goes on without a log file.
        std::cerr << "The log file " << path << " was not opened: " << refusal
                  << ". It was left as it was; the log goes on without a file." << std::endl;
        return;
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
