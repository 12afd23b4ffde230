// The main window's construction and teardown: what the constructor leaves (timers, title, the disabled
// time line, the recent-sequence entries, the data handed to the widgets, the scene provider), the
// settings name, the time line's selection reaching its slot twice, the values the start-up hands the
// window (on the renderer's platform, before it has a device), the renderer's texture folders, and a
// teardown in order without a warning or a GL error.
#include "editortestmain.h"
#include "logcapture.h"
#include "slotcalls.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/startup.h"
#include "clouds/keyframes/environment.h"
#include "platform/base/envvar.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/scene/provider.h"
#include "renderview/devicemanager.h"
#include "renderview/rendererhost.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <QMenu>
#include <QTimer>
#include <memory>
#include <sstream>

using aerochron::test::LogCapture;

namespace
{
std::vector<std::string> teardown;
// The device's error state just after the renderer was deleted.
GLenum rendererGlError = GL_NO_ERROR;
void RecordTeardown(const char* step)
{
    teardown.emplace_back(step);
    if (teardown.back() == "renderer")
    {
        orvel::opengl::ScopedDeviceContext device(aerochron::d3dManager.GetDevice());
        rendererGlError = device.IsCurrent() ? QOpenGLContext::currentContext()->functions()->glGetError()
                                             : GLenum(GL_INVALID_OPERATION);
    }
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

    // What the start-up hands the window reaches the renderer's platform before the show event gives the
    // renderer a device: the build mode, the compiled-shader folder and the eight shader folders in order.
    void theStartupHandsTheWindowItsValues()
    {
        const std::vector<std::string> shaderPaths = {
            "Media/CrossPlatform/SFX", "../../../../Platform/CrossPlatform/SFX", "../../Platform/CrossPlatform/SFX",
            "Media/HLSL",              "Media/HLSL/DX11",                         "../../../../Platform/DirectX11/HLSL",
            "../../Platform/DirectX11/HLSL"};
        const struct
        {
            QStringList tokens;
            int runMode;
            float quitTime;
            const char* branch;
            const char* help;
            int buildMode;
            const char* binaries;
            const char* lastShaderPath;
            const char* settingsName;
        } rows[] = {
            {{"Aerochron", "CRUISE_CONTROL", "QUIT_TIME=0.5", "BRANCH=trunk", "HELP_PATH=h"}, 1, 0.5f, "trunk", "h",
             2, "Media/shaderbin", "Media/HLSL/DX11", "Aerochron_trunk"},
            // "ORVEL" is unset: the debug mode's compiled shaders are under the file system's root.
            {{"Aerochron", "DEBUG"}, 2, 1.0f, "4.1", "../../Products/Zenthra/Help", 14, "/Media/shaderbin",
             "Media/HLSL/DX11", "Aerochron_debug_4.1"},
            {{"Aerochron", "NEVER_BUILD", "BREAK_ON_FAIL", "HLSL_DX11_PATH=shaders/gl"}, 0, 1.0f, "4.1", "Help", 8,
             "Media/shaderbin", "shaders/gl", "Aerochron_4.1"},
        };
        orvel::base::UnsetEnv("ORVEL");
        for (const auto& row : rows)
        {
            const StartupValues values = ParseStartupValues(
                row.tokens,
                QString::fromUtf8(orvel::base::EnvironmentVariables::GetOrvelEnvironmentVariable("ORVEL").c_str()));
            MainWindow window;
            orvel::opengl::RendererHost* renderer = window.getRenderer();
            QVERIFY(renderer && renderer->GetZenthraRenderer());
            LogCapture log;
            ConfigureMainWindow(window, values);
            QVERIFY(LogCapture::Text().find("runMode " + std::to_string(row.runMode) + "\n") != std::string::npos);
            // The only warning is the help view's: these help folders hold no collection.
            for (const QString& line : QString::fromStdString(LogCapture::Text()).split('\n'))
                QVERIFY2(!line.contains("warning") || line.contains("help collection"), qPrintable(line));
            QVERIFY(GetEditorState().helpWidget != nullptr);
            QCOMPARE(window.getRunMode(), row.runMode);
            QCOMPARE(window.getQuitTime(), row.quitTime);
            QCOMPARE(window.getBranch(), QString(row.branch));
            QCOMPARE(window.getHelpPath(), QString(row.help));
            QCOMPARE(window.getShaderBinaryPath(), QString(row.binaries));
            QCOMPARE(window.settingsApplicationName(), QString(row.settingsName));

            // No device yet: everything waits in the render platform.
            QVERIFY(renderer->GetDevice() == nullptr);
            orvel::crossplatform::RenderPlatform* platform = renderer->GetRenderPlatform();
            std::vector<std::string> expectedPaths = shaderPaths;
            expectedPaths.push_back(row.lastShaderPath);
            QCOMPARE(platform->GetShaderPathsUtf8(), expectedPaths);
            QCOMPARE(platform->GetShaderBinaryPath(), std::string(row.binaries));
            QCOMPARE(static_cast<int>(platform->GetShaderBuildMode()), row.buildMode);
        }
    }

    // The renderer's texture folders, in the order the constructor adds them, are the sky panel's too.
    void theRendererSearchesTheTextureFolders()
    {
        MainWindow window;
        const std::vector<std::string> folders = {"../../Media/textures", "Media/textures"};
        QCOMPARE(window.getRenderer()->GetRenderPlatform()->GetTexturePathsUtf8(), folders);
        QCOMPARE(window.form().skyEditWidget->texturePaths(), (QStringList{"../../Media/textures", "Media/textures"}));
    }

    // The renderer is given the device (as the show event does) and makes its GPU objects; the teardown
    // then frees them while the device still exists, in the order provider, renderer, device,
    // snapshots, environment.
    void theWindowTearsDownInOrderWithoutAWarning()
    {
        teardown.clear();
        rendererGlError = GL_NO_ERROR;
        GetEditorState().teardownObserver = &RecordTeardown;
        {
            LogCapture log;
            {
                MainWindow window;
                window.pushShaderPath(ORVEL_TEST_SOURCE_DIR "/../../shaders");
                window.getRenderer()->GetRenderPlatform()->PushTexturePath(ORVEL_TEST_SOURCE_DIR "/../../textures");
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QTest::qWait(20); // let the timers run
                orvel::opengl::RendererHost* renderer = window.getRenderer();
                renderer->OnCreateDevice(aerochron::d3dManager.GetDevice());
                QCOMPARE(renderer->GetDevice(), aerochron::d3dManager.GetDevice());
                auto guard = renderer->MakeDeviceCurrent();
                QVERIFY(guard.IsCurrent());
                QCOMPARE(QOpenGLContext::currentContext()->functions()->glGetError(), GLenum(GL_NO_ERROR));
            }
            QVERIFY(aerochron::d3dManager.GetDevice() == nullptr);
            // The tick reports a set errno, which the libraries often leave set on Linux: other warnings
            // count.
            std::string warnings;
            std::istringstream lines(LogCapture::Text());
            for (std::string line; std::getline(lines, line);)
                if (line.find("warning") != std::string::npos && line.find("WARNING: errno==") == std::string::npos)
                    warnings += line + "\n";
            QVERIFY2(warnings.empty(), warnings.c_str());
        }
        GetEditorState().teardownObserver = nullptr;
        QCOMPARE(teardown, (std::vector<std::string>{"provider", "renderer", "device", "snapshots", "environment"}));
        QCOMPARE(rendererGlError, GLenum(GL_NO_ERROR));
        QVERIFY(aerochron::environment == nullptr);
        QVERIFY(aerochron::fbxProvider == nullptr);
        QVERIFY(orvel::scene::GetProvider() == nullptr);
    }
};

AEROCHRON_TEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
