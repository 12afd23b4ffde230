// The render view's wiring and the window's events: the keys of the views and the time line, the first
// show (a first start checks the render view and opens the help), later show events that keep what the
// user changed, the close that the save question may refuse, the end of what's-this mode, the camera
// slots, the stereo switches before and after the view exists, and a renderer that throws while the view
// is wired.
#include "editortestmain.h"
#include "scriptedprompts.h"
#include "slotcalls.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/sky/skykeyframer.h"
#include "renderview/rendererhost.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QThread>
#include <QScreen>
#include <QWhatsThis>
#include <QWindow>
#include <functional>
#include <stdexcept>
#include <utility>

using aerochron::test::ScriptedPrompts;
using aerochron::test::SlotCalls;
using orvel::math::Vector3;

namespace
{
// A temporary QSettings is built only to ask for its path. Format, scope, organisation and
// application name must match those the later show-event test writes with, or the two would mean
// different files.
QString SettingsFile(const MainWindow& window)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", window.settingsApplicationName()).fileName();
}

// Shows the window small (the render view draws whole frames) and waits until it is on screen.
bool ShowWindow(MainWindow& window)
{
    window.resize(640, 480);
    window.show();
    // False when the window is not exposed before Qt's default timeout. Callers wrap the result in
    // QVERIFY, so such a test stops there.
    return QTest::qWaitForWindowExposed(&window);
}

bool SameDirection(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f;
}

// Scales the vector to length 1, for example (3, 4, 0) to (0.6, 0.8, 0), so that it can be
// compared with the camera's view direction. A zero vector gives NaN, and SameDirection is then
// false.
Vector3 Unit(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return Vector3(x / length, y / length, z / length);
}

// Counts the paint events of the widget it watches, makes each take at least a given time, and runs a
// function once at the next one.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    unsigned long paintMilliseconds = 0;
    std::function<void()> atNextPaint;
    // Qt calls this before the watched widget handles the event, so the count, the delay and the
    // callback all come before the widget draws.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
        {
            ++paints;
            // Sleeps on the thread that runs the event loop, so input waits as it would behind a
            // slow frame. With the default of 0 there is no added delay.
            QThread::msleep(paintMilliseconds);
            // The member is emptied before the function runs, so a further paint event, even one
            // caused by the function itself, does not run it again.
            if (atNextPaint)
                std::exchange(atNextPaint, nullptr)();
        }
        // False passes the event on. With true the widget would not paint at all.
        return false;
    }
};

// Put in as the view wiring observer by the test of a throwing renderer, which expects exactly
// this text in the prompts.
void ThrowWhileWiring()
{
    throw std::runtime_error("The render view lost its device.");
}
} // namespace

