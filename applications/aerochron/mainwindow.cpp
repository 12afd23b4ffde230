#include "mainwindow.h"

#include "editorstate.h"
#include "editorstatics.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "loggedruntimeerror.h"
#include "startup.h"
#include "clouds/environment.h"
#include "platform/sky/binarystream.h"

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
void Connect(const QObject* sender, const char* signal, const QObject* receiver, const char* method)
{
    if (!QObject::connect(sender, signal, receiver, method, Qt::AutoConnection))
        throw std::runtime_error("Failed to connect signal/slot.");
}

void TeardownStep(const char* step)
{
    if (GetEditorState().teardownObserver)
        GetEditorState().teardownObserver(step);
}
} // namespace

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    ui.setupUi(this);
    // The docks of one area form one tab stack in the order they were added (Qt stacks docks by itself only
    // when the user drops them), with the first one in front.
    for (const auto& stack :
         {QList<QDockWidget*>{ui.propertiesDockWidget, ui.sceneDockWidget, ui.dockWidget,
                              ui.simulationDockWidget},
          QList<QDockWidget*>{ui.keyframeMapDockWidget, ui.helpDockWidget, ui.performanceDockWidget}})
    {
        for (int i = 1; i < stack.size(); ++i)
            tabifyDockWidget(stack[i - 1], stack[i]);
        stack.front()->raise();
    }
    ui.skyTimelineWidget->setEnabled(false);
    fbxProvider = new orvel::fbx::FbxSceneProvider();

    auto* toolGroup = new QActionGroup(this);
    toolGroup->addAction(ui.actionInteractiveCloudTool);
    toolGroup->addAction(ui.actionVortexTool);
    toolGroup->setExclusive(true);

    d3dManager.Initialize(false, false);
    ui.renderViewWidget->SetD3D11Manager(&d3dManager);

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
        action = new QAction(this);
        action->setVisible(false);
        ui.menuRecent_sequences->addAction(action);
        Connect(action, SIGNAL(triggered()), this, SLOT(openRecentFile()));
    }

    loadStyleSheet("orvel");
    setWindowTitle(QString("%1 %2%3").arg(tr("Aerochron")).arg(branchName).arg(kAerochronRelease));
    orvel::base::SetProfilingInterface(orvel::base::GetThreadId(), &profiler);

    environment = new orvel::clouds::Environment("", nullptr);
    environment->CreateSubObjects();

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
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), this, SLOT(propertiesChanged()));
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), ui.keyframeEditWidget,
            SLOT(UpdateControlsFromData()));
    Connect(ui.skyTimelineWidget, SIGNAL(propertiesChanged()), ui.cloudKeyframeEditWidget,
            SLOT(UpdateControlsFromData()));
    Connect(ui.skyEditWidget, SIGNAL(propertiesChanged()), this, SLOT(propertiesChanged()));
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
    Connect(ui.presetsWidget, SIGNAL(presetApplied()), ui.skyTimelineWidget, SIGNAL(selectionChanged()));
    Connect(ui.skyEditWidget, SIGNAL(reloadTextures()), this, SLOT(on_actionReloadTextures_triggered()));
    ui.glWidget->setUpdatesEnabled(true);
    ui.glWidget->blockSignals(false);
    // Rows 38 to 41.
    Connect(&mouseHandler, SIGNAL(updateViews()), this, SLOT(update3dViews()));
    Connect(ui.keyframeMapWidget, SIGNAL(updateViews()), this, SLOT(update3dViews()));
    Connect(ui.keyframeMapWidget, SIGNAL(updateViews()), ui.skyTimelineWidget, SLOT(update()));
    Connect(ui.waterWidget, SIGNAL(update3DViews()), this, SLOT(update3dViews()));

    ui.cameraWidget->setCamera(mouseHandler.GetCamera());
    elapsedTimer.start();

    // Rows 42 to 45.
    Connect(ui.skyEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.skyTimelineWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.cloudLayerEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));
    Connect(ui.cloudKeyframeEditWidget, SIGNAL(storeForUndo()), this, SLOT(storeForUndo()));

    if (errno != 0)
        (void)LoggedRuntimeError(std::strerror(errno));
    setLanguage(QLocale::system().name().left(2));
    ui.scrollAreaContents->installEventFilter(this);
    installEventFilter(this);
}

