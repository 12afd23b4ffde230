#pragma once
// The library's warning, notice, assertion and errno output, and the debug-break switch.
//
//   ORVEL_WARN("text " << value)         path(line): warning B0001: text value      on std::cerr
//   ORVEL_WARN_ONCE_BREAK(...)           the same every time; breaks into a debugger the first time only
//   ORVEL_INFO("text")                   path(line): info: text                     on std::cout
//   ORVEL_ASSERT(expr)                   path(line): warning B0001: ORVEL_ASSERT failed on: expr
//                                        and breaks every time it fails (when breaks are allowed)
//   ORVEL_ERRNO_CHECK()                  path(line): warning B0001: WARNING: errno==N: text; clears errno
//
// The path is the source file's path relative to the source tree (the build maps the prefix away).
// A break happens only when debug breaks are enabled and a debugger is attached.
#include <iostream>
#include <sstream>
#include <string>

namespace orvel::base
{
// The debug-break switch (on by default); tests and tools turn it off.
void EnableDebugBreaks(bool enable);
bool DebugBreaksEnabled();
// True when a debugger is attached to this process (Linux: a TracerPid in /proc/self/status).
bool IsDebuggerPresent();
// Breaks into the attached debugger (SIGTRAP). Callers test the switch and the debugger first.
void DebugBreak();
// Breaks when breaks are enabled and a debugger is attached.
void BreakIfDebugging();

// The text of each form, without the line end; the macros print these.
std::string WarningPrefix(const char* file, int line);
std::string InfoPrefix(const char* file, int line);

void WriteWarning(const char* file, int line, const std::string& message);
void WriteInfo(const char* file, int line, const std::string& message);
// Prints the assertion text and breaks when allowed.
void AssertionFailed(const char* file, int line, const char* expression);
// When errno is set: prints the errno warning, breaks when allowed, clears errno. Returns true if it was set.
bool CheckErrno(const char* file, int line);
} // namespace orvel::base

#define ORVEL_WARN(msg)                                                                                           \
    do                                                                                                           \
    {                                                                                                            \
        std::ostringstream orvel_warn_text_;                                                                     \
        orvel_warn_text_ << msg;                                                                                 \
        ::orvel::base::WriteWarning(__FILE__, __LINE__, orvel_warn_text_.str());                                 \
    } while (0)

// Warns every time; breaks into an attached debugger only the first time this site runs.
#define ORVEL_WARN_ONCE_BREAK(msg)                                                                                \
    do                                                                                                           \
    {                                                                                                            \
        static bool orvel_broken_once_ = false;                                                                  \
        ORVEL_WARN(msg);                                                                                         \
        if (!orvel_broken_once_)                                                                                 \
        {                                                                                                        \
            orvel_broken_once_ = true;                                                                           \
            ::orvel::base::BreakIfDebugging();                                                                   \
        }                                                                                                        \
    } while (0)

// Warns every time and breaks every time (when allowed).
#define ORVEL_WARN_BREAK(msg)                                                                                     \
    do                                                                                                           \
    {                                                                                                            \
        ORVEL_WARN(msg);                                                                                         \
        ::orvel::base::BreakIfDebugging();                                                                       \
    } while (0)

#define ORVEL_INFO(msg)                                                                                           \
    do                                                                                                           \
    {                                                                                                            \
        std::ostringstream orvel_info_text_;                                                                     \
        orvel_info_text_ << msg;                                                                                 \
        ::orvel::base::WriteInfo(__FILE__, __LINE__, orvel_info_text_.str());                                    \
    } while (0)

#define ORVEL_ASSERT(expr)                                                                                        \
    do                                                                                                           \
    {                                                                                                            \
        if (!(expr))                                                                                             \
            ::orvel::base::AssertionFailed(__FILE__, __LINE__, #expr);                                           \
    } while (0)

// As ORVEL_ASSERT, with the expression text given separately (for texts that must read a certain way).
#define ORVEL_ASSERT_TEXT(expr, text)                                                                             \
    do                                                                                                           \
    {                                                                                                            \
        if (!(expr))                                                                                             \
            ::orvel::base::AssertionFailed(__FILE__, __LINE__, text);                                            \
    } while (0)

#define ORVEL_ERRNO_CHECK() ::orvel::base::CheckErrno(__FILE__, __LINE__)
