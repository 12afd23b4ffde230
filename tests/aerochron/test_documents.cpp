// Sequence documents on the main window with the real Environment: the text file's camera, the clipboard
// text, titles, the recent-file list, saving as binary, the question before closing, the file opened at
// start-up, the recovery copy, and saves and loads that fail without costing the sequence in memory or
// the file on disk.
#include "documentfixture.h"
#include "editortestmain.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/startup.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

using namespace aerochron::test;
using orvel::math::Quaternion;
using orvel::math::Vector3;

namespace
{
// The camera belongs to the global mouse handler, not to a MainWindow, so its position outlives a
// window and carries over from one test to the next unless it is set again. The pointer is
// dereferenced unchecked: the handler must have a camera by the time a test calls this.
orvel::crossplatform::Camera& TheCamera()
{
    return *aerochron::mouseHandler.GetCamera();
}

// Position is in metres: a "PosKm" of 1 in a text file arrives here as 1000. Tests call this
// before a load as well, so that a value that comes back right must have come from the file.
void SetCamera(const Vector3& position, const Quaternion& orientation, float fieldOfView)
{
    TheCamera().SetPosition(position);
    TheCamera().SetOrientation(orientation);
    TheCamera().SetHorizontalFieldOfViewDegrees(fieldOfView);
}

// The tolerance is absolute and inclusive. A NaN on either side makes the comparison false, so a
// camera spoilt by a bad load cannot pass as near.
bool Near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// The state a failed operation must leave alone.
struct DocumentState
{
    // The sequence as text, without the camera, which is why the camera position is kept as a
    // field of its own.
    std::string sequence;
    QString title;
    QStringList recent;
    // Only the number of undo snapshots is compared, not what they hold. That is enough to notice
    // a save, which empties the list.
    size_t snapshots = 0;
    // Orientation and field of view are not part of the comparison, so a test that cares about
    // those has to check them itself.
    Vector3 cameraPosition;

