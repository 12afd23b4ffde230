#pragma once
// What the editor's benchmarks share: one QApplication for the process, made with the editor's OpenGL
// defaults and a settings folder of its own (so that the figures do not depend on, and the runs do not
// change, the user's settings), and a scope that keeps the renderers' notices out of the figures.
#include "applications/aerochron/openglsetup.h"

#include <QApplication>
#include <QDir>
#include <QString>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace orvel::bench
{
// The process's application; the first call makes it, naming the program.
inline QApplication& EditorApplication(const char* programName)
{
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* application = [] {
        static char folder[] = "/tmp/orvel-bench-XXXXXX";
        if (mkdtemp(folder))
        {
            setenv("XDG_CONFIG_HOME", folder, 1);
            std::atexit([] { QDir(QString::fromLocal8Bit(folder)).removeRecursively(); });
        }
        SetEditorOpenGLDefaults();
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Sends std::cout and std::cerr nowhere while it lives.
struct Silence
{
    std::ostringstream sink;
    std::streambuf* oldOut = std::cout.rdbuf(sink.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(sink.rdbuf());
    ~Silence()
    {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
};
} // namespace orvel::bench
