#pragma once
// The editor's log: a stream buffer that takes the place of the buffers of std::cout and std::cerr for
// as long as it lives and hands everything written on either stream to up to three sinks, in this order:
//   - the log file, once setLogFile has opened it (text written before that is not copied into it later);
//   - the callback, with the text as a zero-terminated string;
//   - the debugger output: on this platform, the buffer std::cerr had before, so that a user who starts
//     the editor from a terminal sees the log there. Bytes pass unchanged (UTF-8 stays UTF-8).
// Every sink receives a string only up to its first zero character.
#include "applications/aerochron/bufferedstringstreambuf.h"

#include <fstream>
#include <string>

typedef void (*LogCallback)(const char* text);

class DebugOutputStream : public BufferedStringStreamBuf
{
public:
    // Redirects std::cout, then std::cerr, to this buffer. A log file name, when given, is opened as by
    // setLogFile. The editor uses (true, nullptr, 128, nullptr).
    DebugOutputStream(bool toDebugger, const char* logFileName, int bufferSize, LogCallback callback);
    // Hands on what is still collected, ends the log file with a line end and closes it, then gives
    // std::cout and std::cerr their previous buffers back.
    ~DebugOutputStream() override;

    // Opens (rewrites) the log file. An absolute name is used as given; a relative one is put after the
    // working directory and "/" (as given when the working directory cannot be read). A file that cannot
    // be opened is not reported: the stream goes on without one. A file opened before is closed first.
    // Only a log is rewritten: an existing file is refused, with a line on the other sinks saying why,
    // when it is a folder, a FIFO that nothing reads (opening it would wait), or a file that is not empty,
    // is not named "*.log" and does not look like a log (zero bytes, or it begins as a text sequence,
    // another JSON text or an ASCII FBX file does); the file is then left as it was.
    void setLogFile(const char* fileName);

protected:
    void write(const std::string& text) override;

private:
    std::ofstream logFile;
    bool toDebugger;
    bool fileOpen;
    std::streambuf* oldCoutBuffer;
    std::streambuf* oldCerrBuffer;
    LogCallback callback;
};
