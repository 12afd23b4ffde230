/*
 * Wires the main window together: the form comes first, then the device manager, the Environment,
 * the renderer built on it, and the time line and editors that show its data. The time line is the
 * hub, since the editors get a pointer to it and most repaints and property changes pass through
 * its signals. Environment, scene, device manager and camera are shared variables outside the
 * class, so two windows must not live at once. The destructor takes the owned parts down users
 * first, and the small setters store start-up options or pass them to the render platform.
 */
#include "mainwindow.h"

#include "editorstate.h"
#include "editorstatics.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "loggedruntimeerror.h"
#include "startup.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/binarystream.h"
#include "renderview/rendererhost.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QShowEvent>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <stdexcept>

using namespace aerochron;

namespace
{
// SIGNAL and SLOT texts are matched only at run time, and a mismatch by itself gives just a
// warning. Throwing turns a renamed signal or slot into a failed start instead of a control that
// silently does nothing.
void Connect(const QObject* sender, const char* signal, const QObject* receiver, const char* method)
{
    if (!QObject::connect(sender, signal, receiver, method, Qt::AutoConnection))
        throw std::runtime_error("Failed to connect signal/slot.");
}

// Called after a step has finished, so an observer sees the real order of the teardown.
void TeardownStep(const char* step)
{
    if (GetEditorState().teardownObserver)
        GetEditorState().teardownObserver(step);
}
} // namespace

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // Creates the widgets that the rest of the constructor uses. The slots connected by name can
    // run from here on, while renderer is still null.
    ui.setupUi(this);
    // The docks of one area form one tab stack in the order they were added (Qt stacks docks by itself only
    // when the user drops them), with the first one in front.
    for (const auto& stack :
         {QList<QDockWidget*>{ui.propertiesDockWidget, ui.sceneDockWidget, ui.dockWidget,
                              ui.simulationDockWidget},
          QList<QDockWidget*>{ui.keyframeMapDockWidget, ui.helpDockWidget, ui.performanceDockWidget}})
    {
        // Chains each dock to the one before it: four docks give the pairs 0-1, 1-2 and 2-3, which
        // all end up in one stack.
        for (int i = 1; i < stack.size(); ++i)
            tabifyDockWidget(stack[i - 1], stack[i]);
        stack.front()->raise();
    }
    // Stays disabled until refreshControls is called with true.
    ui.skyTimelineWidget->setEnabled(false);
    // The time line's least size is what its rows need (its minimum size hint), not a fixed one: rows
    // squeezed below their titles' line would overlap.
    ui.skyTimelineWidget->setMinimumSize(0, 0);
    fbxProvider = new orvel::fbx::FbxSceneProvider();

    // Makes the two cloud tools alternatives: checking one unchecks the other.
    auto* toolGroup = new QActionGroup(this);
    toolGroup->addAction(ui.actionInteractiveCloudTool);
    toolGroup->addAction(ui.actionVortexTool);
    toolGroup->setExclusive(true);

    NoteStartupStage("window form");
    d3dManager.Initialize(false, false);
    NoteStartupStage("GL context");
    ui.renderViewWidget->SetD3D11Manager(&d3dManager);
    // Runs each time the view emits the signal, as nothing disconnects it after the first frame.
    // Passing this as context ends the connection with the window.
    connect(ui.renderViewWidget, &RenderViewWidget::framePresented, this, [] { NoteStartupStage("first frame"); });

    // Hidden widgets get no paint events, so the views draw nothing while there is no renderer
    // yet.
    ui.performanceDockWidget->hide();
    ui.renderViewWidget->hide();
    ui.glWidget->hide();
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);

    // Rows 1 to 15.
    Connect(ui.renderViewWidget, SIGNAL(keyReleased(QKeyEvent*)), this, SLOT(receiveKeyReleased(QKeyEvent*)));
    Connect(ui.terrainWidget, SIGNAL(generateHeightmap()), this, SLOT(generateHeightmap()));
    Connect(ui.terrainWidget, SIGNAL(setThermalErosion(bool)), this, SLOT(setThermalErosion(bool)));
    Connect(ui.terrainWidget, SIGNAL(setWaterErosion(bool)), this, SLOT(setWaterErosion(bool)));
    Connect(ui.terrainWidget, SIGNAL(addFilter(QString)), this, SLOT(addFilter(QString)));
    Connect(ui.skyTimelineWidget, SIGNAL(selectionChanged()), this,
            SLOT(on_skyTimelineWidget_selectionChanged()));
    Connect(ui.cameraWidget, SIGNAL(update3dViews()), this, SLOT(update3dViews()));
    Connect(ui.cameraWidget, SIGNAL(lookAtSun()), this, SLOT(lookAtSun()));
    Connect(ui.cameraWidget, SIGNAL(setInfraRed(bool)), this, SLOT(setInfraRed(bool)));
    Connect(ui.cameraWidget, SIGNAL(setInfraRedIntegrationFactors(float, float, float)), this,
            SLOT(setInfraRedIntegrationFactors(float, float, float)));
    Connect(ui.cameraWidget, SIGNAL(lookAtMoon()), this, SLOT(lookAtMoon()));
    Connect(ui.cameraWidget, SIGNAL(resetCamera()), this, SLOT(resetCamera()));
    Connect(ui.cameraWidget, SIGNAL(setSpeed(float)), this, SLOT(setCameraSpeed(float)));
    Connect(ui.cameraWidget, SIGNAL(setCameraViewMatrix(const float*)), ui.keyframeMapWidget,
            SLOT(setCameraViewMatrix(const float*)));
    Connect(ui.skyTimelineWidget, SIGNAL(generateColours(unsigned)), this, SLOT(generateColours(unsigned)));

    // Row 16: the recent-sequence entries, after the menu's separator.
    for (QAction*& action : recentFileActs)
    {
        // Stays hidden until updateRecentFileActions gives it a name. One slot serves all entries
        // and finds the chosen one through sender().
        action = new QAction(this);
        action->setVisible(false);
        ui.menuRecent_sequences->addAction(action);
        Connect(action, SIGNAL(triggered()), this, SLOT(openRecentFile()));
    }

    loadStyleSheet("orvel");
    // branchName is still empty here; the branch appears once setCurrentFile builds the title
    // again.
    setWindowTitle(QString("%1 %2%3").arg(tr("Aerochron")).arg(branchName).arg(kAerochronRelease));
    orvel::base::SetProfilingInterface(orvel::base::GetThreadId(), &profiler);

    // Made before the renderer, which takes it in its constructor, and deleted after it for the
    // same reason.
    environment = new orvel::clouds::Environment("", nullptr);
    environment->CreateSubObjects();

    // The renderer has no device until the show event hands it one; its render platform takes folders and
    // build settings from now on.
    renderer = new orvel::opengl::RendererHost(environment, &scene, nullptr);
    // The two relative paths suit a start two folders below the one that holds Media and a start
    // in that folder itself. Pushed here, they are in the list that skyEditWidget gets further
    // down.
    renderer->GetRenderPlatform()->PushTexturePath("../../Media/textures");
    renderer->GetRenderPlatform()->PushTexturePath("Media/textures");

    // The time line gets its data and keyframers before the editors get the time line, so an
    // editor that reads it at once finds them in place.
    ui.skyTimelineWidget->ClearCloudKeyframers();
    ui.skyTimelineWidget->SetEnvironment(environment);
    ui.keyframeMapWidget->SetEnvironment(environment);
    ui.skyTimelineWidget->SetScene(&scene);
    ui.keyframeMapWidget->SetScene(&scene);
    if (environment->skyKeyframer)
        ui.skyTimelineWidget->SetSkyKeyframer(environment->skyKeyframer);
    if (environment->cloudKeyframer)
        ui.skyTimelineWidget->AddCloudKeyframer(environment->cloudKeyframer);
    if (environment->cloud2DKeyframer)
        ui.skyTimelineWidget->AddCloudKeyframer(environment->cloud2DKeyframer);
    ui.waterWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.keyframeEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.cloudKeyframeEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.cloudLayerEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.skyEditWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.lightningWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.presetsWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    ui.simulationWidget->SetSkyTimelineWidget(ui.skyTimelineWidget);
    if (renderer)
        ui.skyEditWidget->setTexturePaths(renderer->GetRenderPlatform()->GetTexturePathsUtf8());

    // Rows 17 to 19.
    idleTimer = new QTimer(this);
    idleTimer->setSingleShot(false);
    idleTimer->start(1);
    Connect(idleTimer, SIGNAL(timeout()), this, SLOT(Idle()));
    autoSaveTimer = new QTimer(this);
    autoSaveTimer->setSingleShot(false);
    autoSaveTimer->start(30000);
    Connect(autoSaveTimer, SIGNAL(timeout()), this, SLOT(AutoSave()));
    profilingTimer = new QTimer(this);
    profilingTimer->setSingleShot(false);
    profilingTimer->start(1000);
    Connect(profilingTimer, SIGNAL(timeout()), this, SLOT(updateProfiling()));

    // Rows 20 to 37.
    Connect(ui.skyTimelineWidget, SIGNAL(timeChanged()), this, SLOT(timeChanged()));
    // Slots run in the order they were connected: the window reacts first, then the two keyframe
    // editors read the data again.
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), this, SLOT(propertiesChanged()));
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), ui.keyframeEditWidget,
            SLOT(UpdateControlsFromData()));
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), ui.cloudKeyframeEditWidget,
            SLOT(UpdateControlsFromData()));
    Connect(ui.skyEditWidget, SIGNAL(propertiesChanged()), this, SLOT(propertiesChanged()));
    // Both views get the same repaint triggers. update() only queues a paint, so several signals
    // in one pass cost one repaint.
    for (QWidget* view : {static_cast<QWidget*>(ui.glWidget), static_cast<QWidget*>(ui.renderViewWidget)})
    {
        Connect(ui.skyTimelineWidget, SIGNAL(repaint3DView()), view, SLOT(update()));
        Connect(ui.keyframeEditWidget, SIGNAL(repaint3DView()), view, SLOT(update()));
        Connect(ui.cloudLayerEditWidget, SIGNAL(repaint3DView()), view, SLOT(update()));
        Connect(ui.cloudKeyframeEditWidget, SIGNAL(repaint3DView()), view, SLOT(update()));
        Connect(ui.presetsWidget, SIGNAL(presetApplied()), view, SLOT(update()));
    }
    Connect(ui.cloudLayerEditWidget, SIGNAL(updateCloudKeyframeControls()), ui.cloudKeyframeEditWidget,
            SLOT(UpdateControlsFromData()));
    // A signal connected to a signal: applying a preset makes the time line announce a selection
    // change, so whatever listens for one refreshes too.
    Connect(ui.presetsWidget, SIGNAL(presetApplied()), ui.skyTimelineWidget, SIGNAL(selectionChanged()));
    Connect(ui.skyEditWidget, SIGNAL(reloadTextures()), this, SLOT(on_actionReloadTextures_triggered()));
    ui.glWidget->setUpdatesEnabled(true);
    ui.glWidget->blockSignals(false);
    // Rows 38 to 41.
    Connect(&mouseHandler, SIGNAL(updateViews()), this, SLOT(update3dViews()));
    Connect(ui.keyframeMapWidget, SIGNAL(updateViews()), this, SLOT(update3dViews()));
    Connect(ui.keyframeMapWidget, SIGNAL(updateViews()), ui.skyTimelineWidget, SLOT(update()));
    Connect(ui.waterWidget, SIGNAL(update3DViews()), this, SLOT(update3dViews()));

    // The mouse handler's own camera, the same one that text sequences are saved from and restored
    // to.
    ui.cameraWidget->setCamera(mouseHandler.GetCamera());
    elapsedTimer.start();

    // Rows 42 to 45.
    Connect(ui.skyEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.skyTimelineWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.cloudLayerEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.cloudKeyframeEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));

    // Picks up an error number left by the set-up above. The object is built and dropped, not
    // thrown, so the start goes on.
    if (errno != 0)
        (void)LoggedRuntimeError(std::strerror(errno));
    // A system name such as "fr_FR" is cut to "fr".
    setLanguage(QLocale::system().name().left(2));
    // Installed last, so eventFilter sees none of the events that the set-up sends.
    ui.scrollAreaContents->installEventFilter(this);
    installEventFilter(this);
}

