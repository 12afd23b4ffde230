// The editor end to end, as a user works with it: the window started as the program starts it (with the
// test's own settings), a text sequence opened through the File menu, a cloud keyframe selected on the time
// line and changed in its dock, the change undone with Ctrl+Z and made again, Ctrl+S, the file opened
// again (it saves the same text as the edited sequence), some ticks played, a screenshot that is not
// blank, and a close without a question.
#include "editortestmain.h"
#include "scriptedprompts.h"
#include "sequencefixture.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/startup.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/textfile.h"
#include "platform/qtwidgets/qslideredit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>

using aerochron::test::ScriptedPrompts;

namespace
{
const char* const kSourceRoot = ORVEL_TEST_SOURCE_DIR "/../..";

QByteArray Contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sequence as the editor saves it as text.
QByteArray SavedText(MainWindow& window, const QString& file)
{
    return window.saveSequenceText(file) ? Contents(file) : QByteArray();
}

orvel::clouds::CloudKeyframe* CloudKeyframeAt(float time)
{
    orvel::clouds::CloudKeyframer* clouds = aerochron::environment->cloudKeyframer;
    for (int i = 0; i < clouds->GetNumKeyframes(); ++i)
    {
        auto* keyframe = static_cast<orvel::clouds::CloudKeyframe*>(clouds->GetKeyframe(i));
        if (qFuzzyCompare(keyframe->time, time))
            return keyframe;
    }
    return nullptr;
}

// Clicks the volumetric layer's keyframe at that time on the time line.
void ClickCloudKeyframe(SkyTimelineWidget* timeline, float time)
{
    const QPoint at(timeline->XAtTime(time), timeline->RowRect(timeline->CloudRow(0)).center().y());
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, at);
}

// Types a value into a float control of the cloud-keyframe dock and confirms it.
void TypeValue(Ui_MainWindowClass& ui, const char* name, const QString& value)
{
    auto* edit = qobject_cast<QSliderEdit*>(ui.cloudKeyframeEditWidget->control(name));
    QVERIFY2(edit, name);
    QLineEdit* field = edit->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, value);
    QTest::keyClick(field, Qt::Key_Return);
}

bool Uniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}
} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

  private slots:
    void init() { ResetEditorState(); }

    void aUserEditsSavesPlaysAndQuits()
    {
        // The run folder's effects and textures, where the program looks for them.
        QVERIFY(QDir().mkpath("Media/CrossPlatform"));
        QVERIFY(QFile::link(QString(kSourceRoot) + "/shaders", "Media/CrossPlatform/SFX"));
        QVERIFY(QFile::link(QString(kSourceRoot) + "/textures", "Media/textures"));
        // The fixture: the test sequence as a text sequence.
        const QString fixture = QDir::current().absoluteFilePath("fixture.sq");
        {
            aerochron::test::TestSequence sequence;
            orvel::crossplatform::TextFileOutput text;
            sequence.environment->SaveToText(text);
            QVERIFY(text.Save(fixture.toUtf8().constData()));
        }

        ScriptedPrompts prompts;
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        ConfigureMainWindow(window, ParseStartupValues({"Aerochron"}, ""));
        window.resize(900, 700);
        window.show();
        window.loadLastEditedFile();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        // The first tick enables the time line.
        QTRY_VERIFY(ui.skyTimelineWidget->isEnabled());

        // Open the fixture through the File menu (the new sequence may be discarded).
        prompts.AnswerButton(QMessageBox::Discard);
        prompts.AnswerFileName(fixture);
        QVERIFY(ui.menu_File->actions().contains(ui.actionLoadAsText));
        ui.actionLoadAsText->trigger();
        QCOMPARE(aerochron::environment->cloudKeyframer->GetNumKeyframes(), 3);
        QVERIFY(window.windowTitle().contains("fixture"));

        // Select the keyframe at 0.4 on the time line and change its cloudiness in the dock.
        ui.skyTimelineWidget->SetVisibleRange(0.0, 1.0);
        ClickCloudKeyframe(ui.skyTimelineWidget, 0.4f);
        QCOMPARE(int(ui.skyTimelineWidget->GetSelectedCloudKeyframes().size()), 1);
        QCOMPARE(ui.skyTimelineWidget->GetSelectedCloudKeyframes()[0], CloudKeyframeAt(0.4f));
        TypeValue(ui, "cloudiness", "0.9");
        QVERIFY(qFuzzyCompare(CloudKeyframeAt(0.4f)->cloudiness, 0.9f));

        // Ctrl+Z brings the old value back.
        QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(qFuzzyCompare(CloudKeyframeAt(0.4f)->cloudiness, 0.5f));

        // Change it again and save with Ctrl+S.
        ClickCloudKeyframe(ui.skyTimelineWidget, 0.4f);
        TypeValue(ui, "cloudiness", "0.7");
        QVERIFY(qFuzzyCompare(CloudKeyframeAt(0.4f)->cloudiness, 0.7f));
        const QByteArray edited = SavedText(window, "edited.sq");
        QVERIFY(!edited.isEmpty());
        QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Contents(fixture), edited);

        // Open the file again: the same sequence.
        prompts.AnswerFileName(fixture);
        ui.actionLoadAsText->trigger();
        QVERIFY(qFuzzyCompare(CloudKeyframeAt(0.4f)->cloudiness, 0.7f));
        QCOMPARE(SavedText(window, "reopened.sq"), edited);

        // Play some ticks, the time running a hundred times faster.
        ui.directX11->setChecked(true);
        ui.timeMultiplier->setValue(100.0f);
        const double skyTime = aerochron::environment->skyKeyframer->GetTimeDays();
        ui.actionPlay->setChecked(true);
        QTRY_VERIFY(GetEditorState().playRealTime >= 0.05f);
        ui.actionPlay->setChecked(false);
        QVERIFY(aerochron::environment->skyKeyframer->GetTimeDays() > skyTime);

        // A screenshot that is not blank.
        prompts.AnswerFileName(QDir::current().absoluteFilePath("shot.png"));
        ui.actionSaveScreenshot->trigger();
        const QStringList shots = QDir::current().entryList({"shot*.png"}, QDir::Files);
        QCOMPARE(shots.size(), 1);
        const QImage shot(shots[0]);
        QVERIFY(!shot.isNull());
        QVERIFY(!Uniform(shot));

        // Close without a question.
        const size_t asked = prompts.Prompted().size();
        QVERIFY(window.close());
        QCOMPARE(prompts.Prompted().size(), asked);
        QCOMPARE(prompts.Unexpected(), 0);
    }
};

AEROCHRON_TEST_MAIN(EndToEndTest)
#include "test_endtoend.moc"
