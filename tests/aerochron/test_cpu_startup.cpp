// The start-up values: the two-pass command line in one table (defaults, the debug option, the build-mode
// bits, values cut at "=", empty and missing values, refused branch names), the version text, and the
// steps before the application exists (log file, Qt's library paths with and without QTDIR).
#include "applications/aerochron/debugoutputstream.h"
#include "applications/aerochron/startup.h"
#include "editortestmain.h"
#include "logcapture.h"
#include "platform/base/envvar.h"
#include "platform/scene/provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <functional>
#include <iostream>

using aerochron::test::LogCapture;

namespace
{
// The differences between two sets of start-up values, one line each; empty when they agree.
QString Differences(const StartupValues& got, const StartupValues& want)
{
    QString text;
    // Every field reaches this lambda as text, so one comparison and one message form serve
    // strings, numbers and flags alike. A null QString equals an empty one in Qt, so a folder
    // never set and one set to "" count as the same.
    auto check = [&](const char* name, const QString& a, const QString& b)
    {
        if (a != b)
            text += QString("%1: got \"%2\", want \"%3\"\n").arg(name, a, b);
    };
    // Fields are compared one by one by hand. A field added to StartupValues needs its own line
    // here, or a wrong value in it goes unnoticed.
    check("root", got.rootFolder, want.rootFolder);
    check("scene", got.sceneFolder, want.sceneFolder);
    check("help", got.helpFolder, want.helpFolder);
    check("shader binaries", got.shaderBinaryFolder, want.shaderBinaryFolder);
    check("HLSL", got.hlslFolder, want.hlslFolder);
    check("GLSL", got.glslFolder, want.glslFolder);
    check("log", got.logFileName, want.logFileName);
    check("branch", got.branchName, want.branchName);
    // QString::number writes a float with six significant digits, so quit times that differ only
    // beyond those compare as equal.
    check("quit time", QString::number(got.quitTime), QString::number(want.quitTime));
    check("run mode", QString::number(got.runMode), QString::number(want.runMode));
    check("build mode", QString::number(got.shaderBuildMode), QString::number(want.shaderBuildMode));
    check("pipe", QString::number(got.pipeCompilerOutput), QString::number(want.pipeCompilerOutput));
    return text;
}

using Change = std::function<void(StartupValues&)>;

// What the debug option sets (the root folder being empty).
void Debug(StartupValues& v)
{
    v.runMode = 2;
    // The rows below show how other options act on 14: NEVER_BUILD leaves 12, BREAK_ON_FAIL leaves
    // 14, and ALWAYS_BUILD replaces it with 1.
    v.shaderBuildMode = 14;
    v.pipeCompilerOutput = true;
    v.sceneFolder = "../../Media/scenes";
    v.helpFolder = "../../Products/Zenthra/Help";
    // This one is built as the root folder plus "/Media/shaderbin", hence the leading slash. Rows
    // with a root must therefore spell out the joined path again after calling Debug, while the
    // scene and help folders stay the same whatever the root is.
    v.shaderBinaryFolder = "/Media/shaderbin";
}
} // namespace

// QtTest runs the private slots in order of declaration, in one process, so environment variables,
// library paths and the start-up clock carry over from one to the next. Q_OBJECT in a .cpp file is
// also why the .moc file is included at the end.
class StartupTest : public QObject
{
    Q_OBJECT