// The renderer refers to the Environment and draws with the device, so it goes before both. The
// child widgets outlive this body, because the base class deletes them, so their destructors must
// not use the Environment.
MainWindow::~MainWindow()
{
    // A window destroyed without its close (the close shuts the views down) still has a wired render
    // view: it lets go of the renderer before the renderer goes.
    ui.renderViewWidget->shutdown();
    delete fbxProvider;
    fbxProvider = nullptr;
    TeardownStep("provider");
    delete renderer;
    renderer = nullptr;
    TeardownStep("renderer");
    d3dManager.Shutdown();
    TeardownStep("device");
    // Disables the Undo action as well, so it has to run while the form's objects still exist.
    clearUndo();
    TeardownStep("snapshots");
    delete environment;
    environment = nullptr;
    TeardownStep("environment");
}

// The mode is a set of bits that other methods test with &. It takes part in the name of the
// settings files, as the branch does, so set both before any settings are read.
void MainWindow::setRunMode(int mode, float quitTimeSeconds)
{
    runMode = mode;
    quitTime = quitTimeSeconds;
}

void MainWindow::setShaderBuildMode(int mode)
{
    // The number is cast as it comes, so the caller must pass the value of a ShaderBuildMode.
    if (renderer)
        renderer->GetRenderPlatform()->SetShaderBuildMode(static_cast<orvel::crossplatform::ShaderBuildMode>(mode));
}

void MainWindow::setBranch(const QString& branch)
{
    branchName = branch;
}

void MainWindow::setShaderBinaryPath(const char* path)
{
    // A null path is kept as an empty text, while the render platform gets the pointer as it came.
    shaderBinaryPath = QString::fromUtf8(path ? path : "");
    if (renderer)
        renderer->GetRenderPlatform()->SetShaderBinaryPath(path);
}

void MainWindow::pushShaderPath(const char* path)
{
    if (renderer)
        renderer->GetRenderPlatform()->PushShaderPath(path);
}

QString MainWindow::settingsApplicationName() const
{
    // Debug mode with the branch "sky" gives "Aerochron_debug_sky", so each such combination keeps
    // its own settings and recent list.
    QString name = "Aerochron";
    if (runMode & kRunModeDebug)
        name += "_debug";
    if (!branchName.isEmpty())
        name += "_" + branchName;
    return name;
}
