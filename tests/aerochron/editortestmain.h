#pragma once
// The main of every editor test program. Before anything else it gives the process a temporary folder of
// its own as HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and (0700) XDG_RUNTIME_DIR, and a folder
// in it as the working directory, so that settings, the cache and every file the editor writes stay
// inside the test; the folder is removed at exit. Debug breaks are turned off.
//   AEROCHRON_TEST_MAIN(Class)      sets the editor's OpenGL defaults (4.5 core, shared contexts), makes
//                                   the QApplication, then runs the QTest object.
//   AEROCHRON_CPU_TEST_MAIN(Class)  runs the QTest object without an application object.
#include <QObject>
#include <QString>
#include <QtTest/QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aerochron::test
{
// The process's temporary folder, its runtime folder and its working folder.
QString TemporaryRoot();
QString RuntimeFolder();
QString WorkingFolder();

int RunEditorTest(int argc, char** argv, bool withApplication, const std::function<std::unique_ptr<QObject>()>& makeTest);
} // namespace aerochron::test

// Readable comparisons and data columns of standard strings.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
namespace QTest
{
template <> inline char* toString(const std::string& text) { return QTest::toPrettyCString(text.data(), int(text.size())); }
template <> inline char* toString(const std::vector<std::string>& texts)
{
    QByteArray joined = "{";
    for (size_t i = 0; i < texts.size(); ++i)
    {
        char* one = toString(texts[i]);
        joined += (i ? ", " : "") + QByteArray(one);
        delete[] one;
    }
    return qstrdup(joined + "}");
}
} // namespace QTest

#define AEROCHRON_TEST_MAIN(TestClass)                                                                           \
    int main(int argc, char** argv)                                                                              \
    {                                                                                                            \
        return ::aerochron::test::RunEditorTest(argc, argv, true, [] { return std::make_unique<TestClass>(); });  \
    }

#define AEROCHRON_CPU_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv)                                                                              \
    {                                                                                                            \
        return ::aerochron::test::RunEditorTest(argc, argv, false, [] { return std::make_unique<TestClass>(); }); \
    }