// Qt Test runs the private slots as test functions in the order of declaration. Each builds its
// own MainWindow, but the camera, the environment and the editor state are reached through globals
// that outlive the window, so a test that depends on them relies on init() or sets them itself.
class ViewsTest : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this by name before each test function. The camera belongs to the global mouse
    // handler, so without these lines a test would start from wherever the previous one had left
    // it, such as (10, 20, 30).
    void init()
    {
        ResetEditorState();
        aerochron::mouseHandler.GetCamera()->SetPosition(Vector3(0.0f, 0.0f, 800.0f));
        aerochron::mouseHandler.GetCamera()->LookInDirection(Vector3(0.0f, 1.0f, 0.0f));
    }

    void aFirstStartWiresTheRenderViewAndOpensTheHelp()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // The removal has to come after the window is built, as the window supplies the
        // application name for the path, and before the show, which must find no settings to count
        // as a first start.
        QFile::remove(SettingsFile(window));
        // A negative id means that no view exists yet. The show below must change that.
        QVERIFY(ui.renderViewWidget->GetViewId() < 0);
        QVERIFY(ShowWindow(window));
        QVERIFY(GetEditorState().firstRun);
        QVERIFY(ui.directX11->isChecked());
        QVERIFY(ui.renderViewWidget->isVisible());
        QVERIFY(ui.renderViewWidget->GetViewId() >= 0);
        QVERIFY(ui.helpDockWidget->isVisible());
        QVERIFY(ui.helpDockWidget->isFloating());
        // At the top right of the maximized window, whole on the screen.
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        const QRect free = window.windowHandle()->screen()->availableGeometry();
        const QRect help = ui.helpDockWidget->geometry();
        QVERIFY2(free.contains(help), qPrintable(QString("%1,%2 %3x%4").arg(help.x()).arg(help.y()).arg(help.width()).arg(help.height())));
        // The 800 is the dock's width of 768 plus a margin of 32. On a free area of 1920 by 1080
        // at the origin the dock starts at x = 1120, y = 64 and ends 32 pixels before the right
        // edge. To lie inside the free area it needs at least 800 by 704 pixels there.
        QCOMPARE(help, QRect(free.x() + free.width() - 800, free.y() + 64, 768, 640));
        // The renderer has the device.
        QCOMPARE(window.getRenderer()->GetDevice(), aerochron::d3dManager.GetDevice());
        // The Keyframer dock gives every row of the time line its title's line, above the scale.
        SkyTimelineWidget* timeline = ui.skyTimelineWidget;
        QVERIFY(timeline->RowCount() >= 2);
        for (int row = 0; row < timeline->RowCount(); ++row)
            QVERIFY2(timeline->RowRect(row).height() >= timeline->fontMetrics().height(), qPrintable(QString::number(row)));
        // QRect's bottom() is the last pixel line inside the row, so the strict comparison means
        // that the row and the scale share no line.
        QVERIFY(timeline->RowRect(timeline->RowCount() - 1).bottom() < timeline->ScaleRect().top());
    }

    // While playing, the render view draws frame after frame; input still gets through between them: a
    // click on the menu bar has its menu open and painted within two frames of the view.
    void menusOpenWithinTwoFramesWhilePlaying()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QFile::remove(SettingsFile(window));
        QVERIFY(ShowWindow(window));
        // The first start leaves the window maximized, so the small size has to be set again to
        // keep the frames cheap.
        window.showNormal();
        window.resize(640, 480);
        QVERIFY(ui.directX11->isChecked());
        orvel::opengl::RendererHost* host = window.getRenderer();
        ui.actionPlay->setChecked(true);
        const long long start = host->GetFrameNumber();
        // Three new frames show that playing has really begun before anything is measured. The
        // long limit leaves room for slow software drawing.
        QTRY_VERIFY_WITH_TIMEOUT(host->GetFrameNumber() >= start + 3, 120000);
        // One frame per pass of the event loop, not one for the tick and one more for the view.
        {
            const long long before = host->GetFrameNumber();
            constexpr int kPasses = 20;
            for (int i = 0; i < kPasses; ++i)
                QCoreApplication::processEvents();
            const long long perPasses = host->GetFrameNumber() - before;
            // Only the upper bound counts: 20 passes may draw at most 20 frames, while two draws
            // per pass would come to about 40.
            QVERIFY2(perPasses <= kPasses, qPrintable(QString("%1 frames in %2 passes").arg(perPasses).arg(kPasses)));
        }

        // The click arrives while the view draws a frame (as a person's click does). Frames take their time,
        // as on a software rasteriser: the window system's round trips end within one.
        PaintCounter painted, view;
        view.paintMilliseconds = 100;
        // Both filters are declared after the window and so are destroyed before it. Qt drops a
        // destroyed filter object from the widgets it watched.
        ui.menu_File->installEventFilter(&painted);
        ui.renderViewWidget->installEventFilter(&view);
        // Stays -1 until the press has been posted, so the later check can tell a menu opened by
        // the click from a paint with no click behind it.
        long long posted = -1;
        view.atNextPaint = [&] {
            const QPoint at = ui.menuBar->actionGeometry(ui.menu_File->menuAction()).center();
            // Posted, not sent: the press waits in the queue until the current paint has returned.
            // The queue takes ownership of the event, which is why it is made with new and not
            // deleted here.
            QCoreApplication::postEvent(ui.menuBar,
                                        new QMouseEvent(QEvent::MouseButtonPress, at, ui.menuBar->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            // The filter runs before the view draws, so the frame in progress is not in the number
            // yet. If the number is 41 here, posted is 42. A menu found painted at 44 took two
            // frames and passes, one found at 45 took three and fails.
            posted = host->GetFrameNumber() + 1; // the frame being drawn ends first
        };
        QTRY_VERIFY_WITH_TIMEOUT(painted.paints > 0, 120000);
        QVERIFY(posted >= 0);
        const long long frames = host->GetFrameNumber() - posted;
        // The menu is closed and playing stopped before the check, because a failing QVERIFY2
        // returns from the test at once.
        ui.menu_File->hide();
        ui.actionPlay->setChecked(false);
        QVERIFY2(frames <= 2, qPrintable(QString("the menu opened after %1 frames").arg(frames)));
    }

    void laterShowEventsKeepWhatTheUserChanged()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        ui.directX11->setChecked(true);
        QVERIFY(ShowWindow(window));
        const int viewId = ui.renderViewWidget->GetViewId();
        QVERIFY(viewId >= 0);
        ui.helpDockWidget->hide();
        // Takes the opposite of the current state, so that the value under test is a change
        // whatever the default is.
        const bool fades = !ui.actionShowFades->isChecked();
        ui.actionShowFades->setChecked(fades);
        aerochron::mouseHandler.GetCamera()->SetPosition(Vector3(10.0f, 20.0f, 30.0f));
        {
            // A settings file that says otherwise: it must not be read again.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Orvel", window.settingsApplicationName());
            settings.beginGroup("view");
            // The file gets the opposite of what the window shows, and a camera far from (10, 20,
            // 30), so a second read would be visible in the checks below. The settings object is
            // destroyed at the end of the block, which writes the values to disk before the next
            // show.
            settings.setValue("showFades", !fades);
            settings.setValue("CameraX", 999.0f);
            settings.setValue("CameraY", 999.0f);
            settings.setValue("CameraZ", 999.0f);
        }
        // With the flag set again, a later show that still acted on it would open the help, which
        // was hidden above.
        GetEditorState().firstRun = true;

        // A restore from minimised, as the window system sends it, and a hide and show.
        window.showMinimized();
        QTest::qWait(20);
        window.showNormal();
        window.hide();
        QVERIFY(ShowWindow(window));
        QCOMPARE(ui.actionShowFades->isChecked(), fades);
        QVERIFY(SameDirection(aerochron::mouseHandler.GetCamera()->GetPosition(), Vector3(10.0f, 20.0f, 30.0f)));
        QVERIFY(!ui.helpDockWidget->isVisible());
        // The same id means that the later shows kept the view and did not make a second one.
        QCOMPARE(ui.renderViewWidget->GetViewId(), viewId);
    }

    void aCancelledCloseLeavesTheSettingsAndTheViews()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(ShowWindow(window));
        // Makes sure that the file exists and already holds the current state, giving the
        // comparison after the refused close something to start from.
        window.writeSettings();
        const QString file = SettingsFile(window);
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        const QDateTime time = QFileInfo(file).lastModified();
        // Lets the clock move on, so that a rewrite with identical bytes could still show in the
        // modification time.
        QTest::qWait(20);

        ScriptedPrompts prompts;
        // The answer has to be lined up before close(), which asks its question and waits for the
        // reply before it returns.
        prompts.AnswerButton(QMessageBox::Cancel);
        QVERIFY(!window.close());
        QCOMPARE(prompts.Prompted().size(), size_t(1));
        QCOMPARE(prompts.Prompted()[0].kind, QString("question"));
        QVERIFY(window.isVisible());
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        QCOMPARE(QFileInfo(file).lastModified(), time);
        QVERIFY(ui.renderViewWidget->GetViewId() >= 0);
    }

    void anAcceptedCloseWritesTheSettingsAndShutsTheViewsDown()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(ShowWindow(window));
        // Removed after the show, so that a file found at the end can only have been written since
        // then, by the close.
        QFile::remove(SettingsFile(window));
        // The help starts out floating and visible, so that the checks at the end prove the close
        // both hid it and docked it.
        ui.helpDockWidget->setFloating(true);
        ui.helpDockWidget->show();

        ScriptedPrompts prompts;
        prompts.AnswerButton(QMessageBox::Discard);
        QVERIFY(window.close());
        QCOMPARE(prompts.Unexpected(), 0);
        QVERIFY(QFile::exists(SettingsFile(window)));
        QVERIFY(ui.renderViewWidget->GetViewId() < 0);
        // isHidden() asks about the dock itself. isVisible() would also be false for a docked
        // widget merely because its window is closed.
        QVERIFY(ui.helpDockWidget->isHidden());
        QVERIFY(!ui.helpDockWidget->isFloating());
    }

    void keysActOnTheViewsAndTheTimeLine()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(ShowWindow(window));
        // Without a window manager the window is made the active one by hand.
        QApplication::setActiveWindow(&window);
        // hasFocus() is true only inside the active window, and the table below depends on moving
        // the focus between widgets.
        QVERIFY(window.isActiveWindow());
        ui.skyTimelineWidget->setEnabled(true);

        orvel::clouds::CloudKeyframer* clouds = aerochron::environment->cloudKeyframer;
        clouds->InsertKeyframe(0.2f);
        clouds->InsertKeyframe(0.6f);
        ui.skyTimelineWidget->SelectAll();
        // The numbers in the table are built from this count. It must equal the total of all three
        // keyframers, so that select all is known to have left none out.
        const int selected = int(ui.skyTimelineWidget->GetSelectedCloudKeyframes().size() +
                                 ui.skyTimelineWidget->GetSelectedSkyKeyframes().size());
        // A function, not a value, because the probes need the count as it stands after each key,
        // while total keeps the count from before the first one.
        const auto keyframes = [&] {
            return clouds->GetNumKeyframes() + aerochron::environment->cloud2DKeyframer->GetNumKeyframes() +
                   aerochron::environment->skyKeyframer->GetNumKeyframes();
        };
        const int total = keyframes();
        QVERIFY(selected >= 2);
        QCOMPARE(selected, total);

        // Overlays can go to views 0 to 2.
        orvel::clouds::ZenthraRenderer* frame = window.getRenderer()->GetZenthraRenderer();
        for (int id = 0; id < 3; ++id)
            frame->SetAmortization(id, 1);
        // A known start for the Alt+V row, which expects the overlays to have moved from view 0 to
        // view 1.
        frame->SetOverlayViewId(0);

        // Opening a file for writing does not create its folder, and the setup of the first row
        // writes into this one.
        QDir().mkpath("qss");
        SlotCalls calls;
        const auto undoSnapshots = [&] { return calls.Count(&window, "storeForUndo()"); };
        // The rows run in order on one window, and each starts from the state the earlier ones
        // left. With 2 keyframes selected out of 2, the paste gives 4 and the delete brings back
        // 2, which works only if the pasted copies are what is selected after the paste. Moving,
        // adding or removing a row can change what later rows must expect.
        const struct
        {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            bool onTimeline;
            std::function<void()> setup;
            std::function<QVariant()> probe;
            QVariant expected;
        } rows[] = {
            {"Alt+U reloads the style sheet", Qt::Key_U, Qt::AltModifier, false,
             [] {
                 // The file is closed when the setup function ends, so the sheet is on disk before
                 // the key is sent. Its unusual colour is the mark the probe looks for in the
                 // style sheets.
                 QFile sheet("qss/orvel.qss");
                 QVERIFY(sheet.open(QIODevice::WriteOnly));
                 sheet.write("QToolTip { color: #a1b2c3; }\n");
             },
             [&] { return (qApp->styleSheet() + window.styleSheet()).contains("#a1b2c3"); }, true},
            {"Alt+P shows the performance dock", Qt::Key_P, Qt::AltModifier, false, nullptr,
             [&] { return ui.performanceDockWidget->isVisible(); }, true},
            {"Alt+P hides it again", Qt::Key_P, Qt::AltModifier, false, nullptr,
             [&] { return ui.performanceDockWidget->isVisible(); }, false},
            {"Alt+O flips the depth buffers", Qt::Key_O, Qt::AltModifier, false, nullptr,
             [&] { return ui.actionShowDepthBuffers->isChecked(); }, true},
            {"Alt+F flips the fades", Qt::Key_F, Qt::AltModifier, false, nullptr,
             [&] { return ui.actionShowFades->isChecked(); }, true},
            {"Alt+C flips the cross-sections", Qt::Key_C, Qt::AltModifier, false, nullptr,
             [&] { return ui.actionShowCloudCrossSections->isChecked(); }, true},
            {"Alt+V moves the overlays to the next view", Qt::Key_V, Qt::AltModifier, false, nullptr,
             [&] { return frame->GetOverlayViewId(); }, 1},
            {"Alt+X flips the experimental features", Qt::Key_X, Qt::AltModifier, false, nullptr,
             [&] { return window.getExperimentalFeaturesEnabled(); }, true},
            {"Ctrl+C elsewhere copies nothing", Qt::Key_C, Qt::ControlModifier, false, nullptr,
             [&] { return ui.skyTimelineWidget->CopiedKeyframeCount(); }, 0},
            {"Ctrl+C on the time line copies", Qt::Key_C, Qt::ControlModifier, true, nullptr,
             [&] { return ui.skyTimelineWidget->CopiedKeyframeCount(); }, selected},
            {"Ctrl+V elsewhere pastes nothing", Qt::Key_V, Qt::ControlModifier, false, nullptr,
             [&] { return QVariantList{keyframes(), undoSnapshots()}; }, QVariantList{total, 0}},
            {"Ctrl+V on the time line pastes once", Qt::Key_V, Qt::ControlModifier, true, nullptr,
             [&] { return QVariantList{keyframes(), undoSnapshots()}; }, QVariantList{total + selected, 1}},
            {"Delete elsewhere deletes nothing", Qt::Key_Delete, Qt::NoModifier, false, nullptr,
             [&] { return QVariantList{keyframes(), undoSnapshots()}; }, QVariantList{total + selected, 0}},
            {"Delete on the time line deletes the pasted copies", Qt::Key_Delete, Qt::NoModifier, true, nullptr,
             [&] { return QVariantList{keyframes(), undoSnapshots()}; }, QVariantList{total, 1}},
            {"Alt+Ctrl+C on the time line flips the cross-sections and copies", Qt::Key_C,
             Qt::AltModifier | Qt::ControlModifier, true,
             [&] {
                 // The delete row has brought the count back to total, so one more keyframe and a
                 // new select all give selected + 1 copies. That differs from the earlier copy and
                 // proves that this key press copied afresh.
                 clouds->InsertKeyframe(0.9f);
                 ui.skyTimelineWidget->SelectAll();
             },
             [&] {
                 // Both effects are read together, as one key must cause both. The cross-sections
                 // were switched on by the Alt+C row, so this flip turns them off.
                 return QVariantList{ui.actionShowCloudCrossSections->isChecked(),
                                     ui.skyTimelineWidget->CopiedKeyframeCount()};
             },
             QVariantList{false, selected + 1}},
        };
        for (const auto& row : rows)
        {
            if (row.setup)
                row.setup();
            if (row.onTimeline)
                ui.skyTimelineWidget->setFocus();
            else
                ui.cameraWidget->setFocus();
            // Checks that the focus really moved. Otherwise an "elsewhere" row could pass or fail
            // for the wrong reason.
            QVERIFY2(ui.skyTimelineWidget->hasFocus() == row.onTimeline, row.name);
            // Cleared after the setup and the change of focus, so the undo count covers only what
            // this row's key causes: 1 for a paste, not a running sum.
            calls.Clear();
            // Sends a release without a press before it, so the actions in the table must hang on
            // the release.
            QTest::keyRelease(QApplication::focusWidget(), row.key, row.modifiers);
            QVERIFY2(row.probe() == row.expected, row.name);
        }

        // A key release in the render view acts as one in the window.
        ui.renderViewWidget->setFocus();
        QTest::keyRelease(ui.renderViewWidget, Qt::Key_O, Qt::AltModifier);
        // The Alt+O row left the depth buffers on, so one more flip must turn them off. Two flips
        // from a single release would leave them on and fail here.
        QVERIFY(!ui.actionShowDepthBuffers->isChecked());
    }

    void theEndOfWhatsThisModeUnchecksContextHelp()
    {
        MainWindow window;
        QVERIFY(ShowWindow(window));
        window.form().actionContextHelp->setChecked(true);
        // Checking the action may already have started the mode, so it is entered by hand only
        // when it is not running.
        if (!QWhatsThis::inWhatsThisMode())
            QWhatsThis::enterWhatsThisMode();
        QVERIFY(window.form().actionContextHelp->isChecked());
        QWhatsThis::leaveWhatsThisMode();
        QVERIFY(!window.form().actionContextHelp->isChecked());
    }

    void theCameraSlotsMoveTheCameraAndSetTheRenderer()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        orvel::crossplatform::Camera* camera = aerochron::mouseHandler.GetCamera();
        orvel::sky::SkyKeyframer* sky = aerochron::environment->skyKeyframer;
        orvel::clouds::ZenthraRenderer* frame = window.getRenderer()->GetZenthraRenderer();

        camera->SetPosition(Vector3(5.0f, 6.0f, 7.0f));
        // The window is never shown in this test, so these slots must work without a render view.
        // The signals are emitted directly in place of the camera widget's own controls.
        emit ui.cameraWidget->resetCamera();
        QVERIFY(SameDirection(camera->GetPosition(), Vector3(0.0f, 0.0f, 800.0f)));

        sky->SetTime(0.4);
        // Read after SetTime, since the direction must belong to the same time as the one the slot
        // looks up.
        const orvel::sky::float4 sun = sky->GetDirectionToSun();
        emit ui.cameraWidget->lookAtSun();
        QVERIFY(SameDirection(camera->GetViewDirection(), Unit(sun.x, sun.y, sun.z)));
        const orvel::sky::float4 moon = sky->GetDirectionToMoon();
        emit ui.cameraWidget->lookAtMoon();
        QVERIFY(SameDirection(camera->GetViewDirection(), Unit(moon.x, moon.y, moon.z)));

        // Without a sky there is nothing to look at.
        ui.skyTimelineWidget->SetSkyKeyframer(nullptr);
        // A direction set by hand, so that any move made by the two signals below would show.
        camera->LookInDirection(Vector3(1.0f, 0.0f, 0.0f));
        emit ui.cameraWidget->lookAtSun();
        emit ui.cameraWidget->lookAtMoon();
        QVERIFY(SameDirection(camera->GetViewDirection(), Vector3(1.0f, 0.0f, 0.0f)));
        // The keyframer is put back so that the rest of the test and the window's end run with the
        // usual wiring.
        ui.skyTimelineWidget->SetSkyKeyframer(sky);

        emit ui.cameraWidget->setSpeed(42.0f);
        QCOMPARE(aerochron::mouseHandler.GetSpeed(), 42.0f);
        emit ui.cameraWidget->setInfraRed(true);
        QVERIFY(frame->GetInfraRed());
        emit ui.cameraWidget->setInfraRedIntegrationFactors(1.0f, 2.0f, 3.0f);
        const vec3 factors = frame->GetInfraRedIntegrationFactors();
        QVERIFY(factors.x == 1.0f && factors.y == 2.0f && factors.z == 3.0f);
    }

    void theStereoSwitchesNeedTheView()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        orvel::clouds::ZenthraRenderer* frame = window.getRenderer()->GetZenthraRenderer();
        // No view yet: nothing is asked of the renderer, and nothing is done once the view exists.
        ui.directX11Oculus->setChecked(true);
        ui.directX11Distortion->setChecked(true);
        ui.directX11->setChecked(true);
        QVERIFY(ShowWindow(window));
        const int viewId = ui.renderViewWidget->GetViewId();
        QVERIFY(viewId >= 0);
        const orvel::crossplatform::MixedResolutionView* view = frame->GetViewManager().GetView(viewId);
        QVERIFY(view);
        // The view is mono although the Oculus box is still checked: switches made before the view
        // existed are not caught up on later.
        QCOMPARE(view->GetViewType(), orvel::crossplatform::MONO_VIEW);
        QVERIFY(!view->GetVRDistortion());

        // setChecked() signals only a change, and the box is already checked. It has to go off
        // first for the second call to reach the slot.
        ui.directX11Oculus->setChecked(false);
        ui.directX11Oculus->setChecked(true);
        QCOMPARE(view->GetViewType(), orvel::crossplatform::SIDE_BY_SIDE_STEREO_VIEW);
        ui.directX11Distortion->setChecked(false);
        ui.directX11Distortion->setChecked(true);
        QVERIFY(view->GetVRDistortion());
    }

    void aRendererThatThrowsWhileTheViewIsWiredIsReported()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        ScriptedPrompts prompts;
        // More answers than one, because a show can wire the view more than once and each failed
        // wiring asks for its own OK.
        for (int i = 0; i < 4; ++i)
            prompts.AnswerButton(QMessageBox::Ok);
        // Set before the box is checked and before the show, so that the fault is in place
        // whichever of them starts the wiring.
        GetEditorState().viewWiringObserver = &ThrowWhileWiring;
        ui.directX11->setChecked(true);
        QVERIFY(ShowWindow(window));
        // The observer sits in the global editor state. Left in place, it would throw again in the
        // repeated wiring at the end of this test.
        GetEditorState().viewWiringObserver = nullptr;
        // Each wiring of the show event reports the text once.
        QVERIFY(!prompts.Prompted().empty());
        for (const ScriptedPrompts::Asked& asked : prompts.Prompted())
            QCOMPARE(asked.text, QString("The render view lost its device."));
        QCOMPARE(prompts.Unexpected(), 0);
        // The window goes on, the check box as it was.
        QVERIFY(window.isVisible());
        QVERIFY(ui.directX11->isChecked());
        // Wired again without the fault, the view gets its camera.
        ui.directX11->setChecked(false);
        ui.directX11->setChecked(true);
        QVERIFY(ui.renderViewWidget->GetViewId() >= 0);
    }

    void theDataSlotsUpdateTheSequenceAndItsStatus()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        aerochron::environment->skyKeyframer->SetTime(0.25);
        emit ui.skyTimelineWidget->timeChanged();
        const QString status = ui.skyEditWidget->statusText();
        aerochron::environment->skyKeyframer->SetTime(0.75);
        emit ui.skyTimelineWidget->timeChanged();
        // Only a difference is asked for, not a certain text, so the wording of the status can
        // change without breaking the test. The signal has to be emitted after each SetTime, as
        // the status is read straight after it.
        QVERIFY(ui.skyEditWidget->statusText() != status);
    }
};

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header, so its generated code needs the class definition above it.
AEROCHRON_TEST_MAIN(ViewsTest)
#include "test_views.moc"
