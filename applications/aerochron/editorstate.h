#pragma once
// The values the editor keeps for the whole process outside any object: the frame tick's measurements
// and playback values, the smoothed camera speed of the status text, whether the main settings file was
// missing at the first read (a first run), and the help view. They live in one record so that a test can
// start from the values a new process has (ResetEditorState).
class QHelpWidget;

struct EditorState
{
    // The frame tick.
    float lastIdleTime = 0.0f;          // seconds of the elapsed timer at the previous Idle
    float smoothedFrameRate = 0.0f;     // frames per second
    float lastPlayStep = 0.0f;          // the time step of the last Idle while playing
    float playRealTime = 0.0f;          // real time handed to the Environment, seconds
    float maxCameraAltitude = 10000.0f; // metres
    bool firstTickDone = false;
    // The clock the frame rate is measured with, in milliseconds, in place of the elapsed timer when set;
    // for tests.
    long long (*idleClockMilliseconds)() = nullptr;
    // The profiling status text's smoothed camera speed.
    float smoothedCameraSpeed = 0.0f;
    // The settings: set when the main settings file did not exist when it was read; stays set.
    bool firstRun = false;
    // The help view, a Qt child of the main window (null until the help folder is set).
    QHelpWidget* helpWidget = nullptr;
    // Told each step of the main window's teardown by name ("provider", "renderer", "device",
    // "snapshots", "environment"), when set; for tests.
    void (*teardownObserver)(const char* step) = nullptr;
    // Called while the render view is wired, right after it got its renderer, when set; for tests (it may
    // throw std::runtime_error, as a renderer can).
    void (*viewWiringObserver)() = nullptr;
};

// The process's record.
EditorState& GetEditorState();
// Gives the record the values it has when the process starts.
void ResetEditorState();
