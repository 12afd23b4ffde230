#pragma once
// The editor's one top-level window. It owns the generated form, the renderer host, the three timers, the
// undo snapshots and the recent-sequence actions; its constructor also makes the run's Environment and
// the scene provider, initialises the device manager, hands the data to the dock widgets and connects
// every signal that the form's connection by name does not cover (a failed connection throws
// std::runtime_error "Failed to connect signal/slot."). The destructor deletes the provider, the
// renderer, shuts the device manager down, deletes the undo snapshots and then the Environment.
//
// The slots named on_<object>_<signal> take no arguments and are connected by name at the end of the
// form's set-up; the others are connected by the constructor or called directly.
#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QSettings;
class QShowEvent;
class QTimer;

namespace orvel::opengl
{
class RendererHost;
}
namespace orvel::sky
{
class ChunkInputOutput;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    static constexpr int kRecentFileCount = 8;

    MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // Set-up operations of the start-up.
    void setRunMode(int mode, float quitTimeSeconds);
    void setShaderBuildMode(int mode);
    void setBranch(const QString& branch);
    void setHelpPath(const QString& path);
    void setShaderBinaryPath(const char* path);
    void pushShaderPath(const char* path);

    // The application name of the settings files: "Aerochron", "_debug" in debug mode, then "_" and the
    // branch when there is one.
    QString settingsApplicationName() const;

    // The language of the form's texts ("en", "fr" or "ja"; anything else changes nothing).
    void setLanguage(const QString& language);
    // Applies the style sheet "qss/<name in lower case>.qss" of the current directory.
    void loadStyleSheet(const QString& name);
    // Deletes every undo snapshot.
    void clearUndo();

    // What tests and the start-up read.
    Ui_MainWindowClass& form() { return ui; }
    orvel::opengl::RendererHost* getRenderer() const { return renderer; }
    QTimer* getIdleTimer() const { return idleTimer; }
    QTimer* getAutoSaveTimer() const { return autoSaveTimer; }
    QTimer* getProfilingTimer() const { return profilingTimer; }
    QAction* const* getRecentFileActions() const { return recentFileActs; }
    int getRunMode() const { return runMode; }
    float getQuitTime() const { return quitTime; }
    const QString& getBranch() const { return branchName; }
    const QString& getHelpPath() const { return helpPath; }
    const QString& getShaderBinaryPath() const { return shaderBinaryPath; }