  private slots:
    void commandLineGivesTheStartupValues()
    {
        struct Row
        {
            QStringList tokens;
            QString root;
            // Applied to the default values to give the expected ones. In "Debug(v), v.runMode =
            // 3" the comma operator runs Debug first, so the later assignment replaces what Debug
            // set.
            Change change;
            bool refusedBranch = false;
        };
        const QString prog = "/opt/aerochron/Aerochron";
        // Options give the same result in either order: ALWAYS_BUILD before or after DEBUG ends at
        // 1. Missing and empty values differ by option: "LOG=" and "BRANCH=" keep the default, but
        // "SCENE_PATH=" empties the folder. A repeated BRANCH takes the last accepted value, so a
        // refused one after "trunk" leaves "trunk" in place.
        const std::vector<Row> rows = {
            {{prog}, "", [](StartupValues&) {}},
            {{prog, "debug"}, "", Debug},
            {{prog, "DEBUG=xyz"}, "", Debug},
            {{"DEBUG"}, "", Debug}, // the first pass also reads token 0
            {{prog, "DEBUG", "ALWAYS_BUILD"}, "", [](StartupValues& v) { Debug(v), v.shaderBuildMode = 1; }},
            {{prog, "DEBUG", "NEVER_BUILD"}, "", [](StartupValues& v) { Debug(v), v.shaderBuildMode = 12; }},
            {{prog, "DEBUG", "BREAK_ON_FAIL"},
             "",
             [](StartupValues& v) { Debug(v), v.shaderBuildMode = 14; }},
            {{prog, "ALWAYS_BUILD", "DEBUG"}, "", [](StartupValues& v) { Debug(v), v.shaderBuildMode = 1; }},
            {{prog, "NEVER_BUILD"}, "", [](StartupValues& v) { v.shaderBuildMode = 0; }},
            {{prog, "BREAK_ON_FAIL"}, "", [](StartupValues& v) { v.shaderBuildMode = 10; }},
            {{prog, "BREAK_ON_FAIL", "ALWAYS_BUILD"}, "", [](StartupValues& v) { v.shaderBuildMode = 1; }},
            {{prog, "build_if_changed"}, "", [](StartupValues& v) { v.shaderBuildMode = 2; }},
            {{prog, "LOG="}, "", [](StartupValues&) {}},
            {{prog, "LOG"}, "", [](StartupValues&) {}},
            {{prog, "log=run.log"}, "", [](StartupValues& v) { v.logFileName = "run.log"; }},
            {{prog, "QUIT_TIME"}, "", [](StartupValues&) {}},
            {{prog, "QUIT_TIME=abc"}, "", [](StartupValues& v) { v.quitTime = 0.0f; }},
            {{prog, "QUIT_TIME=2.5"}, "", [](StartupValues& v) { v.quitTime = 2.5f; }},
            {{prog, "BRANCH=a=b"}, "", [](StartupValues& v) { v.branchName = "a"; }},
            {{prog, "BRANCH="}, "", [](StartupValues&) {}},
            {{prog, "BRANCH=trunk", "BRANCH=release"},
             "",
             [](StartupValues& v) { v.branchName = "release"; }},
            {{prog, "SCENE_PATH="}, "", [](StartupValues& v) { v.sceneFolder = ""; }},
            {{prog, "DEBUG", "SCENE_PATH=s"}, "", [](StartupValues& v) { Debug(v), v.sceneFolder = "s"; }},
            {{prog, "CRUISE_CONTROL"}, "", [](StartupValues& v) { v.runMode = 1; }},
            {{prog, "cruise_control", "Debug"}, "", [](StartupValues& v) { Debug(v), v.runMode = 3; }},
            {{prog, "pipe"}, "", [](StartupValues& v) { v.pipeCompilerOutput = true; }},
            {{prog, "HLSL_DX11_PATH=hlsl", "GLSL_PATH=glsl", "HELP_PATH=help"},
             "",
             [](StartupValues& v) { v.hlslFolder = "hlsl", v.glslFolder = "glsl", v.helpFolder = "help"; }},
            {{prog, "DEBUG"},
             "/root",
             [](StartupValues& v)
             { Debug(v), v.rootFolder = "/root", v.shaderBinaryFolder = "/root/Media/shaderbin"; }},
            {{prog, "ORVEL_PATH=/mine", "DEBUG"},
             "/root",
             [](StartupValues& v)
             { Debug(v), v.rootFolder = "/mine", v.shaderBinaryFolder = "/mine/Media/shaderbin"; }},
            {{prog, "ORVEL_PATH=/mine"}, "/root", [](StartupValues& v) { v.rootFolder = "/mine"; }},
            {{prog, "HELP_PATH", "sequence.sq", "--unknown", "=x"}, "", [](StartupValues&) {}},
            {{prog, "BRANCH=../../x"}, "", [](StartupValues&) {}, true},
            {{prog, "BRANCH=a/b"}, "", [](StartupValues&) {}, true},
            {{prog, "BRANCH=a\\b"}, "", [](StartupValues&) {}, true},
            {{prog, "BRANCH=.."}, "", [](StartupValues&) {}, true},
            {{prog, "BRANCH=trunk", "BRANCH=x/../y"},
             "",
             [](StartupValues& v) { v.branchName = "trunk"; },
             true},
        };
        for (const Row& row : rows)
        {
            StartupValues want;
            want.rootFolder = row.root;
            want.branchName = "4.1";
            // The change has to come after the root and branch are filled in, because some rows
            // replace them: ORVEL_PATH=/mine must win over the passed root "/root".
            row.change(want);
            // The capture must exist before parsing to catch a warning, and a new one for each row
            // starts empty, so a refused branch in one row cannot count in the next.
            LogCapture log;
            const StartupValues got = ParseStartupValues(row.tokens, row.root);
            const QString where = row.tokens.join(' ');
            const QString differences = Differences(got, want);
            QVERIFY2(differences.isEmpty(), qPrintable(where + ":\n" + differences));
            const std::string text = LogCapture::Text();
            // This checks both directions: a refused branch must warn, and every other row,
            // including those with unknown options or missing values, must not.
            QVERIFY2((text.find("warning B0001") != std::string::npos) == row.refusedBranch,
                     qPrintable(where));
            if (row.refusedBranch)
                QVERIFY2(text.find("branch name") != std::string::npos, text.c_str());
        }
    }

