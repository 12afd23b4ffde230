/*
 * Moves sequences between the Environment, text and binary files, the clipboard and the undo
 * stack. A text save runs from sequenceText through saveSequenceText to writeDocumentFile; binary
 * files and undo snapshots share the Environment's chunk form. Window title, recent list and menu
 * all follow from setCurrentFile. An empty undoStack also serves as the sign that nothing has
 * changed, which maybeSave relies on and which is one reason why a successful load clears it.
 * writeDocumentFile leaves its reason in documentError, so a caller must report it before the next
 * write.
 */
#include "mainwindow.h"

#include "editorstatics.h"
#include "prompts.h"
#include "startup.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/atomicfile.h"
#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "renderview/rendererhost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>

// Sequence documents and undo snapshots.
//
// A document operation never costs the user the sequence in memory or a file on disk: every file is
// written through a temporary that replaces it only once complete, and a load changes nothing (sequence,
// camera, current file, recent list, snapshots) unless the whole file was read. A failure is written to
// the log and shown in a message box, except in the unattended run and for the recovery copy, whose
// failures go to the log only.

using namespace aerochron;

namespace
{
constexpr int kMaxUndoSnapshots = 30;
// Every QSettings in this code is opened with this name and the application name plus " Recent".
// They must stay alike, or the list would be written to one file and read from another.
const char* const kOrganisation = "Orvel";

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// The camera values of a text sequence's "camera" element.
struct CameraValues
{
    // In metres: the file's PosKm times 1000.
    orvel::math::Vector3 position;
    orvel::math::Quaternion orientation;
    float fieldOfViewDegrees = 90.0f;

    // One NaN or infinity among the eight values rejects them all, so the camera is never set in
    // part.
    bool Finite() const
    {
        const float values[] = {position.x,    position.y,    position.z,    orientation.x,
                                orientation.y, orientation.z, orientation.s, fieldOfViewDegrees};
        for (float v : values)
            if (!std::isfinite(v))
                return false;
        return true;
    }
};
} // namespace

MainWindow::KeepErrno::KeepErrno() : saved(errno) {}

// Runs at the end of the scope, so an early return restores errno too.
MainWindow::KeepErrno::~KeepErrno()
{
    errno = saved;
}

QString MainWindow::strippedName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// With the filter "Sequence Text Files (*.sq)", "storm" and "storm." both become "storm.sq", while
// "storm.v2" already has an extension and stays.
QString MainWindow::withTypeExtension(const QString& fileName, const QString& selectedFilter)
{
    const QFileInfo info(fileName);
    // A path that ends in a slash has no file name to extend and is returned as it is.
    if (fileName.isEmpty() || info.fileName().isEmpty() || !info.suffix().isEmpty())
        return fileName;
    static const QRegularExpression pattern("\\*\\.([A-Za-z0-9_]+)");
    const QRegularExpressionMatch match = pattern.match(selectedFilter);
    // The pattern wants a letter, digit or underscore after the dot, so "*.*" does not match and
    // adds nothing.
    if (!match.hasMatch())
        return fileName;
    return fileName + (fileName.endsWith('.') ? "" : ".") + match.captured(1);
}

