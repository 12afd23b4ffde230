// The main window's construction and teardown: what the constructor leaves (timers, title, the disabled
// time line, the recent-sequence entries, the data handed to the widgets, the scene provider), the
// settings name, the time line's selection reaching its slot twice, the values the start-up hands the
// window, and a teardown in order without a warning.
#include "editortestmain.h"
#include "logcapture.h"
#include "slotcalls.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/startup.h"
#include "clouds/environment.h"
#include "platform/scene/provider.h"
#include "renderview/devicemanager.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <QMenu>
#include <QTimer>
#include <memory>

using aerochron::test::LogCapture;

namespace
{
std::vector<std::string> teardown;
void RecordTeardown(const char* step)
{
    teardown.emplace_back(step);
}
} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void init() { ResetEditorState(); }

    void theConstructorLeavesTimersTitleAndControls()
    {
        MainWindow window;
        const std::vector<std::pair<QTimer*, int>> timers = {{window.getIdleTimer(), 1},
                                                             {window.getAutoSaveTimer(), 30000},
                                                             {window.getProfilingTimer(), 1000}};
        for (const auto& [timer, interval] : timers)
        {
            QVERIFY(timer && timer->parent() == &window);
            QCOMPARE(timer->interval(), interval);
            QVERIFY(timer->isActive());
            QVERIFY(!timer->isSingleShot());
        }
        QCOMPARE(window.windowTitle(), QString("Aerochron 4.1"));
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(!ui.skyTimelineWidget->isEnabled());
        QVERIFY(ui.performanceDockWidget->isHidden());
        QVERIFY(ui.renderViewWidget->isHidden());
        QVERIFY(ui.glWidget->isHidden());
        QCOMPARE(window.tabPosition(Qt::LeftDockWidgetArea), QTabWidget::North);
        QCOMPARE(window.tabPosition(Qt::BottomDockWidgetArea), QTabWidget::North);

        const QList<QAction*> recent = ui.menuRecent_sequences->actions();
        QCOMPARE(recent.size(), 9);
        QVERIFY(recent[0]->isSeparator());
        for (int i = 0; i < MainWindow::kRecentFileCount; ++i)
        {
            QCOMPARE(recent[i + 1], window.getRecentFileActions()[i]);
            QVERIFY(!recent[i + 1]->isVisible());
            QVERIFY(recent[i + 1]->text().isEmpty());
        }

        // The device exists and the camera panel moves the mouse handler's camera.
        QVERIFY(aerochron::d3dManager.GetDevice() != nullptr);
        QCOMPARE(ui.cameraWidget->camera(), aerochron::mouseHandler.GetCamera());

        // The sequence and the scene provider exist, and the time line shows the sequence.
        QVERIFY(aerochron::environment != nullptr);
        QVERIFY(aerochron::environment->skyKeyframer && aerochron::environment->cloudKeyframer);
        QVERIFY(orvel::scene::GetProvider() != nullptr);
        QCOMPARE(ui.skyTimelineWidget->GetSkyKeyframer(), aerochron::environment->skyKeyframer);

        // The cloud tools are exclusive.
        ui.actionInteractiveCloudTool->setChecked(true);
        ui.actionVortexTool->setChecked(true);
        QVERIFY(!ui.actionInteractiveCloudTool->isChecked());
    }

    void theSettingsNameFollowsTheRunModeAndTheBranch()
    {
        MainWindow window;
        const struct
        {
            int runMode;
            const char* branch;
            const char* name;
        } rows[] = {{0, "", "Aerochron"},
                    {2, "", "Aerochron_debug"},
                    {2, "4.1", "Aerochron_debug_4.1"},
                    {1, "trunk", "Aerochron_trunk"},
                    {3, "4.1", "Aerochron_debug_4.1"}};
        for (const auto& row : rows)
        {
            window.setRunMode(row.runMode, 1.0f);
            window.setBranch(row.branch);
            QCOMPARE(window.settingsApplicationName(), QString(row.name));
        }
    }

    void aSelectionChangeReachesItsSlotTwice()
    {
        MainWindow window;
        aerochron::test::SlotCalls calls;
        emit window.form().skyTimelineWidget->selectionChanged();
        QCOMPARE(calls.Count(&window, "on_skyTimelineWidget_selectionChanged()"), 2);
        // A preset applied is a selection change too.
        calls.Clear();
        emit window.form().presetsWidget->presetApplied();
        QCOMPARE(calls.Count(&window, "on_skyTimelineWidget_selectionChanged()"), 2);
    }

    void theStartupHandsTheWindowItsValues()
    {
        MainWindow window;
        const StartupValues values = ParseStartupValues(
            {"Aerochron", "CRUISE_CONTROL", "QUIT_TIME=0.5", "BRANCH=trunk", "HELP_PATH=h"}, "");
        LogCapture log;
        ConfigureMainWindow(window, values);
        QVERIFY(LogCapture::Text().find("runMode 1\n") != std::string::npos);
        QCOMPARE(window.getRunMode(), 1);
        QCOMPARE(window.getQuitTime(), 0.5f);
        QCOMPARE(window.getBranch(), QString("trunk"));
        QCOMPARE(window.getHelpPath(), QString("h"));
        QCOMPARE(window.getShaderBinaryPath(), QString("Media/shaderbin"));
        QCOMPARE(window.settingsApplicationName(), QString("Aerochron_trunk"));
    }

    void theWindowTearsDownInOrderWithoutAWarning()
    {
        teardown.clear();
        GetEditorState().teardownObserver = &RecordTeardown;
        {
            LogCapture log;
            {
                MainWindow window;
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QTest::qWait(20); // let the timers run
                orvel::opengl::ScopedDeviceContext device(aerochron::d3dManager.GetDevice());
                QVERIFY(device.IsCurrent());
                QCOMPARE(QOpenGLContext::currentContext()->functions()->glGetError(), GLenum(GL_NO_ERROR));
            }
            QVERIFY(aerochron::d3dManager.GetDevice() == nullptr);
            QCOMPARE(LogCapture::Text().find("warning"), std::string::npos);
        }
        GetEditorState().teardownObserver = nullptr;
        QCOMPARE(teardown, (std::vector<std::string>{"provider", "device", "snapshots", "environment"}));
        QVERIFY(aerochron::environment == nullptr);
        QVERIFY(aerochron::fbxProvider == nullptr);
        QVERIFY(orvel::scene::GetProvider() == nullptr);
    }
};

AEROCHRON_TEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