    void versionHoldsTheReleaseAndTheBuildNumber() { QCOMPARE(AerochronVersion(), QString("4.1.0.0")); }

    // The steps before the application exists: the log file in the working directory, the scene folder and
    // Qt's library paths, which keep Qt's own and never name the working directory.
    void beginningTheStartupOpensTheLogAndSetsTheLibraryPaths_data()
    {
        QTest::addColumn<QString>("qtDir");
        QTest::newRow("without QTDIR") << "";
        QTest::newRow("with QTDIR") << "/opt/qt5";
    }
    void beginningTheStartupOpensTheLogAndSetsTheLibraryPaths()
    {
        QFETCH(QString, qtDir);
        const QStringList qtOwn = {QLibraryInfo::location(QLibraryInfo::PluginsPath)};
        // Library paths belong to the whole process. Resetting them keeps the folder added by one
        // row out of the next.
        QCoreApplication::setLibraryPaths(qtOwn);
        if (qtDir.isEmpty())
            orvel::base::UnsetEnv("QTDIR");
        else
            orvel::base::SetEnv("QTDIR", qtDir.toStdString());
        orvel::base::UnsetEnv("ORVEL");
        QDir().mkpath("platforms"); // a plugin folder where the editor is started from

        StartupValues values;
        {
            // The log starts without a file, so start.log can only come from the LOG option
            // handled in BeginStartup. The inner block ends the stream before the file is read,
            // which hands on the remaining text and gives std::cout its buffer back.
            DebugOutputStream log(false, nullptr, 128, nullptr);
            values = BeginStartup(log, {"Aerochron", "SCENE_PATH=scenes", "LOG=start.log"});
            std::cout << "logged" << std::endl;
        }
        QFile file(QDir::current().filePath("start.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only containment is checked, since the stream adds a closing line end and the start-up
        // may log lines of its own.
        QVERIFY(file.readAll().contains("logged"));
        QCOMPARE(QString::fromStdString(orvel::scene::GetScenePathUtf8()), QString("scenes"));
        QCOMPARE(values.branchName, QString("4.1"));

        const QStringList paths = QCoreApplication::libraryPaths();
        // The order counts: with QTDIR set, "/opt/qt5/plugins" must come before Qt's own folder.
        const QStringList want = qtDir.isEmpty() ? qtOwn : QStringList{qtDir + "/plugins"} + qtOwn;
        QCOMPARE(paths, want);
        // Canonical paths are compared so that "." or a symbolic link to the working directory is
        // caught too.
        for (const QString& path : paths)
            QVERIFY(QDir(path).canonicalPath() != QDir::current().canonicalPath());
        orvel::base::UnsetEnv("QTDIR");
    }

    // The stage lines that the start-up benchmark reads: none before the clock runs (as in the tests), one
    // per stage with its time since the start and its own time, and none after the first frame.
    void theStartupStagesAreLoggedUntilTheFirstFrame()
    {
        {
            // This has to run before StartStartupClock is first called in the process.
            LogCapture log;
            NoteStartupStage("before the clock");
            QCOMPARE(LogCapture::Text(), std::string());
        }
        LogCapture log;
        StartStartupClock();
        NoteStartupStage("GL context");
        NoteStartupStage("first frame");
        NoteStartupStage("after it");
        // The text ends with a line end, so without SkipEmptyParts the split would give a third,
        // empty entry.
        const QStringList lines = QString::fromStdString(LogCapture::Text()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The groups are the stage name, the milliseconds since the start and the stage's own
        // milliseconds, as in "Start-up: GL context done 120 ms after the start (120 ms)".
        const QRegularExpression form("^Start-up: (.+) done (\\d+) ms after the start \\((\\d+) ms\\)$");
        const char* const stages[] = {"GL context", "first frame"};
        qint64 previous = 0;
        for (int i = 0; i < 2; ++i)
        {
            const QRegularExpressionMatch match = form.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(match.captured(1), QString(stages[i]));
            const qint64 at = match.captured(2).toLongLong(), own = match.captured(3).toLongLong();
            // The equality is exact, so a stage's own time must be the difference of the whole
            // milliseconds logged. With stages at 10.6 and 20.4 ms, logged as 10 and 20, the
            // second must say 10, not the 9 that cutting 9.8 would give.
            QCOMPARE(own, at - previous);
            previous = at;
        }
    }
};

AEROCHRON_CPU_TEST_MAIN(StartupTest)
#include "test_cpu_startup.moc"