    // Reads the global environment and camera besides the window, so the result describes the
    // moment of the call. The braces fill the fields in the order they are declared: a new field
    // needs its value at the same place here and a term in operator==.
    static DocumentState Of(const MainWindow& window)
    {
        return {SequenceText(*aerochron::environment), window.windowTitle(), RecentFiles(window),
                window.getUndoSnapshots().size(), TheCamera().GetPosition()};
    }
    bool operator==(const DocumentState& o) const
    {
        return sequence == o.sequence && title == o.title && recent == o.recent && snapshots == o.snapshots &&
               cameraPosition == o.cameraPosition;
    }
};

// A text file written by hand: an optional camera element, then the sequence.
QByteArray HandWrittenText(const std::function<void(orvel::crossplatform::TextOutput&)>& camera)
{
    // Collects the text in memory; the caller writes it out under the name it wants.
    orvel::crossplatform::TextFileOutput output(nullptr);
    // An empty function adds no element at all, which is how the "no camera" row gets its file.
    // The element is created before the sequence is saved so that it comes first, as in the files
    // the editor writes.
    if (camera)
        camera(*output.CreateSubElement("camera"));
    // Saves whatever the global environment holds at this moment, so a test must have its sequence
    // in place before it calls this.
    aerochron::environment->SaveToText(output);
    const std::string text = output.getText();
    // The array copies the characters, so it stays valid after the local string is gone.
    return QByteArray(text.data(), int(text.size()));
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row, with init() before each run. The environment,
// camera, clipboard and settings are shared by the whole process, so every test builds the state
// it needs instead of relying on an earlier one.
class DocumentsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Valid only after init() has made the folder. The same name gives a different path in the
    // next test, because each run gets a new folder.
    QString Path(const QString& name) const { return folder->filePath(name); }

  private slots:
    void init()
    {
        // The editor's globals are put back first, since the windows the tests create work on
        // them.
        ResetEditorState();
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder with
        // the files of the last run. Tests can therefore reuse names such as "a.sq" and check the
        // complete list of files.
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        // Settings outlive the window that wrote them. Without this the recent-file list and the
        // current file of one test would turn up in the next.
        ClearSettings("Aerochron_4.1");
        SetCamera(Vector3(0.0f, 0.0f, 800.0f), Quaternion(), 90.0f);
    }

    void theTextFileCarriesTheCamera()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        // A turn about a slanted axis gives four different non-zero components, so swapped or
        // dropped ones would show after the load.
        const Quaternion orientation = Quaternion(Vector3(0.3f, -0.5f, 0.8f), 1.1f);
        SetCamera(Vector3(1234.5f, -20.0f, 800.0f), orientation, 55.0f);
        QVERIFY(window.saveSequenceText(Path("a.sq")));

        // The file starts with the camera, then holds the sequence.
        const QByteArray saved = FileBytes(Path("a.sq"));
        // simplified() turns each run of white space into one space, so an indented file begins
        // with a brace, a space and "camera", and a compact one has no space. Both layouts are
        // accepted; what matters is that the camera is the first element.
        QVERIFY2(saved.simplified().startsWith("{ \"camera\"") || saved.simplified().startsWith("{\"camera\""),
                 saved.left(40).constData());

        // Camera and sequence are both moved away from what was saved, so the checks below can
        // pass only if the load brings them back.
        SetCamera(Vector3(1.0f, 2.0f, 3.0f), Quaternion(), 30.0f);
        aerochron::environment->New();
        window.loadSequenceText(Path("a.sq"));
        const Vector3 p = TheCamera().GetPosition();
        // Positions are stored in kilometres as decimal text, so they come back rounded.
        // Neighbouring floats near 1234.5 lie about 0.0001 apart, and 0.001 leaves room for a few
        // such steps; the smaller -20 allows a tighter limit.
        QVERIFY2(Near(p.x, 1234.5f, 1e-3f) && Near(p.y, -20.0f, 1e-4f) && Near(p.z, 800.0f, 1e-3f),
                 qPrintable(QString("%1 %2 %3").arg(p.x).arg(p.y).arg(p.z)));
        const Quaternion q = TheCamera().GetOrientation();
        // Compared component by component. A quaternion with all signs turned is the same rotation
        // but would fail here, so the stored components themselves have to survive.
        QVERIFY(Near(q.x, orientation.x, 1e-6f) && Near(q.y, orientation.y, 1e-6f) &&
                Near(q.z, orientation.z, 1e-6f) && Near(q.s, orientation.s, 1e-6f));
        QCOMPARE(TheCamera().GetHorizontalFieldOfViewDegrees(), 55.0f);
        QCOMPARE(aerochron::environment->cloudKeyframer->GetNumKeyframes(), 1);

        // Files of other makers: no camera keeps it, no field of view gives 90, values that are not
        // finite keep the camera (the sequence still loads).
        struct Row
        {
            // Shown by QVERIFY2 when a row fails, as the loop runs all rows inside one test
            // function.
            const char* name;
            std::function<void(orvel::crossplatform::TextOutput&)> camera;
            // What the camera must be after the load. The rows that expect 'before' and 30 degrees
            // are those where the file must leave the camera alone.
            Vector3 position;
            float fieldOfView;
        };
        const Vector3 before(10.0f, 20.0f, 30.0f);
        const float nan = std::nanf("");
        // "No field of view" scales 1, 2 and 0.5 km to 1000, 2000 and 500, and expects 90 degrees,
        // not the 30 set before the load. In "infinite after scaling", 3.0e36 is a finite float,
        // but times 1000 it is 3.0e39, beyond the float maximum of about 3.4e38. A check made on
        // the stored number alone would let it through, so the scaled value is the one that has to
        // be finite.
        const Row rows[] = {
            {"no camera", nullptr, before, 30.0f},
            {"no field of view",
             [](orvel::crossplatform::TextOutput& c) { c.SetVec3("PosKm", Vector3(1.0f, 2.0f, 0.5f)); },
             Vector3(1000.0f, 2000.0f, 500.0f), 90.0f},
            {"not finite",
             [nan](orvel::crossplatform::TextOutput& c) {
                 // One bad component rejects the whole element: the field of view of 20 is fine by
                 // itself, yet the row expects the old 30, so no half of a camera is applied.
                 c.SetVec3("PosKm", Vector3(nan, 2.0f, 0.5f));
                 c.SetFloat("FieldOfViewDegrees", 20.0f);
             },
             before, 30.0f},
            {"infinite after scaling",
             [](orvel::crossplatform::TextOutput& c) { c.SetVec3("PosKm", Vector3(3.0e36f, 2.0f, 0.5f)); }, before,
             30.0f},
        };
        for (const Row& row : rows)
        {
            // Set again for each row, because a row with a usable camera moves it.
            SetCamera(before, Quaternion(), 30.0f);
            QVERIFY(WriteFile(Path("other.sq"), HandWrittenText(row.camera)));
            window.loadSequenceText(Path("other.sq"));
            // A failed load leaves the title as it was, so the new name shows that the sequence
            // loaded even where its camera was refused.
            QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:other.sq"));
            // Compared exactly: 1, 2 and 0.5 are exact in binary and so are their products with
            // 1000, and a kept camera must not change by a single bit.
            QVERIFY2(TheCamera().GetPosition() == row.position, row.name);
            QVERIFY2(TheCamera().GetHorizontalFieldOfViewDegrees() == row.fieldOfView, row.name);
        }
    }

    void copySequenceIsTheTextAfterTheCamera()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        FillSequence(window);
        // A known text first, so the comparison cannot pass on something left on the clipboard
        // earlier.
        QApplication::clipboard()->setText("before");
        window.on_copySequence_triggered();
        const QString clipboard = QApplication::clipboard()->text();
        QCOMPARE(clipboard.toStdString(), SequenceText(*aerochron::environment));