QString MainWindow::askSaveFileName(const QString& caption, const QString& filter)
{
    QString selectedFilter;
    const QString fileName = GetPrompts().getSaveFileName(this, caption, QString(), filter, &selectedFilter);
    // When the dialog reports no chosen filter, the first entry of the ";;" list counts. A
    // cancelled dialog gives an empty name, which stays empty here, so the question below is
    // skipped and the caller gets the empty text.
    const QString named =
        withTypeExtension(fileName, selectedFilter.isEmpty() ? filter.section(";;", 0, 0) : selectedFilter);
    // The dialog asked about replacing the name as typed, not the one the extension made: ask about that.
    if (named != fileName && QFileInfo::exists(named) &&
        GetPrompts().question(this, caption,
                              tr("%1 already exists.\nDo you want to replace it?").arg(strippedName(named)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return named;
}

// An empty name means an untitled sequence: the title says so, and the stored list and stored
// current file stay as they are.
void MainWindow::setCurrentFile(const QString& fileName)
{
    curFile = fileName;
    const QString shown = curFile.isEmpty() ? QString("Untitled Sequence") : strippedName(curFile);
    // One arg call with four texts fills all markers at once, so a "%1" inside a file name is not
    // taken for a marker.
    setWindowTitle(QString("%1 %2%3:%4").arg(tr("Aerochron"), branchName, QString(kAerochronRelease), shown));
    // The unattended run keeps the user's recent-file list as it was.
    if (!curFile.isEmpty() && !(runMode & kRunModeCruiseControl))
    {
        // Declared before settings and therefore destroyed after it: QSettings may write its file
        // in its destructor, and errno is put back only then.
        KeepErrno keep;
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                           settingsApplicationName() + " Recent");
        QStringList files = settings.value("recentFileList").toStringList();
        // Removing before prepending moves a known file to the front without a duplicate: A, B, C
        // becomes C, A, B when C is opened. A ninth file pushes the last one out.
        files.removeAll(curFile);
        files.prepend(curFile);
        while (files.size() > kRecentFileCount)
            files.removeLast();
        settings.setValue("recentFileList", files);
        settings.setValue("currentFile", curFile);
    }
    // Comes after the block above, so the menu reads back the list just stored.
    updateRecentFileActions();
}

void MainWindow::updateRecentFileActions()
{
    QStringList files;
    {
        KeepErrno keep;
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                           settingsApplicationName() + " Recent");
        files = settings.value("recentFileList").toStringList();
    }
    // The stored list can be shorter than the row of actions, or longer if something else wrote
    // it; the surplus on either side is left out.
    const int shown = std::min<int>(files.size(), kRecentFileCount);
    for (int i = 0; i < kRecentFileCount; ++i)
    {
        QAction* action = recentFileActs[i];
        if (!action)
            continue;
        if (i < shown)
        {
            action->setText(tr("%1").arg(strippedName(files[i])));
            // The text shows only the file name; the full path travels in the data, where
            // openRecentFile finds it.
            action->setData(files[i]);
            action->setVisible(true);
        }
        else
        {
            action->setVisible(false);
        }
    }
}

void MainWindow::openRecentFile()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing.
    if (auto* action = qobject_cast<QAction*>(sender()))
        loadSequenceText(action->data().toString());
}

// Pass false for warnOnLog when the failing call has already logged its reason, or the log holds
// it twice.
void MainWindow::reportDocumentFailure(const QString& text, bool warnOnLog)
{
    if (warnOnLog)
        ORVEL_WARN(text.toStdString());
    // A message box would wait for a click that never comes.
    if (runMode & kRunModeCruiseControl)
        return;
    GetPrompts().message(QMessageBox::Warning, this, tr("Aerochron"), text, QMessageBox::Ok);
}

// Called after a load and before refreshControls, so the editors are refreshed from a time line
// that already shows the loaded keyframers. A text load includes the water editor, a binary load
// does not.
void MainWindow::reattachKeyframers(bool withWater)
{
    if (environment)
    {
        if (environment->cloudKeyframer)
            ui.skyTimelineWidget->AddCloudKeyframer(environment->cloudKeyframer);
        if (environment->cloud2DKeyframer)
            ui.skyTimelineWidget->AddCloudKeyframer(environment->cloud2DKeyframer);
    }
    ui.cloudLayerEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.skyEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    if (withWater)
        ui.waterWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
}

