// The main window's outputs that need no rendered frame: the screenshot names, the star table through its
// menu entries, the test cloud volume and the loading of a 3D object at the camera.
#include "editortestmain.h"
#include "logcapture.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/camera.h"
#include "platform/scene/provider.h"
#include "platform/sky/skykeyframer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSet>

using aerochron::test::LogCapture;
using aerochron::test::ScriptedPrompts;

namespace
{
const QString kFixtures = ORVEL_TEST_SOURCE_DIR "/outputs";

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class OutputsTest : public QObject
{
    Q_OBJECT

  private slots:
    void init() { ResetEditorState(); }

    // ".png" becomes "_DX11.png" and a taken name is numbered in the file's own name: the digits of
    // successive tries add up, a dotted folder never changes, and a name with no "." grows at its end.
    void screenshotNamesAreNumberedInTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("written");
        QTest::newRow("first") << "d/a.png" << QStringList{} << "d/a_DX11.png";
        QTest::newRow("second") << "d/a.png" << QStringList{"d/a_DX11.png"} << "d/a_DX111.png";
        QTest::newRow("third") << "d/a.png" << QStringList{"d/a_DX11.png", "d/a_DX111.png"} << "d/a_DX1112.png";
        QTest::newRow("dotted folder, free") << "my.dir/shot" << QStringList{} << "my.dir/shot";
        QTest::newRow("dotted folder, taken") << "my.dir/shot" << QStringList{"my.dir/shot"} << "my.dir/shot1";
        QTest::newRow("dotted folder, twice")
            << "my.dir/shot" << QStringList{"my.dir/shot", "my.dir/shot1"} << "my.dir/shot12";
        QTest::newRow("dotted folder, png") << "/t/my.dir/a.png" << QStringList{"/t/my.dir/a_DX11.png"}
                                            << "/t/my.dir/a_DX111.png";
        QTest::newRow("png folder") << "x.png/a.png" << QStringList{} << "x.png/a_DX11.png";
        QTest::newRow("other extension") << "a.jpg" << QStringList{"a.jpg"} << "a1.jpg";
        QTest::newRow("case kept") << "a.PNG" << QStringList{} << "a.PNG";
    }
    void screenshotNamesAreNumberedInTheFileName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, written);
        const QSet<QString> existing(taken.begin(), taken.end());
        QStringList asked;
        const QString result = MainWindow::screenshotFileName(name, [&](const QString& candidate) {
            asked << candidate;
            return existing.contains(candidate);
        });
        QCOMPARE(result, written);
        QCOMPARE(asked.size(), taken.size() + 1);
        QCOMPARE(asked.last(), written);
    }

    // The numbering ends even when every name it tries is taken: the name grows with each try.
    void numberingEndsWhenEveryNameIsTaken()
    {
        int tries = 0;
        const QString result = MainWindow::screenshotFileName("dir.x/shot", [&](const QString& candidate) {
            ++tries;
            return candidate.size() < 200;
        });
        QVERIFY(result.startsWith("dir.x/shot123456789101112"));
        QVERIFY(result.size() >= 200 && result.size() < 210);
        QVERIFY(tries > 1);
    }

    // A text star table read through the menu, then written as a header: the stars arrive as in the file
    // and the header is the table's; cancelled dialogs and a malformed file leave everything as it was.
    void theStarTableRoundTrip()
    {
        MainWindow window;
        orvel::sky::Stars& stars = aerochron::environment->skyKeyframer->GetStars();
        QCOMPARE(stars.GetCount(), size_t(0));
        const QString header = aerochron::test::WorkingFolder() + "/stars.h";
        ScriptedPrompts prompts;
        prompts.AnswerFileName(kFixtures + "/stars.txt");
        window.form().actionLoadStars->trigger();
        QCOMPARE(stars.GetCount(), size_t(3));
        QCOMPARE(stars.GetStars()[0].rightAscensionHours, 6.752f);
        QCOMPARE(stars.GetStars()[0].declinationDegrees, -16.716f);
        QCOMPARE(stars.GetStars()[2].magnitude, 0.03f);

        prompts.AnswerFileName(header);
        window.form().actionSaveStars->trigger();
        const QByteArray written = ReadAll(header);
        QVERIFY(!written.isEmpty());
        QCOMPARE(written.toStdString(), stars.ToHeaderText());
        QVERIFY(written.contains("6.752"));

        // Cancelled: nothing read, nothing written.
        QFile::remove(header);
        const uint32_t revision = stars.GetRevision();
        window.form().actionLoadStars->trigger();
        window.form().actionSaveStars->trigger();
        QCOMPARE(stars.GetRevision(), revision);
        QVERIFY(!QFile::exists(header));

        // A malformed table is refused with a warning naming its line, and the window says so; the stars stay.
        const QString bad = aerochron::test::WorkingFolder() + "/bad.txt";
        {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("1 2 3\n4 five 6\n");
        }
        LogCapture log;
        prompts.AnswerFileName(bad);
        prompts.AnswerButton(QMessageBox::Ok);
        window.form().actionLoadStars->trigger();
        QVERIFY(LogCapture::Text().find("line 2") != std::string::npos);
        QCOMPARE(stars.GetCount(), size_t(3));
        QCOMPARE(stars.GetRevision(), revision);
        QCOMPARE(prompts.Prompted().back().kind, QString("warning"));
        QCOMPARE(prompts.Prompted().back().text, "The star table " + QDir::toNativeSeparators(bad) + " could not be read.");

        // A table that cannot be written is reported as well.
        prompts.AnswerFileName(aerochron::test::WorkingFolder() + "/no-such-folder/stars.h");
        prompts.AnswerButton(QMessageBox::Ok);
        window.form().actionSaveStars->trigger();
        QCOMPARE(prompts.Prompted().back().kind, QString("warning"));
        QVERIFY(prompts.Prompted().back().text.startsWith("The star table could not be saved to "));

        QCOMPARE(prompts.Unexpected(), 2);
        const std::vector<ScriptedPrompts::Asked>& asked = prompts.Prompted();
        QCOMPARE(asked[0].kind, QString("open"));
        QCOMPARE(asked[0].caption, QString("Open star table"));
        QCOMPARE(asked[0].text, QString("Text Files (*.txt);;All files (*.*)"));
        QCOMPARE(asked[1].kind, QString("save"));
        QCOMPARE(asked[1].caption, QString("Save star table"));
        QCOMPARE(asked[1].text, QString("Header Files (*.h);;All files (*.*)"));
    }

    // The test volume added twice is one volume; removing it when it is absent leaves the others.
    void theTestVolume()
    {
        MainWindow window;
        orvel::clouds::CloudKeyframer* clouds = aerochron::environment->cloudKeyframer;
        mat4 other;
        other.m[0] = 2.0f;
        clouds->SetVolume(2, orvel::clouds::CLOUD_VOLUME_ELLIPSOID, other, vec3(1, 2, 3), vec2(4, 5));
        window.form().actionAddVolume->trigger();
        window.form().actionAddVolume->trigger();
        QCOMPARE(clouds->GetVolumes().size(), size_t(2));
        const orvel::clouds::CloudVolume& volume = clouds->GetVolumes().at(1);
        QCOMPARE(int(volume.type), 1);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(volume.transform.m[i], i == 14 ? -4000.0f : (i % 5 == 0 ? 1.0f : 0.0f));
        QCOMPARE(volume.extents.x, 5000.0f);
        QCOMPARE(volume.extents.y, 5000.0f);
        QCOMPARE(volume.extents.z, 2000.0f);
        QCOMPARE(volume.extra.x, 0.0f);
        QCOMPARE(volume.extra.y, 0.0f);

        window.form().actionRemoveVolume->trigger();
        QCOMPARE(clouds->GetVolumes().size(), size_t(1));
        window.form().actionRemoveVolume->trigger();
        QCOMPARE(clouds->GetVolumes().size(), size_t(1));
        QCOMPARE(clouds->GetVolumes().at(2).transform.m[0], 2.0f);
        QCOMPARE(clouds->GetVolumes().at(2).extents.z, 3.0f);
    }

    // A small OBJ file loads as one object standing at the camera; a cancelled dialog loads nothing but
    // still makes the folder it was in the scene folder.
    void aThreeDObjectStandsAtTheCamera()
    {
        MainWindow window;
        orvel::crossplatform::Camera* camera = aerochron::mouseHandler.GetCamera();
        camera->SetPosition(orvel::math::Vector3(120.0f, -35.5f, 900.25f));
        orvel::scene::SetScenePathUtf8(kFixtures.toUtf8().constData());
        const int before = aerochron::scene.GetObjectCount();
        ScriptedPrompts prompts;
        QString startFolder;
        prompts.AnswerDialog([&](QDialog& dialog) {
            auto& files = dynamic_cast<QFileDialog&>(dialog);
            startFolder = files.directory().absolutePath();
            files.selectFile(kFixtures + "/triangle.obj");
            return int(QDialog::Accepted);
        });
        window.form().actionLoad3DObject->trigger();
        QCOMPARE(startFolder, QDir(kFixtures).absolutePath());
        QCOMPARE(prompts.Prompted().at(0).caption, QString("Load 3D object"));
        QCOMPARE(aerochron::scene.GetObjectCount(), before + 1);
        const orvel::scene::Object* object = aerochron::scene.GetObject(before);
        QCOMPARE(object->GetStatus(), orvel::scene::Object::LOADED);
        QVERIFY(QString::fromStdString(object->GetFileName()).endsWith("triangle.obj"));
        const auto& m = object->GetGlobalTransform();
        // The object's world position (the translation the scene library reads) is the camera's.
        QCOMPARE(m[3], 120.0);
        QCOMPARE(m[7], -35.5);
        QCOMPARE(m[11], 900.25);
        for (int i : {0, 5, 10, 15})
            QCOMPARE(m[size_t(i)], 1.0);
        for (int i : {1, 2, 4, 6, 8, 9, 12, 13, 14})
            QCOMPARE(m[size_t(i)], 0.0);
        QCOMPARE(QString::fromStdString(orvel::scene::GetScenePathUtf8()), QDir(kFixtures).absolutePath());

        // Cancelled in another folder.
        const QString elsewhere = aerochron::test::WorkingFolder();
        prompts.AnswerDialog([&](QDialog& dialog) {
            dynamic_cast<QFileDialog&>(dialog).setDirectory(elsewhere);
            return int(QDialog::Rejected);
        });
        window.form().actionLoad3DObject->trigger();
        QCOMPARE(aerochron::scene.GetObjectCount(), before + 1);
        QCOMPARE(QString::fromStdString(orvel::scene::GetScenePathUtf8()), QDir(elsewhere).absolutePath());

        // A file that is no 3D object: the window says so.
        const QString notAnObject = elsewhere + "/notes.obj";
        {
            QFile file(notAnObject);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a mesh\n\x01\x02");
        }
        prompts.AnswerDialog([&](QDialog& dialog) {
            dynamic_cast<QFileDialog&>(dialog).selectFile(notAnObject);
            return int(QDialog::Accepted);
        });
        prompts.AnswerButton(QMessageBox::Ok);
        window.form().actionLoad3DObject->trigger();
        QCOMPARE(prompts.Prompted().back().kind, QString("warning"));
        QCOMPARE(prompts.Prompted().back().text,
                 "The 3D object " + QDir::toNativeSeparators(notAnObject) + " could not be loaded.");
        QCOMPARE(prompts.Unexpected(), 0);
        camera->SetPosition(orvel::math::Vector3(0.0f, 0.0f, 0.0f));
    }
};

AEROCHRON_TEST_MAIN(OutputsTest)
#include "test_outputs.moc"