MainWindow::~MainWindow()
{
    delete fbxProvider;
    fbxProvider = nullptr;
    TeardownStep("provider");
    d3dManager.Shutdown();
    TeardownStep("device");
    clearUndo();
    TeardownStep("snapshots");
    delete environment;
    environment = nullptr;
    TeardownStep("environment");
}

void MainWindow::setRunMode(int mode, float quitTimeSeconds)
{
    runMode = mode;
    quitTime = quitTimeSeconds;
}

void MainWindow::setShaderBuildMode(int) {}

void MainWindow::setBranch(const QString& branch)
{
    branchName = branch;
}

void MainWindow::setHelpPath(const QString& path)
{
    helpPath = path;
}

void MainWindow::setShaderBinaryPath(const char* path)
{
    shaderBinaryPath = QString::fromUtf8(path ? path : "");
}

void MainWindow::pushShaderPath(const char*) {}

QString MainWindow::settingsApplicationName() const
{
    QString name = "Aerochron";
    if (runMode & kRunModeDebug)
        name += "_debug";
    if (!branchName.isEmpty())
        name += "_" + branchName;
    return name;
}

void MainWindow::setLanguage(const QString&) {}

void MainWindow::loadStyleSheet(const QString&) {}

void MainWindow::clearUndo()
{
    for (orvel::sky::ChunkInputOutput* snapshot : undoStack)
        delete snapshot;
    undoStack.clear();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

// Slots whose work is built elsewhere do nothing yet.
void MainWindow::setInfraRed(bool) {}
void MainWindow::setInfraRedIntegrationFactors(float, float, float) {}
void MainWindow::lookAtSun() {}
void MainWindow::lookAtMoon() {}
void MainWindow::resetCamera() {}
void MainWindow::setCameraSpeed(float) {}
void MainWindow::generateColours(unsigned) {}
void MainWindow::on_glWidget_viewUpdated() {}
void MainWindow::on_OpenGL_toggled() {}
void MainWindow::on_directX11_toggled() {}
void MainWindow::on_directX11Oculus_toggled() {}
void MainWindow::on_directX11Distortion_toggled() {}
void MainWindow::on_oculusVR_toggled() {}
void MainWindow::timeChanged() {}
void MainWindow::propertiesChanged() {}
void MainWindow::update3dViews() {}
void MainWindow::receiveKeyReleased(QKeyEvent*) {}
void MainWindow::Idle() {}
void MainWindow::AutoSave() {}
void MainWindow::updateProfiling() {}
void MainWindow::on_actionPlay_toggled() {}
void MainWindow::on_actionStep_triggered() {}
void MainWindow::on_actionInteractiveCloudTool_changed() {}
void MainWindow::on_actionVortexTool_changed() {}
void MainWindow::on_actionEnglish_triggered() {}
void MainWindow::on_actionFrench_triggered() {}
void MainWindow::on_actionGerman_triggered() {}
void MainWindow::on_actionJapanese_triggered() {}
void MainWindow::on_actionHelp_triggered() {}
void MainWindow::on_actionSave_triggered() {}
void MainWindow::on_actionSelectAll_triggered() {}
void MainWindow::on_copySequence_triggered() {}
void MainWindow::openRecentFile() {}
void MainWindow::on_actionLoadBinary_triggered() {}
void MainWindow::on_actionLoadAsText_triggered() {}
void MainWindow::on_actionQuit_triggered() {}
void MainWindow::on_actionSaveAsText_triggered() {}
void MainWindow::on_actionSaveAsBinary_triggered() {}
void MainWindow::on_actionNew_triggered() {}
void MainWindow::loadLastEditedFile() {}
void MainWindow::storeForUndo() {}
void MainWindow::on_actionUndo_triggered() {}
void MainWindow::on_actionPrecompileShaders_triggered() {}
void MainWindow::on_actionSaveScreenshot_triggered() {}
void MainWindow::on_actionCopyScreenshot_triggered() {}
void MainWindow::on_saveScreenshot_clicked() {}
void MainWindow::on_actionSaveCubemap_triggered() {}
void MainWindow::on_actionSaveCloudTexture_triggered() {}
void MainWindow::on_actionExportCloudLayerToFbx_triggered() {}
void MainWindow::on_actionLoadStars_triggered() {}
void MainWindow::on_actionSaveStars_triggered() {}
void MainWindow::on_actionReloadShaders_triggered() {}
void MainWindow::on_actionReloadTextures_triggered() {}
void MainWindow::on_actionLoad3DObject_triggered() {}
void MainWindow::on_actionAddVolume_triggered() {}
void MainWindow::on_actionRemoveVolume_triggered() {}
void MainWindow::on_skyTimelineWidget_selectionChanged() {}
void MainWindow::on_antialiasing_valueChanged() {}
void MainWindow::on_maxResolution_valueChanged() {}
void MainWindow::on_amortization_valueChanged() {}
void MainWindow::on_sphericalHarmonicsBands_valueChanged() {}
void MainWindow::on_skyBrightness_valueChanged() {}
void MainWindow::on_cloudSlices_valueChanged() {}
void MainWindow::on_timeMultiplier_valueChanged() {}
void MainWindow::on_flipViewsButton_clicked() {}
void MainWindow::on_actionFullScreen_toggled() {}
void MainWindow::on_actionShowEarthShadow_toggled() {}
void MainWindow::on_actionShowCubemaps_toggled() {}
void MainWindow::on_actionShowWaterTextures_toggled() {}
void MainWindow::on_actionShowWaterOSD_toggled() {}
void MainWindow::on_actionShowWater_toggled() {}
void MainWindow::on_actionContextHelp_toggled() {}
void MainWindow::on_actionPerformanceWindow_toggled() {}
void MainWindow::on_actionShowOnscreenDiagnostics_toggled() {}
void MainWindow::on_actionShowCloudCrossSections_toggled() {}
void MainWindow::on_actionShow2DCloudTextures_toggled() {}
void MainWindow::on_actionShowRainTextures_toggled() {}
void MainWindow::on_actionShowLightVolume_toggled() {}
void MainWindow::on_actionShowFades_toggled() {}
void MainWindow::on_actionShowTerrain_toggled() {}
void MainWindow::on_actionMakeCubemaps_toggled() {}
void MainWindow::on_actionUseHdrPostprocessor_toggled() {}
void MainWindow::on_actionUseSkyBuffer_toggled() {}
void MainWindow::on_actionShowMap_toggled() {}
void MainWindow::on_actionShowTerrainGrid_toggled() {}
void MainWindow::on_actionShowDepthBuffers_toggled() {}
void MainWindow::on_actionShowHDRTextures_toggled() {}
void MainWindow::on_actionShowPlanets_toggled() {}
void MainWindow::on_actionShowSky_toggled() {}
void MainWindow::on_actionShowAtmospherics_toggled() {}
void MainWindow::on_actionShowGodrays_toggled() {}
void MainWindow::on_actionShowFlares_toggled() {}
void MainWindow::on_actionShowWaterWireframes_toggled() {}
void MainWindow::on_actionMixCloudsAndTerrain_toggled() {}
void MainWindow::on_actionPropertiesWindow_toggled() {}
void MainWindow::on_actionTimelineWindow_toggled() {}
void MainWindow::on_actionSceneWindow_toggled() {}
void MainWindow::on_actionMapWindow_toggled() {}
void MainWindow::on_actionRaiseTerrain_toggled() {}
void MainWindow::on_actionFlattenTerrain_toggled() {}
void MainWindow::on_glow_toggled() {}
void MainWindow::on_actionShowSiderealDisplay_toggled() {}
void MainWindow::on_actionShowQueries_toggled() {}
void MainWindow::on_actionShowGroundGrid_toggled() {}
void MainWindow::on_forceResolution_valueChanged() {}
void MainWindow::generateHeightmap() {}
void MainWindow::setThermalErosion(bool) {}
void MainWindow::setWaterErosion(bool) {}
void MainWindow::addFilter(QString) {}
