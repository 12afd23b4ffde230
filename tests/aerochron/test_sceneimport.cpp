// Importing a 3D object without stopping the editor: while the file's first read runs in a child process the
// event loop goes on (a timer keeps firing), Cancel and the time limit both end a child that never finishes and
// leave the scene as it was, the recovery copy is there before the read starts, and an OBJ file whose material
// library is a FIFO loads at once, without its materials.
#include "editortestmain.h"
#include "logcapture.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/sceneimportwatch.h"
#include "platform/scene/provider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using aerochron::test::LogCapture;
using aerochron::test::ScriptedPrompts;

namespace
{
// A read that never ends.
bool SleepForever(const QString&, const orvel::fbx::ChildProgress& progress)
{
    progress(12.0f);
    while (true)
        pause();
    return true;
}

// Counts the ticks of a timer while it lives: the event loop ran when they grow.
struct Ticks
{
    QTimer timer;
    int count = 0;
    Ticks()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++count; });
        timer.start();
    }
};
} // namespace

class SceneImportTest : public QObject
{
    Q_OBJECT

    QString folder;

    void chooseFile(ScriptedPrompts& prompts, const QString& file)
    {
        prompts.AnswerDialog([file](QDialog& dialog) {
            dynamic_cast<QFileDialog&>(dialog).selectFile(file);
            return int(QDialog::Accepted);
        });
    }

  private slots:
    void init()
    {
        ResetEditorState();
        aerochron::GetSceneImportOptions() = aerochron::SceneImportOptions();
        folder = QDir::temp().filePath("orvel_editor_sceneimport");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QFile obj(folder + "/tri.obj");
        QVERIFY(obj.open(QIODevice::WriteOnly));
        obj.write("mtllib fifo.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    }
    void cleanup()
    {
        aerochron::GetSceneImportOptions() = aerochron::SceneImportOptions();
        QDir(folder).removeRecursively();
    }

    // Nobody writes to the FIFO: the import does not wait for it, and the triangle is loaded.
    void anObjWhoseMaterialLibraryIsAFifoLoads()
    {
        QCOMPARE(mkfifo(QFile::encodeName(folder + "/fifo.mtl").constData(), 0600), 0);
        MainWindow window;
        ScriptedPrompts prompts;
        chooseFile(prompts, folder + "/tri.obj");
        const int before = aerochron::scene.GetObjectCount();
        QElapsedTimer elapsed;
        elapsed.start();
        LogCapture log;
        window.form().actionLoad3DObject->trigger();
        QVERIFY(elapsed.elapsed() < 20000);
        QCOMPARE(aerochron::scene.GetObjectCount(), before + 1);
        const orvel::scene::Object* object = aerochron::scene.GetObject(before);
        QCOMPARE(object->GetStatus(), orvel::scene::Object::LOADED);
        QCOMPARE(prompts.Unexpected(), 0);
    }

    // Cancel ends a child that never finishes; the timer went on meanwhile, the scene has no new object, the
    // window says why, and the recovery copy was written before the read began.
    void cancelEndsAReadThatNeverFinishes()
    {
        aerochron::GetSceneImportOptions().childRead = SleepForever;
        aerochron::GetSceneImportOptions().timeLimitMs = 60000;
        MainWindow window;
        const QString recovery = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/recovery.sq";
        QFile::remove(recovery);
        ScriptedPrompts prompts;
        chooseFile(prompts, folder + "/tri.obj");
        prompts.AnswerButton(QMessageBox::Ok);
        const int before = aerochron::scene.GetObjectCount();
        bool recoveryBefore = false, dialogShown = false;
        QTimer::singleShot(800, [&] {
            recoveryBefore = QFileInfo::exists(recovery);
            auto* dialog = window.findChild<QProgressDialog*>("sceneImportProgress");
            QVERIFY(dialog);
            dialogShown = dialog->isVisible();
            dialog->cancel();
        });
        Ticks ticks;
        QElapsedTimer elapsed;
        elapsed.start();
        window.form().actionLoad3DObject->trigger();
        QVERIFY2(elapsed.elapsed() < 20000, "Cancel ended the import");
        QVERIFY2(ticks.count >= 20, qPrintable(QString::number(ticks.count)));
        QVERIFY(recoveryBefore);
        QVERIFY(dialogShown);
        QCOMPARE(aerochron::scene.GetObjectCount(), before);
        QCOMPARE(prompts.Prompted().back().kind, QString("warning"));
        QCOMPARE(prompts.Prompted().back().text, "The 3D object " + QDir::toNativeSeparators(folder + "/tri.obj") +
                                                     " was not loaded: the import was cancelled.");
        QCOMPARE(prompts.Unexpected(), 0);
    }

    // The time limit ends it too, with that reason.
    void theTimeLimitEndsAReadThatNeverFinishes()
    {
        aerochron::GetSceneImportOptions().childRead = SleepForever;
        aerochron::GetSceneImportOptions().timeLimitMs = 700;
        MainWindow window;
        ScriptedPrompts prompts;
        chooseFile(prompts, folder + "/tri.obj");
        prompts.AnswerButton(QMessageBox::Ok);
        const int before = aerochron::scene.GetObjectCount();
        Ticks ticks;
        QElapsedTimer elapsed;
        elapsed.start();
        window.form().actionLoad3DObject->trigger();
        QVERIFY(elapsed.elapsed() >= 700);
        QVERIFY(elapsed.elapsed() < 20000);
        QVERIFY2(ticks.count >= 20, qPrintable(QString::number(ticks.count)));
        QCOMPARE(aerochron::scene.GetObjectCount(), before);
        QCOMPARE(prompts.Prompted().back().text,
                 "The 3D object " + QDir::toNativeSeparators(folder + "/tri.obj") +
                     " was not loaded: reading it took longer than 1 s, so the read was ended.");
        QCOMPARE(prompts.Unexpected(), 0);
    }
};

AEROCHRON_TEST_MAIN(SceneImportTest)
#include "test_sceneimport.moc"