// Works in stages: check the name, read the file, take the camera into local values, load the
// Environment, and only then touch the camera, the current file and the widgets. Keep any new step
// that changes state below the last early return. Only the file name is checked, so a folder
// called "old.seq" in the path does not matter.
void MainWindow::loadSequenceText(const QString& fileName)
{
    // A binary sequence's name is never read as text (also "weather.seq.sq").
    if (strippedName(fileName).contains(".seq"))
    {
        ORVEL_WARN("Not opened as a text sequence: " << fileName.toStdString());
        return;
    }
    if (!environment)
        return;
    orvel::crossplatform::TextFileInput input(nullptr);
    // The reader warns on the log itself.
    if (!input.Load(Utf8(fileName).constData()))
    {
        reportDocumentFailure(tr("The sequence %1 could not be opened:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), QString::fromStdString(input.GetErrorText())),
                              false);
        return;
    }
    // The camera is taken only once the sequence itself has loaded.
    orvel::crossplatform::Camera* camera = mouseHandler.GetCamera();
    bool hasCamera = false;
    CameraValues cameraValues;
    if (orvel::crossplatform::TextInput* element = input.GetSubElement("camera"))
    {
        hasCamera = true;
        // The camera's own position is the fallback: 2500 m goes in as 2.5 km and comes out as
        // 2500 m again, so a file without PosKm leaves the camera where it is.
        const orvel::math::Vector3 km = element->GetVec3("PosKm", camera->GetPosition() / 1000.0f);
        cameraValues.position = km * 1000.0f;
        float quaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, scalar
        // The order x, y, z, scalar must match the one in sequenceText; changing one side alone
        // would turn the camera of every saved file.
        element->GetFloats("Quaternion", quaternion, 4);
        cameraValues.orientation = orvel::math::Quaternion(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
        cameraValues.fieldOfViewDegrees = element->GetFloat("FieldOfViewDegrees", 90.0f);
    }
    // The library warns on the log itself and changes nothing on failure.
    if (!environment->LoadFromText(input))
    {
        reportDocumentFailure(tr("The sequence %1 could not be opened:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), tr("the file does not hold a valid sequence.")),
                              false);
        return;
    }
    if (hasCamera)
    {
        // A value that is not finite would spread through the view matrix to the whole picture.
        // The sequence itself is still accepted.
        if (cameraValues.Finite())
        {
            camera->SetPosition(cameraValues.position);
            camera->SetOrientation(cameraValues.orientation);
            camera->SetHorizontalFieldOfViewDegrees(cameraValues.fieldOfViewDegrees);
        }
        else
        {
            ORVEL_WARN("The camera of " << fileName.toStdString() << " holds values that are not finite; the camera is kept.");
        }
    }
    setCurrentFile(fileName);
    reattachKeyframers(true);
    refreshControls(false);
    // The snapshots belong to the sequence just replaced. Emptying the stack also tells maybeSave
    // that nothing has changed since the load.
    clearUndo();
}

// The counterpart of loadSequenceText: names, units and order of the camera values must agree on
// both sides. Without an Environment the text holds the camera alone.
std::string MainWindow::sequenceText() const
{
    orvel::crossplatform::TextFileOutput output(nullptr);
    if (orvel::crossplatform::TextOutput* element = output.CreateSubElement("camera"))
    {
        const orvel::crossplatform::Camera* camera = mouseHandler.GetCamera();
        // Metres become kilometres, so 2500 is written as 2.5.
        element->SetVec3("PosKm", camera->GetPosition() / 1000.0f);
        const orvel::math::Quaternion& q = camera->GetOrientation();
        const float quaternion[4] = {q.x, q.y, q.z, q.s};
        element->SetFloats("Quaternion", quaternion, 4);
        element->SetFloat("FieldOfViewDegrees", camera->GetHorizontalFieldOfViewDegrees());
    }
    if (environment)
        environment->SaveToText(output);
    return output.getText();
}

bool MainWindow::writeDocumentFile(const QString& fileName, const QByteArray& bytes)
{
    // The errno of a failed write is put back at the return; its reason travels in documentError
    // instead.
    KeepErrno keep;
    // Cleared first, so a reason from an earlier write is not shown for this one.
    documentError.clear();
    if (fileName.isEmpty())
    {
        documentError = tr("no file name was given.");
        return false;
    }
    const QFileInfo info(fileName);
    // Also refused when the system would let this user replace it (an administrator).
    const QFileDevice::Permissions anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Refused only when owner, group and others all lack the write bit: 0444 is refused, 0644 goes
    // on. A file that only others may write passes here, and the system decides in the write
    // itself. A new file has no permissions to test.
    if (info.exists() && info.isFile() && !(info.permissions() & anyWrite))
    {
        documentError = tr("the file is read-only.");
        return false;
    }
    // Whole or not at all: a temporary beside the file replaces it only once complete.
    std::string why;
    if (!orvel::base::WriteFileAtomically(Utf8(fileName).toStdString(), bytes.constData(), size_t(bytes.size()), &why))
    {
        documentError = QString::fromStdString(why);
        return false;
    }
    return true;
}

// Writes and logs, and nothing more: current file, snapshots and message box are left to the
// caller. saveRecoveryFile depends on this, since the recovery copy must not become the current
// file or open a box.
bool MainWindow::saveSequenceText(const QString& fileName)
{
    if (fileName.isEmpty())
    {
        documentError = tr("no file name was given.");
        ORVEL_WARN("The sequence has no file name: nothing was written.");
        return false;
    }
    const std::string text = sequenceText();
    if (!writeDocumentFile(fileName, QByteArray(text.data(), int(text.size()))))
    {
        ORVEL_WARN("The sequence could not be saved to " << fileName.toStdString() << ": "
                                                          << documentError.toStdString());
        return false;
    }
    return true;
}

// False also means that no copy was due, so a caller cannot take it for a failure.
bool MainWindow::saveRecoveryFile()
{
    // The unattended run writes no document it was not asked to write.
    if (ui.actionPlay->isChecked() || (runMode & kRunModeCruiseControl))
        return false;
    QString folder;
    {
        KeepErrno keep;
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // mkpath also succeeds when the folder is already there.
        if (folder.isEmpty() || !QDir().mkpath(folder))
        {
            ORVEL_WARN("The recovery copy cannot be written: no cache folder (" << folder.toStdString() << ").");
            return false;
        }
    }
    // The name is fixed, so each copy replaces the one before.
    return saveSequenceText(folder + "/recovery.sq");
}

void MainWindow::loadSequenceBinary(const QString& fileName)
{
    // A text sequence's name is never read as binary.
    if (strippedName(fileName).contains(".sq"))
    {
        ORVEL_WARN("Not opened as a binary sequence: " << fileName.toStdString());
        return;
    }
    if (!environment)
        return;
    // The errno checks below report what the load itself left.
    errno = 0;
    bool loaded = false;
    {
        KeepErrno keep;
        orvel::sky::FileInput input(Utf8(fileName).constData(), nullptr);
        if (!input.good())
        {
            // The order of the tests matters: a missing path and a folder are both no regular
            // file, so they are sorted out before the general case.
            const QFileInfo info(fileName);
            const QString reason = !info.exists() ? tr("the file does not exist.")
                                   : info.isDir()   ? tr("it is a folder.")
                                   : !info.isFile() ? tr("it is not a regular file.")
                                                    : tr("the file cannot be read.");
            // Nothing has logged this failure yet, hence true; the library logs a failed load
            // itself, hence false further down.
            reportDocumentFailure(tr("The binary sequence %1 could not be opened:\n%2")
                                      .arg(QDir::toNativeSeparators(fileName), reason),
                                  true);
            return;
        }
        // The library warns on the log itself and changes nothing on failure.
        loaded = environment->Load(input);
    }
    if (!loaded)
    {
        reportDocumentFailure(tr("The binary sequence %1 could not be opened:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), tr("the file does not hold a valid sequence.")),
                              false);
        return;
    }
    ORVEL_ERRNO_CHECK();
    reattachKeyframers(false);
    ORVEL_ERRNO_CHECK();
    refreshControls(false);
    clearUndo();
}

// Call it before anything that drops the sequence, and stop when it gives false. It gives true
// when nothing needs saving, when the user discards the changes, after a successful save, and in
// the unattended run.
bool MainWindow::maybeSave()
{
    if (runMode & kRunModeCruiseControl)
    {
        if (renderer)
        {
            // The guard has to stay alive during the call, as the shaders can be compiled only
            // while the device is current.
            auto guard = renderer->MakeDeviceCurrent();
            if (guard.IsCurrent())
                renderer->GetZenthraRenderer()->RecompileShaders();
        }
        // Nobody is there to ask, and nobody asked for a save: the user's sequence stays as it is on disk
        // (a save would drop what this run did not read, and would write an untitled sequence nowhere).
        return true;
    }
    {
        KeepErrno keep;
        // All three must hold to skip the question: no snapshots, a name, and a file still on
        // disk. An untitled sequence therefore asks even when untouched, and so does one whose
        // file was deleted meanwhile.
        if (undoStack.empty() && !curFile.isEmpty() &&
            orvel::base::FileLoader::GetFileLoader()->FileExists(Utf8(curFile).constData()))
            return true;
    }
    const QMessageBox::StandardButton answer =
        GetPrompts().question(this, tr("Aerochron"),
                              tr("The sequence has been modified.\nDo you want to save your changes?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer != QMessageBox::Save)
        return true;
    QString fileName = curFile;
    if (fileName.isEmpty())
    {
        fileName = askSaveFileName(tr("Save Sequence"), tr("Sequence Text Files (*.sq)"));
        // Cancelling the name dialog counts as cancelling the whole operation; going on would lose
        // the changes the user wanted to save.
        if (fileName.isEmpty())
            return false;
    }
    if (!saveSequenceText(fileName))
    {
        reportDocumentFailure(tr("The sequence could not be saved to %1:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), documentError),
                              false);
        // A failed save also stops the caller, so the sequence in memory is kept.
        return false;
    }
    setCurrentFile(fileName);
    return true;
}

void MainWindow::on_actionNew_triggered()
{
    // The selection goes first, so none from the old sequence is held while the Environment
    // changes.
    ui.skyTimelineWidget->ClearSelection();
    if (environment)
        environment->New();
    // Without a current file, the next save asks for a name.
    setCurrentFile(QString());
    ui.skyTimelineWidget->update();
    update3dViews();
}

void MainWindow::on_actionLoadAsText_triggered()
{
    const QString fileName = GetPrompts().getOpenFileName(this, tr("Open sequence"), QString(),
                                                          tr("Sequence Files (*.sq);;All files (*.*)"));
    // A cancelled dialog gives an empty name. "All files" lets the user pick any name, so
    // loadSequenceText makes its own check.
    if (!fileName.isEmpty())
        loadSequenceText(fileName);
}

void MainWindow::on_actionLoadBinary_triggered()
{
    const QString fileName = GetPrompts().getOpenFileName(this, tr("Open binary sequence"), QString(),
                                                          tr("Binary sequence Files (*.seq);;All files (*.*)"));
    if (!fileName.isEmpty())
        loadSequenceBinary(fileName);
}

void MainWindow::on_actionSave_triggered()
{
    QString fileName = curFile;
    if (fileName.isEmpty())
    {
        fileName = askSaveFileName(tr("Save Sequence"), tr("Sequence Text Files (*.sq)"));
        if (fileName.isEmpty())
            return;
    }
    // An untitled sequence takes its name only once it is saved; a failed save counts for nothing.
    if (!saveSequenceText(fileName))
    {
        reportDocumentFailure(tr("The sequence could not be saved to %1:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), documentError),
                              false);
        return;
    }
    setCurrentFile(fileName);
    // Marks the sequence as saved for maybeSave. In return, Undo cannot go back past a save.
    clearUndo();
    writeSettings();
}

void MainWindow::on_actionSaveAsText_triggered()
{
    // Asks even when the sequence has a name; the answer becomes the current file, so later saves
    // go there.
    const QString fileName =
        askSaveFileName(tr("Save sequence as text"), tr("Sequence Text Files (*.sq)"));
    if (fileName.isEmpty())
        return;
    if (!saveSequenceText(fileName))
    {
        reportDocumentFailure(tr("The sequence could not be saved to %1:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), documentError),
                              false);
        return;
    }
    setCurrentFile(fileName);
}

void MainWindow::on_actionSaveAsBinary_triggered()
{
    const QString fileName =
        askSaveFileName(tr("Save sequence"), tr("Sequence Files (*.seq)"));
    if (fileName.isEmpty() || !environment)
        return;
    // The whole sequence is built in memory first, so a failure while building it never reaches
    // the disk.
    orvel::sky::ChunkInputOutput bytes(nullptr);
    environment->Save(bytes);
    const bool written =
        bytes.good() && writeDocumentFile(fileName, QByteArray(reinterpret_cast<const char*>(bytes.GetData()),
                                                               int(bytes.GetSize())));
    if (!written)
    {
        if (documentError.isEmpty())
            documentError = tr("out of memory.");
        // writeDocumentFile sets documentError but logs nothing, so the log line is asked for
        // here; after a text save saveSequenceText has already written it.
        reportDocumentFailure(tr("The sequence could not be saved to %1:\n%2")
                                  .arg(QDir::toNativeSeparators(fileName), documentError),
                              true);
        return;
    }
    clearUndo();
}

void MainWindow::on_copySequence_triggered()
{
    // Built here and not by sequenceText, so the copied text has no "camera" element.
    orvel::crossplatform::TextFileOutput output(nullptr);
    if (environment)
        environment->SaveToText(output);
    QApplication::clipboard()->setText(QString::fromUtf8(output.getText().c_str()));
}

void MainWindow::on_actionSelectAll_triggered()
{
    ui.skyTimelineWidget->SelectAll();
    // repaint draws at once, where update would wait for the event loop.
    ui.skyTimelineWidget->repaint();
}

void MainWindow::on_actionQuit_triggered()
{
    // Goes through closeEvent like the title bar's close button, so the same handling applies.
    close();
}

QString MainWindow::lastEditedFileName(const QString& storedName, const QStringList& arguments)
{
    QString fileName = storedName;
    for (const QString& argument : arguments)
    {
        // "storm.seq" has length 9 and its ending at 5, which is 9 - 4. The length tests do more
        // than refuse a bare ending: indexOf gives -1 for no match, which equals length - 4 for
        // any three-letter argument such as "-dx", and would pass it as a file.
        const int length = argument.length();
        if (length >= 5 && argument.indexOf(".seq") == length - 4)
            fileName = argument;
        else if (length >= 4 && argument.indexOf(".sq") == length - 3)
            fileName = argument;
    }
    return fileName;
}

void MainWindow::openLastEditedFile(const QStringList& arguments)
{
    QString stored;
    {
        KeepErrno keep;
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                           settingsApplicationName() + " Recent");
        stored = settings.value("currentFile").toString();
    }
    const QString fileName = lastEditedFileName(stored, arguments);
    // Done before the load, while this start has not yet written any of these files.
    removeStaleTemporaries(fileName);
    const QString name = strippedName(fileName);
    // ".seq" does not contain ".sq", so ordinary names match only one test. A name with both
    // endings goes to loadSequenceText, which refuses it with a warning; an empty name matches
    // neither and opens nothing.
    if (name.contains(".sq"))
        loadSequenceText(fileName);
    else if (name.contains(".seq"))
        loadSequenceBinary(fileName);
}

void MainWindow::removeStaleTemporaries(const QString& fileName)
{
    KeepErrno keep;
    QStringList files;
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                           settingsApplicationName() + " Recent");
        files = settings.value("recentFileList").toStringList();
    }
    // fileName is often in the recent list too and is then simply handled twice. On a first start
    // it is empty and is skipped below.
    files << fileName << QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/recovery.sq";
    for (const QString& file : files)
    {
        if (!file.isEmpty())
            orvel::base::AtomicFileWriter::RemoveStaleTemporaries(Utf8(file).toStdString());
    }
}

void MainWindow::loadLastEditedFile()
{
    // The list begins with the program's own path, which has to pass the same test of its ending
    // and so is not taken for a sequence.
    openLastEditedFile(QCoreApplication::arguments());
}

void MainWindow::storeForUndo()
{
    auto* snapshot = new orvel::sky::ChunkInputOutput(nullptr);
    if (environment)
        environment->Save(*snapshot);
    // Newest at the back, where Undo takes it; oldest at the front, where the limit cuts: with 30
    // held, the next one deletes the first.
    undoStack.push_back(snapshot);
    while (int(undoStack.size()) > kMaxUndoSnapshots)
    {
        delete undoStack.front();
        undoStack.pop_front();
    }
    ui.actionUndo->setEnabled(true);
}

void MainWindow::on_actionUndo_triggered()
{
    if (undoStack.empty())
        return;
    orvel::sky::ChunkInputOutput* snapshot = undoStack.back();
    // Load reads from the read position, so it is set to the first byte.
    snapshot->SeekRead(0);
    if (environment)
        environment->Load(*snapshot);
    // A snapshot is used once and then gone, so there is no way to redo.
    delete snapshot;
    undoStack.pop_back();

    // Emptied before the keyframers are added again, so none from before the load stays on the
    // time line.
    ui.skyTimelineWidget->ClearCloudKeyframers();
    if (environment)
    {
        if (environment->skyKeyframer)
            ui.skyTimelineWidget->SetSkyKeyframer(environment->skyKeyframer);
        if (environment->cloudKeyframer)
            ui.skyTimelineWidget->AddCloudKeyframer(environment->cloudKeyframer);
        if (environment->cloud2DKeyframer)
            ui.skyTimelineWidget->AddCloudKeyframer(environment->cloud2DKeyframer);
    }
    refreshControls(false);
    // Undo stays available while older snapshots remain.
    ui.actionUndo->setEnabled(!undoStack.empty());
    // Comes last, when the restored data is attached and the controls agree with it.
    propertiesChanged();
}

// The stack owns its snapshots through plain pointers, so each is deleted before the pointers are
// dropped.
void MainWindow::clearUndo()
{
    for (orvel::sky::ChunkInputOutput* snapshot : undoStack)
        delete snapshot;
    undoStack.clear();
    ui.actionUndo->setEnabled(false);
}
