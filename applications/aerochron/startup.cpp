/*
 * Works out the start-up values from the environment and the arguments, then builds, configures
 * and runs the editor with them. RunEditor drives the order: BeginStartup sets up the log, the
 * folders and the library paths before the QApplication exists, and ConfigureMainWindow fills the
 * window before it is shown. StartupValues carries the results from one step to the next. The
 * stage clock is a function's static object, so NoteStartupStage can be called without passing it
 * around.
 */
#include "startup.h"

#include "debugoutputstream.h"
#include "loggedruntimeerror.h"
#include "mainwindow.h"
#include "openglsetup.h"
#include "platform/base/envvar.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/compileroutput.h"
#include "platform/scene/provider.h"

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSplashScreen>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#ifndef AEROCHRON_BUILD_NUMBER
#define AEROCHRON_BUILD_NUMBER 0
#endif

const char* const kAerochronRelease = "4.1";

namespace
{
// Compares the whole part: "log" matches LOG, "LOGS" does not.
bool Is(const QString& part, const char* name)
{
    return part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

void ApplyDebug(StartupValues& values)
{
    // These settings are made in the first pass, so an explicit option wins wherever it stands:
    // "HELP_PATH=x DEBUG" still ends with x as the help folder.
    values.runMode |= kRunModeDebug;
    values.pipeCompilerOutput = true;
    values.sceneFolder = "../../Media/scenes";
    values.helpFolder = "../../Products/Zenthra/Help";
    values.shaderBuildMode = 14;
}

bool SafeBranchName(const QString& name)
{
    // An empty name passes here and is replaced by the release string at the end of the parse.
    return !name.contains('/') && !name.contains('\\') && !name.contains("..");
}

// Second pass: one token.
void ApplyOption(const QStringList& parts, StartupValues& values)
{
    // Splitting yields at least one part, even for an empty token, so parts[0] exists. The
    // build-mode options depend on their order, since some assign and some change bits:
    // BREAK_ON_FAIL then ALWAYS_BUILD gives 1, the reverse gives 9, and NEVER_BUILD turns debug's
    // 14 into 12.
    const QString& name = parts[0];
    const bool hasValue = parts.size() >= 2;
    const QString value = hasValue ? parts[1] : QString();
    if (Is(name, "LOG"))
    {
        if (hasValue && !value.isEmpty())
            values.logFileName = value;
    }
    else if (Is(name, "PIPE"))
        values.pipeCompilerOutput = true;
    else if (Is(name, "BRANCH"))
    {
        if (!hasValue)
            return;
        if (SafeBranchName(value))
            values.branchName = value;
        else
            ORVEL_WARN("The branch name \"" << value.toStdString()
                                            << "\" is refused: it may not hold \"/\", \"\\\" or \"..\".");
    }
    else if (Is(name, "QUIT_TIME"))
    {
        // Text that is no number converts to 0, which then replaces the default of 1.
        if (hasValue)
            values.quitTime = value.toFloat();
    }
    else if (Is(name, "CRUISE_CONTROL"))
        values.runMode |= kRunModeCruiseControl;
    else if (Is(name, "BUILD_IF_CHANGED"))
        values.shaderBuildMode = 2;
    else if (Is(name, "ALWAYS_BUILD"))
        values.shaderBuildMode = 1;
    else if (Is(name, "NEVER_BUILD"))
        values.shaderBuildMode &= ~(1 | 2);
    else if (Is(name, "BREAK_ON_FAIL"))
        values.shaderBuildMode |= 8;
    else if (hasValue)
    {
        // A present but empty value is taken as it is: "HELP_PATH=" empties the help folder, while
        // "HELP_PATH" alone leaves the default.
        if (Is(name, "SCENE_PATH"))
            values.sceneFolder = value;
        else if (Is(name, "ORVEL_PATH"))
            values.rootFolder = value;
        else if (Is(name, "GLSL_PATH"))
            values.glslFolder = value;
        else if (Is(name, "HLSL_DX11_PATH"))
            values.hlslFolder = value;
        else if (Is(name, "HELP_PATH"))
            values.helpFolder = value;
    }
}

// Reports a set errno as one line on std::cerr and leaves it set.
void ErrnoCheckpoint()
{
    // The object is built and dropped, not thrown, so start-up goes on. As errno stays set, a
    // later checkpoint reports it again unless something has changed it in between.
    if (errno != 0)
        (void)LoggedRuntimeError(std::strerror(errno));
}
} // namespace

namespace
{
struct StartupClock
{
    // Not valid until StartStartupClock has run, which is how NoteStartupStage knows that nothing
    // is being timed.
    QElapsedTimer timer;
    qint64 last = 0;
    bool done = false;
};

StartupClock& Clock()
{
    static StartupClock clock;
    return clock;
}
} // namespace

void StartStartupClock()
{
    // Assigning a fresh clock also resets last and done, so a second start times its stages from
    // zero.
    Clock() = StartupClock();
    Clock().timer.start();
}

void NoteStartupStage(const char* stage)
{
    StartupClock& clock = Clock();
    if (!clock.timer.isValid() || clock.done)
        return;
    // With stages reached at 120 ms and 200 ms, the second line shows 200 ms after the start and
    // 80 ms of its own.
    const qint64 now = clock.timer.elapsed();
    std::cout << "Start-up: " << stage << " done " << now << " ms after the start (" << now - clock.last << " ms)"
              << std::endl;
    clock.last = now;
    clock.done = std::strcmp(stage, "first frame") == 0;
}

StartupValues ParseStartupValues(const QStringList& tokens, const QString& rootFolder)
{
    StartupValues values;
    values.rootFolder = rootFolder;
    for (const QString& token : tokens)
    {
        if (Is(token.split('=')[0], "DEBUG"))
            ApplyDebug(values);
    }
    for (int i = 1; i < tokens.size(); ++i)
        ApplyOption(tokens[i].split('='), values);
    // Done after both passes, so that ORVEL_PATH counts: DEBUG with ORVEL_PATH=C:/x gives
    // C:/x/Media/shaderbin.
    if (values.runMode & kRunModeDebug)
        values.shaderBinaryFolder = values.rootFolder + "/Media/shaderbin";
    if (values.branchName.isEmpty())
        values.branchName = kAerochronRelease;
    return values;
}

QString AerochronVersion()
{
    return QString("%1.%2.%3").arg(kAerochronRelease).arg(0).arg(AEROCHRON_BUILD_NUMBER);
}

QStringList EditorLibraryPaths(const QString& qtDir, const QStringList& qtPaths)
{
    QStringList paths;
    if (!qtDir.isEmpty())
        paths << qtDir + "/plugins";
    for (const QString& path : qtPaths)
    {
        // Drops exact repeats only and keeps the first place of each path; two spellings of one
        // folder both stay.
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

void ConfigureMainWindow(MainWindow& window, const StartupValues& values)
{
    std::cout << "runMode " << values.runMode << std::endl;
    window.setRunMode(values.runMode, values.quitTime);
    window.setShaderBuildMode(values.shaderBuildMode);
    window.setBranch(values.branchName);
    NoteStartupStage("main window");
    window.setHelpPath(values.helpFolder);
    NoteStartupStage("help");
    ErrnoCheckpoint();
    window.setShaderBinaryPath(values.shaderBinaryFolder.toUtf8().constData());
    for (const char* path : {"Media/CrossPlatform/SFX", "../../../../Platform/CrossPlatform/SFX",
                             "../../Platform/CrossPlatform/SFX", "Media/HLSL", "Media/HLSL/DX11",
                             "../../../../Platform/DirectX11/HLSL", "../../Platform/DirectX11/HLSL"})
        window.pushShaderPath(path);
    window.pushShaderPath(values.hlslFolder.toUtf8().constData());
}

StartupValues BeginStartup(DebugOutputStream& log, const QStringList& tokens)
{
    namespace env = orvel::base::EnvironmentVariables;
    orvel::scene::SetScenePathUtf8("../../Media/scenes");
    // The environment's root folder is only the starting value; ORVEL_PATH in the tokens replaces
    // it.
    const StartupValues values =
        ParseStartupValues(tokens, QString::fromUtf8(env::GetOrvelEnvironmentVariable("ORVEL").c_str()));
    // The log file can be opened only now, because LOG may have changed its name.
    log.setLogFile(values.logFileName.toUtf8().constData());
    ErrnoCheckpoint();
    orvel::scene::SetScenePathUtf8(values.sceneFolder.toUtf8().constData());
    orvel::opengl::PipeCompilerOutput(values.pipeCompilerOutput);
    // Has to precede the QApplication, whose constructor already loads the platform plugin from
    // these paths.
    QCoreApplication::setLibraryPaths(
        EditorLibraryPaths(QString::fromUtf8(env::GetOrvelEnvironmentVariable("QTDIR").c_str()),
                           QCoreApplication::libraryPaths()));
    return values;
}

int RunEditor(int argc, char** argv)
{
    StartStartupClock();
    // Cleared so that the first checkpoint does not report an error left from before this point.
    errno = 0;
    auto* log = new DebugOutputStream(true, nullptr, 128, nullptr);
    QStringList tokens;
    for (int i = 0; i < argc; ++i)
        tokens << QString::fromUtf8(argv[i]);
    const StartupValues values = BeginStartup(*log, tokens);

    SetEditorOpenGLDefaults();
    // QApplication keeps a reference to argc, so argc must outlive it; the delete below comes
    // before this function returns. It may also remove arguments it knows from argv, but the
    // tokens were copied earlier.
    auto* application = new QApplication(argc, argv);
    // A QSettings made without names uses these, so they are set before the window is constructed.
    QApplication::setOrganizationDomain("Orvel");
    QApplication::setOrganizationName("Orvel");
    QApplication::setApplicationName("Aerochron");
    QApplication::setApplicationVersion(AerochronVersion());

    NoteStartupStage("application");
    auto* pixmap = new QPixmap("./images/AerochronSplash.png");
    auto* splash = new QSplashScreen(*pixmap);
    splash->setMask(pixmap->mask());
    splash->show();

    auto* window = new MainWindow(nullptr, Qt::WindowFlags());
    ConfigureMainWindow(*window, values);
    window->show();
    window->loadLastEditedFile();
    splash->hide();

    const int result = application->exec();
    std::cout << "exe result is " << result << std::endl;

    // The window, the splash screen and the pixmap must go before the application, because Qt
    // needs it alive while widgets and pixmaps are destroyed.
    delete window;
    delete log;
    delete splash;
    delete pixmap;
    delete application;
    return result;
}
