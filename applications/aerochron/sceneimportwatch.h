#pragma once
// The editor's import of a 3D object, without stopping the editor: the file's first read runs in a child
// process (fbx/childread.h) while the application's events go on, under a window-modal progress dialog that
// shows how far the read has come and how long it may take, and whose Cancel ends the child. A read that
// takes longer than the time limit is ended and the import refused with that reason. Only when the child came
// through is the file read again here, on a thread of its own while the events still go on, and loaded.
#include "applications/aerochron/fbx/childread.h"

#include <QString>
#include <atomic>
#include <functional>

class QWidget;

namespace aerochron
{
struct SceneImportOptions
{
    // The longest a read may take before it is ended and the import refused, milliseconds.
    int timeLimitMs = 300000;
    // The read the child makes; when empty, the scene provider's (FbxSceneProvider::ReadSceneInChild).
    std::function<bool(const QString& fileName, const orvel::fbx::ChildProgress&)> childRead;
};
// The options of the editor's imports.
SceneImportOptions& GetSceneImportOptions();

enum class SceneImportOutcome
{
    Readable,   // the child came through: the file may be read here
    Refused,    // the child was stopped by the file, or no child could be made
    Cancelled,  // the user pressed Cancel
    TimedOut,   // the time limit ended it
};

// Runs `read` in a child and waits for it without blocking the application's events, the progress dialog over
// `parent`. The reason, in words, for every outcome but Readable.
SceneImportOutcome WatchSceneRead(QWidget* parent, const QString& fileName,
                                  const std::function<bool(const orvel::fbx::ChildProgress&)>& read,
                                  int timeLimitMs, QString& reason);
// Runs `work` on a thread of its own and waits for it without blocking the application's events, under a
// progress dialog over `parent` (without Cancel: the work cannot be stopped half way) that shows the percent
// the work writes into `progress`.
void RunWhileEventsGoOn(QWidget* parent, const QString& label, const std::function<void(std::atomic<float>& progress)>& work);
} // namespace aerochron
