#pragma once
// The editor's start-up: the values it works out from the environment and the command line, and the
// steps of main (RunEditor).
//
// Command line. Each argument (decoded as UTF-8) is split at every "=" with empty parts kept; the first
// part is compared with the option names without regard to case, and an option that takes a value uses
// the second part only. Two passes: the first looks at every token, the program's own path included,
// and only for DEBUG; the second looks at tokens 1 to the last, in order, for the other options, a later
// token overriding an earlier one. Unknown tokens, options without a needed value and values that are no
// numbers are not reported. A branch name holding "/", "\" or ".." is refused with a warning, since it
// becomes part of the settings files' names.
#include <QString>
#include <QStringList>

class DebugOutputStream;
class MainWindow;

// The release string of the window title, the settings names and the version.
extern const char* const kAerochronRelease;

// Run-mode bits.
constexpr int kRunModeCruiseControl = 1; // unattended run: the first tick quits
constexpr int kRunModeDebug = 2;         // "_debug" settings, compiled shaders under the root folder

struct StartupValues
{
    QString rootFolder;                   // "ORVEL", or ORVEL_PATH
    QString sceneFolder = "Media/Scenes"; // DEBUG, SCENE_PATH
    QString helpFolder = "Help";          // DEBUG, HELP_PATH
    QString shaderBinaryFolder = "Media/shaderbin";
    QString hlslFolder = "Media/HLSL/DX11"; // HLSL_DX11_PATH
    QString glslFolder = "Media/GLSL/";     // GLSL_PATH (kept, not used)
    QString logFileName = "Aerochron.log";  // LOG
    QString branchName;                     // BRANCH; "4.1" when still empty at the end
    float quitTime = 1.0f;                  // QUIT_TIME, seconds
    int runMode = 0;                        // bits above
    int shaderBuildMode = 2;                // the render platform's build-mode bits
    bool pipeCompilerOutput = false;        // DEBUG, PIPE
};

// The start-up values for the command-line tokens (token 0 is the program's path) and the root folder
// read from the environment: the defaults, both passes, the compiled-shader folder of the debug mode and
// the default branch.
StartupValues ParseStartupValues(const QStringList& tokens, const QString& rootFolder);

// The application version: the release, 0 and the build number ("4.1.0.0" unless the build sets one).
QString AerochronVersion();

// Qt's library paths: "$QTDIR/plugins" first when QTDIR is set, then Qt's own paths. The working
// directory is never added: a plugin planted where the editor is started from is not loaded.
QStringList EditorLibraryPaths(const QString& qtDir, const QStringList& qtPaths);

// Steps of main before the application exists: the scene library's default folder, the start-up values
// (tokens as above, the root folder from "ORVEL"), the log file, the scene folder and Qt's library paths.
StartupValues BeginStartup(DebugOutputStream& log, const QStringList& tokens);

// Steps of main after the window is constructed: prints the run mode, hands the window the run mode and
// quit time, the shader build mode, the branch, the help folder, the compiled-shader folder and the eight
// shader search paths.
void ConfigureMainWindow(MainWindow& window, const StartupValues& values);

// The start-up's stages timed: RunEditor starts the clock, and each stage it reaches is logged once on
// std::cout as "Start-up: <stage> done <ms> ms after the start (<ms> ms)", the second figure the stage's
// own time (since the stage logged before it). The last stage is "first frame", the view's first frame on
// the screen; after it, and in a process whose clock was never started (the tests), nothing is logged.
void StartStartupClock();
void NoteStartupStage(const char* stage);

// The editor's main: argc and argv go to the QApplication, the options are read from argv as UTF-8.
// Returns the event loop's exit value.
int RunEditor(int argc, char** argv);