  public slots:
    // Render view and window events.
    void setInfraRed(bool on);
    void setInfraRedIntegrationFactors(float a, float b, float c);
    void lookAtSun();
    void lookAtMoon();
    void resetCamera();
    void setCameraSpeed(float speed);
    void generateColours(unsigned int);
    void on_glWidget_viewUpdated();
    void on_OpenGL_toggled();
    void on_directX11_toggled();
    void on_directX11Oculus_toggled();
    void on_directX11Distortion_toggled();
    void on_oculusVR_toggled();
    void timeChanged();
    void propertiesChanged();
    void update3dViews();
    void receiveKeyReleased(QKeyEvent* event);
    // Frame tick and playback.
    void Idle();
    void AutoSave();
    void updateProfiling();
    void on_actionPlay_toggled();
    void on_actionStep_triggered();
    void on_actionInteractiveCloudTool_changed();
    void on_actionVortexTool_changed();
    // Languages and help.
    void on_actionEnglish_triggered();
    void on_actionFrench_triggered();
    void on_actionGerman_triggered();
    void on_actionJapanese_triggered();
    void on_actionHelp_triggered();
    // Sequence documents.
    void on_actionSave_triggered();
    void on_actionSelectAll_triggered();
    void on_copySequence_triggered();
    void openRecentFile();
    void on_actionLoadBinary_triggered();
    void on_actionLoadAsText_triggered();
    void on_actionQuit_triggered();
    void on_actionSaveAsText_triggered();
    void on_actionSaveAsBinary_triggered();
    void on_actionNew_triggered();
    void loadLastEditedFile();
    // Undo.
    void storeForUndo();
    void on_actionUndo_triggered();
    // Image and scene outputs.
    void on_actionPrecompileShaders_triggered();
    void on_actionSaveScreenshot_triggered();
    void on_actionCopyScreenshot_triggered();
    void on_saveScreenshot_clicked();
    void on_actionSaveCubemap_triggered();
    void on_actionExportCloudLayerToFbx_triggered();
    void on_actionLoadStars_triggered();
    void on_actionSaveStars_triggered();
    void on_actionReloadShaders_triggered();
    void on_actionReloadTextures_triggered();
    void on_actionLoad3DObject_triggered();
    void on_actionAddVolume_triggered();
    void on_actionRemoveVolume_triggered();
    // Render options and view toggles.
    void on_skyTimelineWidget_selectionChanged();
    void on_antialiasing_valueChanged();
    void on_maxResolution_valueChanged();
    void on_amortization_valueChanged();
    void on_sphericalHarmonicsBands_valueChanged();
    void on_skyBrightness_valueChanged();
    void on_cloudSlices_valueChanged();
    void on_timeMultiplier_valueChanged();
    void on_flipViewsButton_clicked();
    void on_actionFullScreen_toggled();
    void on_actionShowEarthShadow_toggled();
    void on_actionShowCubemaps_toggled();
    void on_actionShowWaterTextures_toggled();
    void on_actionShowWaterOSD_toggled();
    void on_actionShowWater_toggled();
    void on_actionContextHelp_toggled();
    void on_actionPerformanceWindow_toggled();
    void on_actionShowOnscreenDiagnostics_toggled();
    void on_actionShowCloudCrossSections_toggled();
    void on_actionShow2DCloudTextures_toggled();
    void on_actionShowRainTextures_toggled();
    void on_actionShowLightVolume_toggled();
    void on_actionShowFades_toggled();
    void on_actionShowTerrain_toggled();
    void on_actionMakeCubemaps_toggled();
    void on_actionUseHdrPostprocessor_toggled();
    void on_actionUseSkyBuffer_toggled();
    void on_actionShowMap_toggled();
    void on_actionShowTerrainGrid_toggled();
    void on_actionShowDepthBuffers_toggled();
    void on_actionShowHDRTextures_toggled();
    void on_actionShowPlanets_toggled();
    void on_actionShowSky_toggled();
    void on_actionShowAtmospherics_toggled();
    void on_actionShowGodrays_toggled();
    void on_actionShowFlares_toggled();
    void on_actionShowWaterWireframes_toggled();
    void on_actionMixCloudsAndTerrain_toggled();
    void on_actionPropertiesWindow_toggled();
    void on_actionTimelineWindow_toggled();
    void on_actionSceneWindow_toggled();
    void on_actionMapWindow_toggled();
    void on_actionRaiseTerrain_toggled();
    void on_actionFlattenTerrain_toggled();
    void on_glow_toggled();
    void on_actionShowSiderealDisplay_toggled();
    void on_actionShowQueries_toggled();
    void on_actionShowGroundGrid_toggled();
    void on_forceResolution_valueChanged();
    void generateHeightmap();
    void setThermalErosion(bool on);
    void setWaterErosion(bool on);
    void addFilter(QString name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool updatingControls = false;
    bool startMaximized = false;
    QString helpPath;
    QString curFile;
    // The renderer host of the views, with the frame renderer inside it.
    orvel::opengl::RendererHost* renderer = nullptr;
    Ui_MainWindowClass ui;
    QTimer* idleTimer = nullptr;
    QTimer* autoSaveTimer = nullptr;
    QTimer* profilingTimer = nullptr;
    float timeStepMultiplier = 1.0f;
    std::deque<orvel::sky::ChunkInputOutput*> undoStack;
    QString shaderBinaryPath;
    QAction* recentFileActs[kRecentFileCount] = {};
    bool experimentalFeaturesEnabled = false;
    int runMode = 0;
    float quitTime = 1.0f;
    QString branchName;

    // What each part of the window adds, in the file that implements it.

    // Render views, the camera and window events (mainwindow_views.cpp).
  public:

  private:
    // The show event reads the settings and wires the views once, at the first show; later show events
    // (a restore from minimised, a desktop switch) only repaint.
    bool firstShowDone = false;

    // The frame tick and playback (mainwindow_tick.cpp).
  public:
    // The per-frame update with the sequence's time step.
    void tick(float step);
    // The status text of the last visible profiling update (no control shows it).
    const QString& getProfilingStatus() const { return profilingStatus; }
    // While playing, the sequence moves by 0.01 times this per tick; the time-multiplier control sets it,
    // tests also directly (the control stops at its maximum).
    void setTimeStepMultiplier(float multiplier) { timeStepMultiplier = multiplier; }

  private:
    QString profilingStatus;

    // Languages, the style sheet and help (mainwindow_language.cpp).
  public:
    // Says on the log whether a file exists.
    static void reportFileExists(const QString& path);

  private:

    // Sequence documents and undo snapshots (mainwindow_documents.cpp).
  public:
    void setCurrentFile(const QString& fileName);
    void updateRecentFileActions();
    void loadSequenceText(const QString& fileName);
    // False when the file could not be written (the old file is then left as it was).
    bool saveSequenceText(const QString& fileName);
    void loadSequenceBinary(const QString& fileName);
    // True when closing or replacing the sequence may go on.
    bool maybeSave();
    // The file-name part of a path.
    static QString strippedName(const QString& path);
    // The name a save dialog's answer is written under: a file name without an extension gets the
    // extension of the chosen type (the first "*.ext" of the filter; none for "*.*").
    static QString withTypeExtension(const QString& fileName, const QString& selectedFilter);
    // A save dialog with the main window as parent and no start folder; its answer with the chosen type's
    // extension added (withTypeExtension), or an empty text when it was cancelled.
    QString askSaveFileName(const QString& caption, const QString& filter);
    // While playback is off, writes the recovery copy "recovery.sq" (a text save) into the cache folder,
    // making the folder when it is missing. A failure goes to the log only. True when the file was written.
    // The unattended run writes none.
    bool saveRecoveryFile();
    // The file to open at start-up: the stored name, replaced by each argument that ends in ".seq" or
    // ".sq" (and is longer than that ending), the last one winning.
    static QString lastEditedFileName(const QString& storedName, const QStringList& arguments);
    // What loadLastEditedFile does, with these arguments in place of the program's. It first removes the
    // temporaries that killed saves left beside that file, the recent files and the recovery copy.
    void openLastEditedFile(const QStringList& arguments);
    void removeStaleTemporaries(const QString& fileName);
    // The undo snapshots held (oldest first).
    const std::deque<orvel::sky::ChunkInputOutput*>& getUndoSnapshots() const { return undoStack; }

  private:
    // Keeps errno as it was across the file system calls of Qt, which leave it set on ordinary misses (a
    // settings file that does not exist yet), so that the editor's errno checks report only real faults.
    struct KeepErrno
    {
        int saved;
        KeepErrno();
        ~KeepErrno();
    };
    // Writes the whole file through a temporary beside it that replaces the file only once complete; an
    // existing file marked read-only is not replaced. On failure the old file stays as it was and
    // documentError holds the system's reason.
    bool writeDocumentFile(const QString& fileName, const QByteArray& bytes);
    // The text of a text save: the "camera" element, then the sequence.
    std::string sequenceText() const;
    // Says on the log, and in a message box unless the run is unattended, that a document operation failed.
    void reportDocumentFailure(const QString& text, bool warnOnLog);
    // Shows the sequence's keyframers on the time line again and hands the time line to the editors.
    void reattachKeyframers(bool withWater);
    // The reason of the last failed write.
    QString documentError;

    // Settings (mainwindow_settings.cpp).
  public:
    void readSettings();
    void writeSettings();
    // What reading the settings set: the window is to be shown maximized; the time line's experimental
    // features.
    bool getStartMaximized() const { return startMaximized; }
    bool getExperimentalFeaturesEnabled() const { return experimentalFeaturesEnabled; }
    // The value of a key of the settings' current group converted to the type, or the default when the
    // group does not hold the key.
    static bool readBoolSetting(QSettings& settings, const QString& key, bool defaultValue);
    static int readIntSetting(QSettings& settings, const QString& key, int defaultValue);
    static float readFloatSetting(QSettings& settings, const QString& key, float defaultValue);
    static QString readStringSetting(QSettings& settings, const QString& key, const QString& defaultValue);

  private:
    // A key of the settings that lives in a control of the form: a check state (action or button), an
    // int or float slider edit, an int stored as a float, or the place of the dock widgets' own keys.
    struct ControlSetting
    {
        enum Kind
        {
            Check,
            Int,
            Float,
            IntAsFloat,
            WidgetKeys
        };
        const char* key;
        Kind kind;
        QObject* control;
        double defaultValue;
    };
    // The control keys of the group "view", in the order they are read.
    std::vector<ControlSetting> viewControlSettings();

    // Image and scene outputs (mainwindow_outputs.cpp).
  public:
    // The name a screenshot of `name` is written under: every ".png" of the file's own name becomes
    // "_DX11.png"; then, while `exists` says the name is taken, a counter (1, 2, ...) puts its digits before
    // the file name's last "." (at its end when it has none), the digits adding up from one try to the next.
    // Folders in the name never change.
    static QString screenshotFileName(const QString& name, const std::function<bool(const QString&)>& exists);
    // A screenshot of the render view at width x height (0: the renderer's size), under the next free name
    // of screenshotFileName; nothing without a renderer or with the view switched off.
    void writeScreenshot(const QString& fileName, int width, int height, float exposure, float gamma);

  private:
    // An output that wrote nothing: the text on the log and, unless the run is unattended, in a message box
    // (the renderers and libraries put their own reasons on the log).
    void reportOutputFailure(const QString& text);
    // Imports a 3D object file into the scene, at the camera (sceneimportwatch.h).
    void load3DObject(const QString& file);

    // Render options, view toggles and the terrain tools (mainwindow_renderoptions.cpp).
  public:
    // Brings the controls in line with the data (the window actions with their docks, Undo with the
    // snapshots, the editors with the sequence and the selection) and hands every option to the renderers;
    // with enable, also enables the time line. The window's signals are blocked meanwhile.
    void refreshControls(bool enable);
    // Hands every render option of the controls to the renderers again (not the rain-texture, HDR-texture
    // and earth-shadow toggles: the renderers keep what they were last given).
    void reapplyRenderOptions();
    // The time line's speed factor, the last value of the time-multiplier control.
    float getTimeStepMultiplier() const { return timeStepMultiplier; }
    // The number of overlays switched on: the overlay actions of "Onscreen displays" that are checked, one
    // for an active cloud tool and one for a selection that holds a storm.
    int activeOverlayCount() const;
    // Hands that number to the frame renderer, which draws its overlays only while it is above 0.
    void updateOverlayCount();
    // Does nothing. The form has no action of that name, so it is no slot: the connection by name would
    // look for the action and warn at every start.
    void on_actionSaveCloudTexture_triggered();

  private:
};
