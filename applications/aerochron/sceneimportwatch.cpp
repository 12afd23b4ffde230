/*
 * Two functions make the caller wait for slow work while the application's events go on. Each runs
 * a local event loop, and a 20 ms timer looks at the work and quits that loop once it has ended;
 * WatchSceneRead polls a child process, RunWhileEventsGoOn a flag that its thread sets. The
 * timer's slots capture locals by reference, so the loop has to end before those locals go out of
 * scope. Progress reaches the dialog only from the timer, on the caller's thread.
 */
#include "sceneimportwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace aerochron
{
namespace
{
QString Text(const char* text)
{
    return QCoreApplication::translate("SceneImport", text);
}

// The window-modal progress of a 3D object's import, shown only for a read that does not end at once.
void SetUpImportDialog(QProgressDialog& dialog, const char* objectName)
{
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(Text("Load 3D object"));
    dialog.setWindowModality(Qt::WindowModal);
    // With closing and resetting off, reaching the maximum would not hide the dialog; its life
    // ends with the caller's scope.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(400);
    dialog.setValue(0);
}
} // namespace

SceneImportOptions& GetSceneImportOptions()
{
    static SceneImportOptions options;
    return options;
}

SceneImportOutcome WatchSceneRead(QWidget* parent, const QString& fileName,
                                  const std::function<bool(const orvel::fbx::ChildProgress&)>& read,
                                  int timeLimitMs, QString& reason)
{
    using orvel::fbx::ChildRead;
    reason.clear();
    ChildRead child;
    if (!child.Start(read))
    {
        reason = QString::fromStdString(child.GetReason());
        return SceneImportOutcome::Refused;
    }
    // Rounded up for the texts only, so 1500 ms is announced as 2 s; the test below compares
    // milliseconds.
    const int limitSeconds = (timeLimitMs + 999) / 1000;
    QProgressDialog dialog(Text("Reading %1...\nThe import is ended if the file takes longer than %2 s to read.")
                               .arg(QDir::toNativeSeparators(fileName))
                               .arg(limitSeconds),
                           Text("Cancel"), 0, 100, parent);
    SetUpImportDialog(dialog, "sceneImportProgress");

    SceneImportOutcome outcome = SceneImportOutcome::Readable;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(20);
    bool finished = false;
    // The first outcome wins: a later timeout or Cancel finds finished set and changes nothing.
    const auto finish = [&](SceneImportOutcome o) {
        if (finished)
            return;
        finished = true;
        outcome = o;
        poll.stop();
        loop.quit();
    };
    const auto cancel = [&] {
        if (finished)
            return;
        child.End();
        reason = Text("the import was cancelled");
        finish(SceneImportOutcome::Cancelled);
    };
    QObject::connect(&dialog, &QProgressDialog::canceled, cancel);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished)
            return;
        // Also catches a cancel that was recorded in the dialog without having gone through the
        // slot.
        if (dialog.wasCanceled())
            return cancel();
        switch (child.Poll())
        {
        case ChildRead::State::Running:
            // The limit is tested only while the child is still running, so a read found complete
            // at this poll counts as readable even if it is late.
            if (elapsed.elapsed() > timeLimitMs)
            {
                child.End();
                reason = Text("reading it took longer than %1 s, so the read was ended").arg(limitSeconds);
                finish(SceneImportOutcome::TimedOut);
                return;
            }
            // Capped at 99, below the maximum. For a modal dialog setValue processes events
            // itself, so Cancel can arrive inside this call; finished guards against that.
            dialog.setValue(std::min(99, (int)child.GetProgress()));
            return;
        case ChildRead::State::CameThrough: finish(SceneImportOutcome::Readable); return;
        default:
            reason = QString::fromStdString(child.GetReason());
            finish(SceneImportOutcome::Refused);
            return;
        }
    });
    poll.start();
    loop.exec();
    dialog.reset();
    return outcome;
}
void RunWhileEventsGoOn(QWidget* parent, const QString& label, const std::function<void(std::atomic<float>& progress)>& work)
{
    std::atomic<float> progress{0.0f};
    std::atomic<bool> done{false};
    QProgressDialog dialog(label, QString(), 0, 100, parent);
    SetUpImportDialog(dialog, "sceneLoadProgress");
    std::thread worker([&] {
        work(progress);
        // Set after work returns, so whoever sees done also sees what work wrote.
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
        {
            poll.stop();
            loop.quit();
            return;
        }
        dialog.setValue(std::min(99, (int)progress.load()));
    });
    poll.start();
    loop.exec();
    // The join must come before progress and done are destroyed, and a std::thread still joinable
    // at its destruction would terminate the program.
    worker.join();
    dialog.reset();
}
} // namespace aerochron