        QVERIFY(window.saveSequenceText(Path("a.sq")));
        // Parsing both texts makes the comparison independent of indentation and key order, which
        // may differ because the sequence is nested beside a camera in the file.
        QJsonObject saved = QJsonDocument::fromJson(FileBytes(Path("a.sq"))).object();
        QVERIFY(saved.contains("camera"));
        saved.remove("camera");
        // Text that does not parse gives an empty object. Had the file held nothing but the
        // camera, a broken clipboard text would equal it, so something must remain after the
        // camera is removed.
        QVERIFY(saved.size() > 0);
        QCOMPARE(QJsonDocument::fromJson(clipboard.toUtf8()).object(), saved);
        QVERIFY(!QFileInfo::exists(Path("clipboard.sq")));
    }

    void titlesShowTheBranchReleaseAndFileName()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        window.setCurrentFile(QString());
        // The title is the branch followed at once by the release and a colon: branch "4.1" and
        // release "4.1:" give "4.14.1:". The titles expected in the other tests are built the same
        // way.
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:Untitled Sequence"));
        window.setCurrentFile(Path("a.sq"));
        // Only the file name is shown; the folder is dropped.
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:a.sq"));
        // Branch names are inserted whole.
        window.setBranch("%1");
        window.setCurrentFile(QString());
        // Chained QString::arg calls would find the "%1" of the branch again and put the next
        // value there. Here the branch text has to survive, which gives "%1" followed by "4.1:".
        QCOMPARE(window.windowTitle(), QString("Aerochron %14.1:Untitled Sequence"));
    }

    void recentFilesKeepEightMostRecentFirst()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        QStringList names;
        // Nine files, one more than the list keeps, so the oldest has to drop out.
        for (int i = 0; i < 9; ++i)
        {
            names << Path(QString("s%1.sq").arg(i));
            QVERIFY(window.saveSequenceText(names.last()));
        }
        // Opening them in order fixes which is newest, whatever the saves above did to the list.
        for (const QString& name : names)
            window.loadSequenceText(name);
        QStringList expected;
        // Newest first: s8 down to s1. s0 was opened first and is the one pushed out.
        for (int i = 8; i >= 1; --i)
            expected << names[i];
        QCOMPARE(RecentFiles(window), expected);
        // The full path of the current file is stored as well; it is what a later start falls back
        // on when no argument names a file.
        QCOMPARE(RecentSettings(window).value("currentFile").toString(), names[8]);

        // Reopening moves the entry to the front, once.
        window.loadSequenceText(names[3]);
        // The list becomes s3, s8, s7, s6, s5, s4, s2, s1: still eight entries, since a file
        // already listed is moved and pushes nothing out.
        expected.removeAll(names[3]);
        expected.prepend(names[3]);
        QCOMPARE(RecentFiles(window), expected);

        // The menu shows file names and opens full paths.
        QAction* const* actions = window.getRecentFileActions();
        // The list is full, so every action must be visible and in list order. The text is for
        // reading, while the data holds the path to open, which keeps files of the same name in
        // different folders apart.
        for (int i = 0; i < MainWindow::kRecentFileCount; ++i)
        {
            QVERIFY(actions[i]->isVisible());
            QCOMPARE(actions[i]->text(), QFileInfo(expected[i]).fileName());
            QCOMPARE(actions[i]->data().toString(), expected[i]);
        }
        // Entry 5 is s4.sq at this point. Triggering it opens the file, which moves it to the
        // front, so 'expected' no longer describes the list from here on.
        actions[5]->trigger();
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:") + QFileInfo(expected[5]).fileName());
        QCOMPARE(RecentFiles(window).front(), expected[5]);

        // A failed open leaves the list alone.
        const QStringList kept = RecentFiles(window);
        // The failed load shows a message box, and its answer has to be scripted before the call
        // that raises it.
        prompts.AnswerButton(QMessageBox::Ok);
        window.loadSequenceText(Path("missing.sq"));
        QCOMPARE(RecentFiles(window), kept);

        // Fewer entries hide the rest of the actions.
        ClearSettings(window.settingsApplicationName());
        // The list is rebuilt from the emptied settings, so it holds this one name, and the
        // actions filled earlier have to be hidden again.
        window.setCurrentFile(names[0]);
        QVERIFY(actions[0]->isVisible());
        QVERIFY(!actions[1]->isVisible());
    }

    void savingAsBinaryWritesTheSequenceOnly()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        window.setCurrentFile(Path("a.sq"));
        // Gives the save a snapshot to clear, without which the empty-list check below would prove
        // nothing.
        window.storeForUndo();
        const QString title = window.windowTitle();
        const QStringList recent = RecentFiles(window);

        // Answers are queued before the action, because the dialog runs inside it and leaves no
        // chance to reply from here.
        prompts.AnswerFileName(Path("b.seq"));
        window.on_actionSaveAsBinary_triggered();
        QCOMPARE(prompts.Prompted().size(), size_t(1));
        QCOMPARE(prompts.Prompted()[0].caption, QString("Save sequence"));
        QCOMPARE(prompts.Prompted()[0].text, QString("Sequence Files (*.seq)"));
        // Equal byte for byte to the sequence serialised in memory, so neither a camera nor
        // anything else is added to a binary file.
        QCOMPARE(FileBytes(Path("b.seq")), SequenceBytes(*aerochron::environment));
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(RecentFiles(window), recent);
        // A binary save counts as keeping the work: the snapshots go and undo is disabled,
        // although title and recent files stay with the text document.
        QVERIFY(window.getUndoSnapshots().empty());
        QVERIFY(!window.form().actionUndo->isEnabled());

        // And it opens again: the sequence comes back, the title stays.
        const std::string text = SequenceText(*aerochron::environment);
        // Empties the environment directly and not through the window, so the title is left
        // untouched and the check after the load says something about the load alone.
        aerochron::environment->New();
        window.loadSequenceBinary(Path("b.seq"));
        QCOMPARE(SequenceText(*aerochron::environment), text);
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void cancellingADialogChangesNothing()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        window.setCurrentFile(QString());
        window.storeForUndo();
        const DocumentState before = DocumentState::Of(window);
        // No file name is scripted for any of these, so each dialog comes back as cancelled. Save
        // asks for a name too, because the sequence is untitled.
        window.on_actionSave_triggered();
        window.on_actionSaveAsText_triggered();
        window.on_actionSaveAsBinary_triggered();
        window.on_actionLoadAsText_triggered();
        window.on_actionLoadBinary_triggered();
        // One dialog for each of the five actions, and no message or question after a cancel.
        QCOMPARE(prompts.Prompted().size(), size_t(5));
        QVERIFY(DocumentState::Of(window) == before);
        QCOMPARE(QDir(folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void maybeSaveAsksOnlyWhenWorkCouldBeLost_data()
    {
        // In the rows below, 1 is the unattended run and 0 a run with a user present.
        QTest::addColumn<int>("runMode");
        QTest::addColumn<bool>("titled");    // the current file is "a.sq", which exists
        QTest::addColumn<bool>("edited");    // an undo snapshot exists
        QTest::addColumn<int>("answer");     // the question's answer (NoButton: none scripted)
        QTest::addColumn<QString>("saveAs"); // the name dialog's answer ("-": none scripted)
        QTest::addColumn<bool>("readOnly");  // "a.sq" is read-only
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("written"); // the file that a save wrote, if any

        const int none = QMessageBox::NoButton;
        // The unattended run asks nothing and writes nothing: the user's file stays as it is on disk.
        QTest::newRow("unattended") << 1 << true << true << none << "-" << false << true << QStringList() << "";
        QTest::newRow("unattended, untitled") << 1 << false << true << none << "-" << false << true << QStringList()
                                              << "";
        // Named and without snapshots: nothing has changed since the file became current, so there
        // is nothing to ask.
        QTest::newRow("unedited file") << 0 << true << false << none << "-" << false << true << QStringList() << "";
        // An untitled sequence may exist nowhere but in memory, so the question comes even without
        // an edit.
        QTest::newRow("untitled and unedited")
            << 0 << false << false << int(QMessageBox::Discard) << "-" << false << true << QStringList{"question"} << "";
        QTest::newRow("cancel") << 0 << true << true << int(QMessageBox::Cancel) << "-" << false << false
                                << QStringList{"question"} << "";
        QTest::newRow("discard") << 0 << true << true << int(QMessageBox::Discard) << "-" << false << true
                                 << QStringList{"question"} << "";
        QTest::newRow("save titled") << 0 << true << true << int(QMessageBox::Save) << "-" << false << true
                                     << QStringList{"question"} << "a.sq";
        QTest::newRow("save untitled") << 0 << false << true << int(QMessageBox::Save) << "new.sq" << false << true
                                       << QStringList{"question", "save"} << "new.sq";
        // An empty saveAs scripts a cancelled name dialog, unlike "-", which scripts none. Backing
        // out of the name must give false, as Cancel does, or the caller would go on and drop the
        // sequence.
        QTest::newRow("save untitled, name cancelled")
            << 0 << false << true << int(QMessageBox::Save) << "" << false << false << QStringList{"question", "save"}
            << "";
        // The user chose Save but nothing could be written, so the result is false and the caller
        // must not go on to close.
        QTest::newRow("save fails") << 0 << true << true << int(QMessageBox::Save) << "-" << true << false
                                    << QStringList{"question", "warning"} << "";
    }

    void maybeSaveAsksOnlyWhenWorkCouldBeLost()
    {
        QFETCH(int, runMode);
        QFETCH(bool, titled);
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(bool, readOnly);
        QFETCH(bool, result);
        QFETCH(QStringList, prompts);
        QFETCH(QString, written);

        MainWindow window;
        window.setBranch("4.1");
        window.setRunMode(runMode, 1.0f);
        FillSequence(window);
        const QByteArray old = "old content";
        // The file exists in every row, the untitled ones too, so a save that went to the wrong
        // place would show up as changed contents.
        QVERIFY(WriteFile(Path("a.sq"), old));
        if (readOnly)
            QVERIFY(QFile::setPermissions(Path("a.sq"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        window.setCurrentFile(titled ? Path("a.sq") : QString());
        if (edited)
            window.storeForUndo();

        // The answers are queued in the order the prompts come: the question, the name, then the
        // message.
        ScriptedPrompts scripted;
        if (answer != QMessageBox::NoButton)
            scripted.AnswerButton(QMessageBox::StandardButton(answer));
        if (saveAs != "-")
            scripted.AnswerFileName(saveAs.isEmpty() ? QString() : Path(saveAs));
        // Queued for every row but used only where the save fails. An unexpected box that took it
        // would still be caught, because the kinds of all prompts are compared below.
        scripted.AnswerButton(QMessageBox::Ok); // the failure message, when there is one
        LogCapture log;
        // True means the caller may go on and replace or close the sequence; false means it must
        // stop.
        QCOMPARE(window.maybeSave(), result);

        QStringList asked;
        for (const auto& prompt : scripted.Prompted())
            asked << prompt.kind;
        QCOMPARE(asked, prompts);
        if (prompts.contains("question"))
        {
            QCOMPARE(scripted.Prompted()[0].caption, QString("Aerochron"));
            QCOMPARE(scripted.Prompted()[0].text,
                     QString("The sequence has been modified.\nDo you want to save your changes?"));
        }
        if (prompts.contains("save"))
            QCOMPARE(scripted.Prompted()[1].caption, QString("Save Sequence"));

        // What was written, and nothing else.
        const QStringList files = QDir(folder->path()).entryList(QDir::Files);
        // With nothing written, the old bytes must be intact and no second file may have appeared.
        if (written.isEmpty())
        {
            QCOMPARE(FileBytes(Path("a.sq")), old);
            QCOMPARE(files, QStringList{"a.sq"});
        }
        else
        {
            // The placeholder content holds no camera, so finding one shows that a real text save
            // took place. The file saved to must also be the current one and first in the recent
            // list.
            QVERIFY(FileBytes(Path(written)).contains("\"camera\""));
            QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:") + written);
            QCOMPARE(RecentFiles(window).front(), Path(written));
        }
        if (readOnly)
        {
            QCOMPARE(Warnings(), 1);
            QVERIFY(scripted.Prompted().back().text.contains(Path("a.sq")));
        }
        QFile::setPermissions(Path("a.sq"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void failedSavesKeepTheFileAndTheSequence_data()
    {
        QTest::addColumn<QString>("action"); // "save", "save as text", "save as binary"
        QTest::addColumn<QString>("target"); // "missing folder", "read-only", "folder"
        // Three actions times three targets give nine rows, each of which must fail in the same
        // visible way.
        for (const char* action : {"save", "save as text", "save as binary"})
            for (const char* target : {"missing folder", "read-only", "folder"})
                QTest::newRow(qPrintable(QString("%1 into a %2").arg(action, target))) << action << target;
    }

    void failedSavesKeepTheFileAndTheSequence()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        window.setCurrentFile(QString());
        // A successful save empties the snapshots. With one present, a failed save that wrongly
        // cleared them changes the count in DocumentState.
        window.storeForUndo();

        // Three ways for a write to fail: the parent folder does not exist, a folder already has
        // the file's name, or the file may only be read.
        QString path;
        const QByteArray old = "the user's file";
        if (target == "missing folder")
            path = Path("missing/a.sq");
        else if (target == "folder")
        {
            path = Path("a.sq");
            QVERIFY(QDir().mkdir(path));
        }
        else
        {
            path = Path("a.sq");
            QVERIFY(WriteFile(path, old));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        const DocumentState before = DocumentState::Of(window);

        // Save on an untitled sequence asks for a name just like the two Save As actions, so one
        // script serves all three: first the name, then the failure message.
        prompts.AnswerFileName(path);
        prompts.AnswerButton(QMessageBox::Ok);
        LogCapture log;
        if (action == "save")
            window.on_actionSave_triggered();
        else if (action == "save as text")
            window.on_actionSaveAsText_triggered();
        else
            window.on_actionSaveAsBinary_triggered();

        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Prompted().size(), size_t(2));
        QCOMPARE(prompts.Prompted()[1].kind, QString("warning"));
        // The message has to name the path that failed, so the user knows which file was not
        // written.
        QVERIFY2(prompts.Prompted()[1].text.contains(path), qPrintable(prompts.Prompted()[1].text));
        QCOMPARE(Warnings(), 1);
        QVERIFY(DocumentState::Of(window) == before);
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:Untitled Sequence"));
        // A missing parent folder is reported, not created.
        if (target == "missing folder")
            QVERIFY(!QFileInfo::exists(Path("missing")));
        else if (target == "folder")
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(FileBytes(path), old);
        // Nothing else was left beside it (no temporary).
        QCOMPARE(QDir(folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
                 target == "missing folder" ? 0 : 1);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A save over what the user has keeps it as it was apart from the contents: the other names of a hard
    // link, a symbolic link, private permissions. A read-only file is never replaced: the save is refused
    // with the reason shown, and the sequence keeps its snapshots, so nothing is lost either way.
    void savesKeepWhatTheUserHas_data()
    {
        QTest::addColumn<QString>("action"); // "save", "save as binary"
        QTest::addColumn<QString>("file");   // "hard link", "symbolic link", "private", "read-only"
        // Two actions times four kinds of file give eight rows.
        for (const char* action : {"save", "save as binary"})
            for (const char* file : {"hard link", "symbolic link", "private", "read-only"})
                QTest::newRow(qPrintable(QString("%1 over a %2 file").arg(action, file))) << action << file;
    }

    void savesKeepWhatTheUserHas()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        window.setCurrentFile(QString());
        window.storeForUndo();

        const bool binary = action == "save as binary";
        const QString real = Path(binary ? "weather.seq" : "weather.sq");
        // Differs from 'real' only for the symbolic link, where the user picks the link and the
        // contents must arrive in its target.
        QString named = real; // the name the user saves to
        const QByteArray old = "the user's file";
        QVERIFY(WriteFile(real, old));
        const QString other = Path("other name");
        // Both names now stand for one file on disk, with equal rights: neither is the original.
        if (file == "hard link")
            QVERIFY(::link(QFile::encodeName(real).constData(), QFile::encodeName(other).constData()) == 0);
        else if (file == "symbolic link")
        {
            named = Path(binary ? "link.seq" : "link.sq");
            QVERIFY(QFile::link(real, named));
        }
        // Explicit modes, because what a new file gets depends on the umask. With the common umask
        // 022 it would be 0644, which matches none of the three, so a file created anew in place
        // of the old one would give itself away.
        const mode_t mode = file == "read-only" ? 0440 : file == "private" ? 0600 : 0640;
        QVERIFY(::chmod(QFile::encodeName(real).constData(), mode) == 0);
        // Hidden entries are included so that a temporary whose name starts with a dot would be
        // noticed too.
        const QStringList entries = QDir(folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        const DocumentState before = DocumentState::Of(window);

        prompts.AnswerFileName(named);
        prompts.AnswerButton(QMessageBox::Ok); // the refusal
        LogCapture log;
        if (binary)
            window.on_actionSaveAsBinary_triggered();
        else
            window.on_actionSave_triggered();

        QCOMPARE(prompts.Unexpected(), 0);
        if (file == "read-only")
        {
            QCOMPARE(prompts.Prompted().size(), size_t(2));
            QCOMPARE(prompts.Prompted()[1].kind, QString("warning"));
            // The message must use the name the user chose and give the reason, not just say that
            // the save failed.
            QVERIFY2(prompts.Prompted()[1].text.contains(named) && prompts.Prompted()[1].text.contains("read-only"),
                     qPrintable(prompts.Prompted()[1].text));
            QCOMPARE(FileBytes(real), old);
            QVERIFY(DocumentState::Of(window) == before);
        }
        else
        {
            QCOMPARE(prompts.Prompted().size(), size_t(1));
            const QByteArray saved = FileBytes(real);
            QVERIFY(saved != old);
            if (binary)
                QCOMPARE(saved, SequenceBytes(*aerochron::environment));
            else
                QVERIFY(saved.contains("\"camera\""));
            QVERIFY(window.getUndoSnapshots().empty());
        }
        struct stat realStat, otherStat;
        // lstat looks at the name itself and does not follow links, so the mode and inode are
        // those of this very directory entry.
        QVERIFY(::lstat(QFile::encodeName(real).constData(), &realStat) == 0);
        // The mask removes the file type bits and keeps the permissions along with the set-id and
        // sticky bits.
        QCOMPARE(realStat.st_mode & 07777, mode);
        if (file == "hard link")
        {
            // Writing a temporary and renaming it over the file would give this name a new inode
            // and leave the other with the old contents. Equal bytes and an equal inode show that
            // the save went into the existing file.
            QCOMPARE(FileBytes(other), FileBytes(real));
            QVERIFY(::lstat(QFile::encodeName(other).constData(), &otherStat) == 0);
            QCOMPARE(otherStat.st_ino, realStat.st_ino);
        }
        // A rename over the link would have turned it into a plain file. It still points at the
        // target, whose new contents were checked above.
        if (file == "symbolic link")
            QCOMPARE(QFileInfo(named).symLinkTarget(), real);
        // Nothing else was left beside it (no temporary, no kept copy).
        QCOMPARE(QDir(folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), entries);
        QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void failedLoadsChangeNothing_data()
    {
        QTest::addColumn<QString>("kind"); // "text" or "binary"
        QTest::addColumn<QString>("file"); // "missing", "truncated", "malformed"
        for (const char* kind : {"text", "binary"})
            for (const char* file : {"missing", "truncated", "malformed"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(file, kind))) << kind << file;
    }

    void failedLoadsChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");

        // A good file of each kind, cut or spoilt.
        FillSequence(window, 3);
        // The sequence filled above differs in size from the single-keyframe one opened later, so
        // any part of the bad file that got through would change the text.
        const bool text = kind == "text";
        const QString path = Path(text ? "bad.sq" : "bad.seq");
        if (text)
            QVERIFY(window.saveSequenceText(path));
        else
            QVERIFY(WriteFile(path, SequenceBytes(*aerochron::environment)));
        // The malformed text is valid JSON with a good camera in front and a number where the
        // keyframer belongs. Were the camera applied before the rest was checked, it would land at
        // 1000, 2000, 3000 instead of staying at 5, 6, 700.
        if (file == "missing")
            QFile::remove(path);
        else if (file == "truncated")
            QVERIFY(WriteFile(path, FileBytes(path).left(FileBytes(path).size() / 2)));
        else if (text)
            QVERIFY(WriteFile(path, "{\"camera\": {\"PosKm\": [1, 2, 3]}, \"skyKeyframer\": 5}"));
        else
        {
            QByteArray bytes = FileBytes(path);
            // Flipping bits with a non-zero mask is certain to change the first byte, whatever it
            // was.
            bytes[0] = char(bytes[0] ^ 0x5a);
            QVERIFY(WriteFile(path, bytes));
        }
        const QByteArray onDisk = FileBytes(path);

        // The open document: a file, an edit, a camera.
        aerochron::environment->New();
        FillSequence(window, 1);
        QVERIFY(window.saveSequenceText(Path("open.sq")));
        // Loading makes the file current in the ordinary way, with its title and its place in the
        // recent list, so the failed load has something to disturb.
        window.loadSequenceText(Path("open.sq"));
        window.storeForUndo();
        // Set after the load, which brings its own camera, so the position belongs to the user's
        // session and matches neither file.
        SetCamera(Vector3(5.0f, 6.0f, 700.0f), Quaternion(), 60.0f);
        const DocumentState before = DocumentState::Of(window);

        prompts.AnswerButton(QMessageBox::Ok);
        // Started only now, so that the counts below cover the failing load and not the
        // preparation.
        LogCapture log;
        if (text)
            window.loadSequenceText(path);
        else
            window.loadSequenceBinary(path);

        QCOMPARE(prompts.Prompted().size(), size_t(1));
        QCOMPARE(prompts.Prompted()[0].kind, QString("warning"));
        QVERIFY2(prompts.Prompted()[0].text.contains(path), qPrintable(prompts.Prompted()[0].text));
        // The reader that failed says why on the log; the editor adds a warning only where no reader
        // spoke (a binary file that cannot be opened).
        QVERIFY2(Warnings() >= 1, LogCapture::Text().c_str());
        QVERIFY2(EditorWarnings() == (!text && file == "missing" ? 1 : 0), LogCapture::Text().c_str());
        // Only a truncated binary file may log more than one warning; every other case must give
        // exactly one.
        if (file != "truncated" || text)
            QVERIFY2(Warnings() == 1, LogCapture::Text().c_str());
        QVERIFY(DocumentState::Of(window) == before);
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:open.sq"));
        QCOMPARE(FileBytes(path), onDisk);
        // The edit made before the failed load can still be undone.
        QVERIFY(window.form().actionUndo->isEnabled());
    }

    void loadsRefuseTheOtherKindsName()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        // Both files hold valid contents for the loader that gets them, so a refusal can rest only
        // on the other kind's extension inside the name.
        QVERIFY(window.saveSequenceText(Path("weather.seq.sq")));
        QVERIFY(WriteFile(Path("weather.sq.seq"), SequenceBytes(*aerochron::environment)));
        // Emptied so that a load that went ahead would change the sequence and be seen.
        aerochron::environment->New();
        const DocumentState before = DocumentState::Of(window);
        window.loadSequenceText(Path("weather.seq.sq"));
        window.loadSequenceBinary(Path("weather.sq.seq"));
        QVERIFY(DocumentState::Of(window) == before);
        // The refusal is silent: no message box, unlike a file that cannot be read.
        QCOMPARE(prompts.Prompted().size(), size_t(0));
    }

    void theLastEditedFileFollowsTheArguments_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("chosen");
        // The first argument is the program's own path; with no other argument the stored name is
        // used.
        QTest::newRow("stored only") << "s.sq" << QStringList{"/usr/bin/Aerochron"} << "s.sq";
        QTest::newRow("x.seq wins") << "s.sq" << QStringList{"prog", "x.seq"} << "x.seq";
        // An extension with nothing before it names no file, so the stored name stays.
        QTest::newRow(".seq alone") << "s.sq" << QStringList{"prog", ".seq"} << "s.sq";
        QTest::newRow(".sq alone") << "s.sq" << QStringList{"prog", ".sq"} << "s.sq";
        // Arguments that are not sequence files are passed over, so the trailing "DEBUG" does not
        // hide "c.sq" before it.
        QTest::newRow("last wins") << "s.sq" << QStringList{"prog", "a.sq", "b.seq", "c.sq", "DEBUG"} << "c.sq";
        // The extension has to end the argument; merely containing it is not enough.
        QTest::newRow("not at the end") << "s.sq" << QStringList{"prog", "x.seqz", "y.sq.bak"} << "s.sq";
        // Chosen here by its ending, though the text loader later refuses the name. The two
        // decisions are separate.
        QTest::newRow("a.seq.sq") << "" << QStringList{"prog", "a.seq.sq"} << "a.seq.sq";
        QTest::newRow("folder named .seq") << "" << QStringList{"prog", "d/x.seq_old/a.sq"} << "d/x.seq_old/a.sq";
    }

    void theLastEditedFileFollowsTheArguments()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, arguments);
        QFETCH(QString, chosen);
        QCOMPARE(MainWindow::lastEditedFileName(stored, arguments), chosen);
    }

    void theLastEditedFileOpens()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        const std::string text = SequenceText(*aerochron::environment);
        QVERIFY(QDir().mkpath(Path("x.seq_old")));
        QVERIFY(window.saveSequenceText(Path("x.seq_old/a.sq")));
        QVERIFY(window.saveSequenceText(Path("a.seq.sq")));
        QVERIFY(WriteFile(Path("b.seq"), SequenceBytes(*aerochron::environment)));

        // Refused by the text loader.
        aerochron::environment->New();
        // The name is picked from the arguments but the loader turns it down, so the environment
        // stays empty.
        window.openLastEditedFile({"prog", Path("a.seq.sq")});
        QVERIFY(SequenceText(*aerochron::environment) != text);
        // A text file inside a folder whose name holds ".seq".
        window.openLastEditedFile({"prog", Path("x.seq_old/a.sq")});
        // Only the file's own name counts for the refusal: ".seq" in a folder name does no harm.
        QCOMPARE(SequenceText(*aerochron::environment), text);
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:a.sq"));
        // The stored name when no argument names a file.
        aerochron::environment->New();
        // The load just before made x.seq_old/a.sq the current file and stored its path, which is
        // now the fallback.
        window.openLastEditedFile({"prog"});
        QCOMPARE(SequenceText(*aerochron::environment), text);
        // A binary argument opens without becoming current.
        aerochron::environment->New();
        // Untitled first, so the title check shows that a binary file opened from the arguments
        // does not become the current one.
        window.setCurrentFile(QString());
        window.openLastEditedFile({"prog", Path("b.seq")});
        QCOMPARE(SequenceText(*aerochron::environment), text);
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:Untitled Sequence"));
        QCOMPARE(prompts.Prompted().size(), size_t(0));
    }

    // A name typed without an extension is saved with the chosen type's: the file is found by the open
    // dialogs' filters and opened again at the next start. Each save dialog, each its own type.
    void typedNamesGetTheTypesExtension()
    {
        // Declared outside both window blocks, so the final check for unexpected prompts covers
        // the first session and the next start.
        ScriptedPrompts prompts;
        std::string text;
        {
            MainWindow window;
            window.setBranch("4.1");
            FillSequence(window);
            text = SequenceText(*aerochron::environment);
            // The name has no extension, so the text type's ".sq" is added, and no file may appear
            // under the bare name.
            prompts.AnswerFileName(Path("mysky"));
            window.on_actionSave_triggered();
            QVERIFY(QFile::exists(Path("mysky.sq")));
            QVERIFY(!QFile::exists(Path("mysky")));
            QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:mysky.sq"));
            prompts.AnswerFileName(Path("copy"));
            window.on_actionSaveAsText_triggered();
            prompts.AnswerFileName(Path("binary"));
            window.on_actionSaveAsBinary_triggered();
            // Sorted by name to match the literal list. The same typed style gave ".sq" twice and
            // ".seq" for the binary dialog.
            QCOMPARE(QDir(folder->path()).entryList(QDir::Files, QDir::Name),
                     QStringList({"binary.seq", "copy.sq", "mysky.sq"}));
            // The dialog could not ask about replacing a file the extension names: the editor asks, and No
            // leaves the file as it was.
            auto contents = [&](const char* name) {
                QFile file(Path(name));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            const QByteArray before = contents("copy.sq");
            // Makes the sequence differ from copy.sq, so an overwrite despite the No would change
            // the file. It also leaves the environment different from 'text', which the second
            // window needs in order to show that it really loaded something.
            aerochron::environment->cloudKeyframer->InsertKeyframe(0.9f);
            prompts.AnswerFileName(Path("copy"));
            prompts.AnswerButton(QMessageBox::No);
            window.on_actionSaveAsText_triggered();
            QCOMPARE(contents("copy.sq"), before);
            QCOMPARE(prompts.Prompted().back().kind, QString("question"));
            QVERIFY(prompts.Prompted().back().text.contains("copy.sq already exists"));
            // The stored current file is what the next window opens, so it is set to the one saved
            // before the extra keyframe.
            window.setCurrentFile(Path("mysky.sq"));
        }
        // The next start opens it.
        {
            MainWindow next;
            next.setBranch("4.1");
            // The environment is global and survived the first window; this confirms that it does
            // not yet hold the saved sequence.
            QVERIFY(SequenceText(*aerochron::environment) != text);
            next.openLastEditedFile({"prog"});
            QCOMPARE(SequenceText(*aerochron::environment), text);
            QCOMPARE(next.windowTitle(), QString("Aerochron 4.14.1:mysky.sq"));
        }
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void theTypesExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("saved");
        QTest::newRow("none") << "/f/sky" << "Sequence Text Files (*.sq)" << "/f/sky.sq";
        // Any extension the user typed is respected, even one that is not the filter's.
        QTest::newRow("own extension kept") << "/f/sky.txt" << "Sequence Text Files (*.sq)" << "/f/sky.txt";
        QTest::newRow("same extension") << "/f/sky.seq" << "Sequence Files (*.seq)" << "/f/sky.seq";
        // The lone dot is completed, giving "sky.png" and not "sky..png".
        QTest::newRow("trailing dot") << "/f/sky." << "Image files (*.png)" << "/f/sky.png";
        // The dot in the folder name is not mistaken for an extension.
        QTest::newRow("dotted folder") << "/f.d/sky" << "Fbx files (*.fbx)" << "/f.d/sky.fbx";
        // The "*.*" filter names no extension to add, so the name stays as typed.
        QTest::newRow("all files") << "/f/stars" << "All files (*.*)" << "/f/stars";
        // An empty name stays empty, so a caller can still recognise a cancelled dialog and does
        // not save to a file called ".png".
        QTest::newRow("cancelled") << "" << "Image files (*.png)" << "";
    }
    void theTypesExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, saved);
        QCOMPARE(MainWindow::withTypeExtension(typed, filter), saved);
    }

    void theRecoveryCopyIsWrittenWhilePaused()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        FillSequence(window);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Must come before the removal below: the cache folder is deleted with all it contains,
        // and outside the temporary root that would be the user's real one.
        QVERIFY(cache.startsWith(TemporaryRoot()));
        // Starting without the folder also checks that the recovery save makes it.
        QDir(cache).removeRecursively();
        const QString recovery = cache + "/recovery.sq";

        window.form().actionPlay->setChecked(true);
        // While the sequence plays the call declines: it returns false and leaves no file.
        QVERIFY(!window.saveRecoveryFile());
        QVERIFY(!QFileInfo::exists(recovery));
        window.form().actionPlay->setChecked(false);
        QVERIFY(window.saveRecoveryFile());
        const QByteArray bytes = FileBytes(recovery);
        QVERIFY2(bytes.simplified().startsWith("{ \"camera\"") || bytes.simplified().startsWith("{\"camera\""),
                 bytes.left(40).constData());
        // No branch or current file was set in this test, so the window still has its initial
        // title. The recovery copy must not become the current document or enter the recent list.
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.1"));
        QVERIFY(RecentFiles(window).isEmpty());

        // A cache folder that cannot be made: the log, no box.
        QDir(cache).removeRecursively();
        // The parent is made and a plain file then takes the cache folder's name, so creating the
        // folder fails whatever the permissions are.
        QVERIFY(QDir().mkpath(QFileInfo(cache).path()));
        QVERIFY(WriteFile(cache, "a file in the way"));
        LogCapture log;
        QVERIFY(!window.saveRecoveryFile());
        QCOMPARE(Warnings(), 1);
        QCOMPARE(prompts.Prompted().size(), size_t(0));
        // The cache path does not lie in the folder that init() replaces, so the blocking file is
        // removed here for the tests that follow.
        QFile::remove(cache);
    }

    void newKeepsTheSnapshotsAndUntitles()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        // Only the name is set; the file itself is never written, which lets the last check expect
        // an empty folder.
        window.setCurrentFile(Path("a.sq"));
        window.storeForUndo();
        window.on_actionNew_triggered();
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:Untitled Sequence"));
        QCOMPARE(aerochron::environment->cloudKeyframer->GetNumKeyframes(), 0);
        // Unlike a save, New keeps the snapshot.
        QCOMPARE(window.getUndoSnapshots().size(), size_t(1));
        // The unattended run writes no sequence: nothing written, nothing asked.
        window.setRunMode(kRunModeCruiseControl, 1.0f);
        LogCapture log;
        QVERIFY(window.maybeSave());
        QCOMPARE(Warnings(), 0);
        QCOMPARE(prompts.Prompted().size(), size_t(0));
        QCOMPARE(QDir(folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

// Q_OBJECT is used inside a .cpp file, so the code moc generates for the class has to be included
// here, after the class is defined.
AEROCHRON_TEST_MAIN(DocumentsTest)
#include "test_documents.moc"
