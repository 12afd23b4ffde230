// Undo snapshots with the real Environment: the cap of thirty, what an undo restores and what it leaves,
// the time line after an undo, and saves and opens that drop the snapshots.
#include "documentfixture.h"
#include "editortestmain.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"

#include <functional>
#include <memory>
#include <vector>

using namespace aerochron::test;
using orvel::math::Quaternion;
using orvel::math::Vector3;

// Tests here drive a real MainWindow by its slots and compare the global environment, serialised
// to bytes or text, before and after. The environment, the mouse handler's camera and the settings
// outlive a single test, so init() must put them back before the next one starts.
class UndoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;

  private slots:
    // Qt Test runs this before each test function. Replacing the folder deletes the previous one
    // with its files, so no saved sequence leaks into the next test.
    void init()
    {
        ResetEditorState();
        folder = std::make_unique<QTemporaryDir>();
        ClearSettings("Aerochron_4.1");
    }

    // Thirty-five stores against a cap of thirty: stored[0] to stored[4] must fall out, leaving
    // stored[5] as the oldest state an undo can reach.
    void thirtySnapshotsAreKept()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        QVERIFY(!window.form().actionUndo->isEnabled() || window.getUndoSnapshots().empty());
        SettleSequence(window);
        std::vector<QByteArray> stored;
        for (int i = 0; i < 35; ++i)
        {
            // The times run from 0.01 to 0.69, so consecutive states differ by one keyframe and a
            // snapshot restored out of order shows up in the bytes.
            aerochron::environment->cloudKeyframer->InsertKeyframe(0.01f + 0.02f * float(i));
            // Taken just before the store, so stored[i] is exactly what snapshot i should hold.
            stored.push_back(SequenceBytes(*aerochron::environment));
            window.storeForUndo();
            QVERIFY(window.form().actionUndo->isEnabled());
        }
        QCOMPARE(window.getUndoSnapshots().size(), size_t(30));
        for (int i = 0; i < 30; ++i)
        {
            QVERIFY(window.form().actionUndo->isEnabled());
            // Nothing changed after the last store, so the first undo gives back stored[34], the
            // state already present; the thirtieth, with i = 29, gives stored[5].
            window.on_actionUndo_triggered();
            // The newest snapshot comes back first.
            QCOMPARE(SequenceBytes(*aerochron::environment), stored[34 - i]);
        }
        // The state after the thirtieth undo is the sixth store's.
        QCOMPARE(SequenceBytes(*aerochron::environment), stored[5]);
        QVERIFY(window.getUndoSnapshots().empty());
        QVERIFY(!window.form().actionUndo->isEnabled());
        // Calling the slot directly gets past the disabled action and shows that an undo with no
        // snapshots leaves the sequence alone.
        window.on_actionUndo_triggered();
        QCOMPARE(SequenceBytes(*aerochron::environment), stored[5]);
    }

    void anUndoRestoresTheSequenceOnly()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        FillSequence(window);
        aerochron::environment->skyKeyframer->SetLatitudeDegrees(37.5f);
        window.setCurrentFile(folder->filePath("a.sq"));
        const std::string stored = SequenceText(*aerochron::environment);
        window.storeForUndo();

        // Every kind of content changes; so do the camera and the current file.
        aerochron::environment->New();
        FillSequence(window, 4);
        aerochron::environment->cloudKeyframer->AddStorm(0.7f, 0.8f, vec2(1.0f, 1.0f), 2.0f);
        // Without this check the comparison after the undo could pass merely because the edits had
        // changed nothing.
        QVERIFY(SequenceText(*aerochron::environment) != stored);
        const Vector3 camera(100.0f, 200.0f, 300.0f);
        aerochron::mouseHandler.GetCamera()->SetPosition(camera);
        // The file name changes after the store, so the title check below can tell whether the
        // undo brought a.sq back; it must not.
        window.setCurrentFile(folder->filePath("b.sq"));

        window.on_actionUndo_triggered();
        QCOMPARE(SequenceText(*aerochron::environment), stored);
        QCOMPARE(aerochron::mouseHandler.GetCamera()->GetPosition(), camera);
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.14.1:b.sq"));

        // The time line shows the sky keyframer and each cloud keyframer once.
        SkyTimelineWidget* timeline = window.form().skyTimelineWidget;
        // Pointers are compared, so the time line must show the environment's present keyframers;
        // a null third layer proves that the undo added none twice.
        QCOMPARE(timeline->GetSkyKeyframer(), aerochron::environment->skyKeyframer);
        QCOMPARE(timeline->GetCloudKeyframer(0), aerochron::environment->cloudKeyframer);
        QCOMPARE(timeline->GetCloudKeyframer(1), aerochron::environment->cloud2DKeyframer);
        QVERIFY(timeline->GetCloudKeyframer(2) == nullptr);
    }

    void savesAndOpensDropTheSnapshots()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        FillSequence(window);
        const QString text = folder->filePath("a.sq");
        const QString binary = folder->filePath("a.seq");
        // Both files hold the same filled sequence, so opening either one later leaves the
        // sequence text unchanged.
        QVERIFY(window.saveSequenceText(text));
        QVERIFY(WriteFile(binary, SequenceBytes(*aerochron::environment)));

        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            {"save", [&] { window.on_actionSave_triggered(); }},
            {"save as binary",
             [&] {
                 // The answer is queued first because the file name is asked for while the slot
                 // runs.
                 prompts.AnswerFileName(folder->filePath("b.seq"));
                 window.on_actionSaveAsBinary_triggered();
             }},
            {"open text", [&] { window.loadSequenceText(text); }},
            {"open binary", [&] { window.loadSequenceBinary(binary); }},
        };
        // Gives the plain save a file to write to; the check for unexpected prompts would catch it
        // asking for a name.
        window.setCurrentFile(text);
        for (const auto& [name, operation] : operations)
        {
            window.storeForUndo();
            // The text must survive both the operation and the undo after it, which has no
            // snapshot left to restore.
            const std::string before = SequenceText(*aerochron::environment);
            operation();
            QVERIFY2(window.getUndoSnapshots().empty(), name);
            QVERIFY2(!window.form().actionUndo->isEnabled(), name);
            window.on_actionUndo_triggered();
            QVERIFY2(SequenceText(*aerochron::environment) == before, name);
        }
        QCOMPARE(prompts.Unexpected(), 0);

        // With no snapshot left and the file on disk, closing asks nothing; after an edit it asks.
        QVERIFY(window.maybeSave());
        QCOMPARE(prompts.Prompted().size(), size_t(1)); // the binary name only
        // A store alone, without any change to the sequence, is enough to make closing ask again;
        // Cancel then makes maybeSave() return false.
        window.storeForUndo();
        prompts.AnswerButton(QMessageBox::Cancel);
        QVERIFY(!window.maybeSave());
    }
};

AEROCHRON_TEST_MAIN(UndoTest)
#include "test_documents_undo.moc"
