/*
 * Builds a private folder tree, points the process's environment at it, makes it the working
 * directory, and only then creates and runs the test object. The resolved root lives in one
 * file-wide string from which the folder functions derive their paths, so they give useful answers
 * only once RunEditorTest has set it. A folder that cannot be made or entered ends the run with 1
 * before a test exists.
 */
#include "editortestmain.h"

#include "applications/aerochron/openglsetup.h"
#include "platform/base/runtimeerror.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace aerochron::test
{
namespace
{
QString root;

QString Sub(const char* name) { return root + "/" + name; }

void SetVariable(const char* name, const QString& value) { setenv(name, QFile::encodeName(value).constData(), 1); }

// mkdir applies the umask to the mode (0755 under umask 077 becomes 0700), so chmod sets the exact
// bits. A folder that already exists counts as a failure.
bool MakeFolder(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return mkdir(name.constData(), mode) == 0 && chmod(name.constData(), mode) == 0;
}
} // namespace

QString TemporaryRoot() { return root; }
QString RuntimeFolder() { return Sub("runtime"); }
QString WorkingFolder() { return Sub("work"); }

int RunEditorTest(int argc, char** argv, bool withApplication, const std::function<std::unique_ptr<QObject>()>& makeTest)
{
    QTemporaryDir folder(QDir::tempPath() + "/aerochron-test-XXXXXX");
    if (!folder.isValid())
    {
        std::fprintf(stderr, "editor test: cannot make a temporary folder: %s\n", qPrintable(folder.errorString()));
        return 1;
    }
    root = QDir(folder.path()).canonicalPath();
    for (const char* name : {"home", "config", "cache", "data", "work"})
    {
        if (!MakeFolder(Sub(name), 0755))
        {
            std::perror("editor test: mkdir");
            return 1;
        }
    }
    if (!MakeFolder(RuntimeFolder(), 0700))
    {
        std::perror("editor test: mkdir");
        return 1;
    }
    SetVariable("HOME", Sub("home"));
    SetVariable("XDG_CONFIG_HOME", Sub("config"));
    SetVariable("XDG_CACHE_HOME", Sub("cache"));
    SetVariable("XDG_DATA_HOME", Sub("data"));
    SetVariable("XDG_RUNTIME_DIR", RuntimeFolder());
    if (!QDir::setCurrent(WorkingFolder()))
    {
        std::fprintf(stderr, "editor test: cannot enter %s\n", qPrintable(WorkingFolder()));
        return 1;
    }
    orvel::base::EnableDebugBreaks(false);

    int result;
    if (withApplication)
    {
        // The defaults must be in place before the QApplication is constructed, as Qt sets up
        // context sharing there.
        SetEditorOpenGLDefaults();
        QApplication application(argc, argv);
        // Declared after the application, so the test and the widgets it owns are destroyed first.
        std::unique_ptr<QObject> test = makeTest();
        result = QTest::qExec(test.get(), argc, argv);
    }
    else
    {
        std::unique_ptr<QObject> test = makeTest();
        result = QTest::qExec(test.get(), argc, argv);
    }
    // Leave the folder before it is removed.
    QDir::setCurrent(QDir::tempPath());
    return result;
}
} // namespace aerochron::test
