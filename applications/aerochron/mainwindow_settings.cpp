/*
 * Restores the window, the controls, the camera and the scene folder from an INI file and writes
 * them back under the same groups and keys. One table of view controls drives both directions, so
 * a row added there is read and written alike, while the other groups are spelled out in both
 * methods and have to be kept in step by hand. Reading puts the values into the controls first and
 * then calls refreshControls, which passes them on to the renderers. The field of view is kept
 * aside and applied after that.
 */
#include "mainwindow.h"

#include "editorstate.h"
#include "editorstatics.h"
#include "startup.h"
#include "platform/base/runtimeerror.h"
#include "platform/scene/provider.h"
#include "platform/qtwidgets/qintslideredit.h"
#include "platform/qtwidgets/qslideredit.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <memory>

// Settings: the window layout, the view and render options, playback, the camera and the scene folder,
// kept from one run to the next in the user's INI settings file. The controls hold the values during a
// run: reading sets the controls (whose slots pass the values on), writing takes them back.

using namespace aerochron;

namespace
{
// Actions and buttons share no checkable base class in Qt, hence the two casts. A null pointer or
// an object of another kind counts as unchecked.
bool IsChecked(QObject* control)
{
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isChecked();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->isChecked();
    return false;
}

// An object that is neither an action nor a button is left alone, matching the false that
// IsChecked gives for it.
void SetChecked(QObject* control, bool on)
{
    if (auto* action = qobject_cast<QAction*>(control))
        action->setChecked(on);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setChecked(on);
}

// Null covers a missing widget, a widget without a layout and a layout that is not a box layout.
// Reader and writer both skip the view direction in these cases.
QBoxLayout* ViewsLayout(QWidget* views)
{
    return views ? qobject_cast<QBoxLayout*>(views->layout()) : nullptr;
}
} // namespace

// The key is looked up in the group that is open at the call. The default stands in for a missing
// key only: a stored value that does not convert gives the result of the Qt conversion, so text
// that is no number reads as 0 in the integer version, not as the default.
bool MainWindow::readBoolSetting(QSettings& settings, const QString& key, bool defaultValue)
{
    return settings.contains(key) ? settings.value(key).toBool() : defaultValue;
}

int MainWindow::readIntSetting(QSettings& settings, const QString& key, int defaultValue)
{
    return settings.contains(key) ? settings.value(key).toInt() : defaultValue;
}

float MainWindow::readFloatSetting(QSettings& settings, const QString& key, float defaultValue)
{
    return settings.contains(key) ? settings.value(key).toFloat() : defaultValue;
}

QString MainWindow::readStringSetting(QSettings& settings, const QString& key, const QString& defaultValue)
{
    return settings.contains(key) ? settings.value(key).toString() : defaultValue;
}

// Builds the table afresh from the form, so the form has to be set up before the call. The kind of
// a row decides the cast made on its control, so a row with the wrong kind would treat one widget
// class as another. Defaults are numbers for every kind; for a check mark, anything but 0 means
// on.
std::vector<MainWindow::ControlSetting> MainWindow::viewControlSettings()
{
    using S = ControlSetting;
    // Reading follows the order of the rows, and setting a control can run its slot at once, so
    // moving a row changes when its option is applied. The WidgetKeys row has no control of its
    // own: it marks the point at which the edit widgets handle their own keys.
    return {
        {"fullScreen", S::Check, ui.actionFullScreen, 0},
        {"showOnscreenDiagnostics", S::Check, ui.actionShowOnscreenDiagnostics, 0},
        {"rescaleWithWidth", S::Check, ui.cloudKeyframeEditWidget->getUi()->rescaleWithWidth, 1},
        {"showFades", S::Check, ui.actionShowFades, 0},
        {"showLightVolume", S::Check, ui.actionShowLightVolume, 0},
        {"showMap", S::Check, ui.actionShowMap, 0},
        {"showTerrainGrid", S::Check, ui.actionShowTerrainGrid, 0},
        {"useHdrPostprocessor", S::Check, ui.actionUseHdrPostprocessor, 1},
        {"useSkyBuffer", S::Check, ui.actionUseSkyBuffer, 1},
        {"showTerrain", S::Check, ui.actionShowTerrain, 1},
        {"makeCubemaps", S::Check, ui.actionMakeCubemaps, 1},
        {"showPlanets", S::Check, ui.actionShowPlanets, 1},
        {"showSky", S::Check, ui.actionShowSky, 1},
        {"showAtmospherics", S::Check, ui.actionShowAtmospherics, 1},
        {"showGodrays", S::Check, ui.actionShowGodrays, 1},
        {"mixCloudsAndTerrain", S::Check, ui.actionMixCloudsAndTerrain, 1},
        {"showFlares", S::Check, ui.actionShowFlares, 1},
        {"showCloudCrossSections", S::Check, ui.actionShowCloudCrossSections, 0},
        {"show2DCloudTextures", S::Check, ui.actionShow2DCloudTextures, 0},
        {"skyBrightness", S::Float, ui.skyBrightness, 1.0},
        {"", S::WidgetKeys, nullptr, 0},
        {"antialiasing", S::Int, ui.antialiasing, 0},
        {"maxResolution", S::Int, ui.maxResolution, 512},
        {"maxCpuProfileLevel", S::Int, ui.maxCpuProfileLevel, 4},
        {"maxGpuProfileLevel", S::Int, ui.maxGpuProfileLevel, 4},
        {"amortization", S::Int, ui.amortization, 1},
        {"sphericalHarmonicsBands", S::Int, ui.sphericalHarmonicsBands, 0},
        {"siderealDisplay", S::Check, ui.actionShowSiderealDisplay, 0},
        {"showQueries", S::Check, ui.actionShowQueries, 0},
        {"showGroundGrid", S::Check, ui.actionShowGroundGrid, 0},
        {"glow", S::Check, ui.glow, 0},
        {"showCubemaps", S::Check, ui.actionShowCubemaps, 0},
        {"cloudSlices", S::IntAsFloat, ui.cloudSlices, 200},
        {"OpenGL", S::Check, ui.OpenGL, 0},
        {"directX11", S::Check, ui.directX11, 1},
        {"cpuSky", S::Check, ui.cpuSky, 0},
    };
}

void MainWindow::readSettings()
{
    // Qt's file probing (translations, style sheets, fonts) leaves errno set on ordinary misses; the
    // checks below report what the reading itself leaves.
    errno = 0;
    // The flag is up while the controls are filled, so slots that look at it do not take the
    // restored values for input by the user.
    startMaximized = false;
    updatingControls = true;
    float fieldOfView = 40.0f;

    // Qt leaves errno set when the file does not exist yet: that is a first run, not a fault.
    std::unique_ptr<QSettings> file;
    // Declared outside the block because QTemporaryDir deletes its folder when it is destroyed,
    // and the settings in that folder are read until the end of the method.
    std::unique_ptr<QTemporaryDir> emptyFolder;
    QSettings* source = nullptr;
    {
        KeepErrno keep;
        file = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Orvel",
                                           settingsApplicationName());
        // The test looks at the user's file before an unattended run swaps it for the empty one,
        // so firstRun tells whether the user has settings in that case too.
        if (!QFileInfo::exists(file->fileName()))
            GetEditorState().firstRun = true;
        source = file.get();
        // The unattended run starts from the defaults. It reads an empty file instead of clearing the
        // user's: the run writes its own values over the file when it closes.
        if (runMode & kRunModeCruiseControl)
        {
            emptyFolder = std::make_unique<QTemporaryDir>();
            file = std::make_unique<QSettings>(emptyFolder->filePath("defaults.ini"), QSettings::IniFormat);
            // The assignment above destroyed the first QSettings object, so source has to be
            // pointed at the new one before it is used again.
            source = file.get();
        }
        // This has to stay inside the block, while keep is alive, so that an errno from loading
        // the file does not reach the check that follows.
        source->contains("mainwindow/size"); // reads the file now
    }
    QSettings& settings = *source;
    ORVEL_ERRNO_CHECK();

    settings.beginGroup("mainwindow");
    // Position and size go first as a fallback. restoreGeometry below replaces them if its saved
    // bytes are valid, and changes nothing if they are missing or damaged.
    move(settings.value("position").toPoint());
    resize(settings.value("size").toSize());
    // A first run starts maximized whatever the file holds; later runs take the stored flag.
    startMaximized = GetEditorState().firstRun ? true : readBoolSetting(settings, "maximized", false);
    restoreGeometry(settings.value("mainWindowGeometry").toByteArray());
    // The version number has to equal the one given to saveState in writeSettings, or Qt refuses
    // the saved state of the docks and toolbars.
    restoreState(settings.value("mainWindowState").toByteArray(), 0);
    if (settings.contains("viewLayout"))
    {
        const auto direction = QBoxLayout::Direction(readIntSetting(settings, "viewLayout", 0));
        QBoxLayout* layout = ViewsLayout(ui.views);
        // Only the four directions of QBoxLayout, 0 to 3, are accepted; a stored 2, for instance,
        // stacks the views from top to bottom. The layout is not touched if it already has that
        // direction.
        if (layout && direction >= QBoxLayout::LeftToRight && direction <= QBoxLayout::BottomToTop &&
            layout->direction() != direction)
            layout->setDirection(direction);
    }
    settings.endGroup();
    ORVEL_ERRNO_CHECK();

    settings.beginGroup("view");
    for (const ControlSetting& entry : viewControlSettings())
    {
        switch (entry.kind)
        {
        case ControlSetting::Check:
            SetChecked(entry.control, readBoolSetting(settings, entry.key, entry.defaultValue != 0.0));
            break;
        case ControlSetting::Int:
            static_cast<QIntSliderEdit*>(entry.control)
                ->setValue(QVariant(readIntSetting(settings, entry.key, int(entry.defaultValue))));
            break;
        case ControlSetting::IntAsFloat:
            // The number is stored as a float and cut to an integer here: 200.0 gives 200, and
            // 150.7 would give 150.
            static_cast<QIntSliderEdit*>(entry.control)
                ->setValue(QVariant(int(readFloatSetting(settings, entry.key, float(entry.defaultValue)))));
            break;
        case ControlSetting::Float:
            static_cast<QSliderEdit*>(entry.control)
                ->setValue(QVariant(readFloatSetting(settings, entry.key, float(entry.defaultValue))));
            break;
        case ControlSetting::WidgetKeys:
            // The view group is still open, so the widgets share it with the rows of the table,
            // and their keys must not clash with those rows.
            ui.cameraWidget->readSettings(settings);
            ui.cloudLayerEditWidget->readSettings(settings);
            ui.skyEditWidget->readSettings(settings);
            ui.keyframeEditWidget->readSettings(settings);
            ui.cloudKeyframeEditWidget->readSettings(settings);
            ui.simulationWidget->readSettings(settings);
            break;
        }
    }
    orvel::crossplatform::Camera* camera = mouseHandler.GetCamera();
    // CameraX stands for the whole position: without it the camera stays where it is, and with it
    // a missing Y or Z counts as 0. The mouse handler must have a camera by now, since the pointer
    // is used untested.
    if (settings.contains("CameraX"))
        camera->SetPosition(orvel::math::Vector3(readFloatSetting(settings, "CameraX", 0.0f),
                                                 readFloatSetting(settings, "CameraY", 0.0f),
                                                 readFloatSetting(settings, "CameraZ", 0.0f)));
    // The orientation follows the same pattern with CameraQx. The default of 1 for the scalar part
    // gives the identity rotation when the other parts are 0.
    if (settings.contains("CameraQx"))
        camera->SetOrientation(orvel::math::Quaternion(
            readFloatSetting(settings, "CameraQx", 0.0f), readFloatSetting(settings, "CameraQy", 0.0f),
            readFloatSetting(settings, "CameraQz", 0.0f), readFloatSetting(settings, "CameraQs", 1.0f)));
    fieldOfView = readFloatSetting(settings, "CameraFieldOfView", 40.0f);
    settings.endGroup();

    settings.beginGroup("Performance");
    // The two profile levels are also rows of the view table. This group is read later, so its
    // value, or 4 if the key is missing, is the one that stays.
    ui.maxCpuProfileLevel->setValue(QVariant(readIntSetting(settings, "MaxCpuProfileLevel", 4)));
    ui.maxGpuProfileLevel->setValue(QVariant(readIntSetting(settings, "MaxGpuProfileLevel", 4)));
    settings.endGroup();

    settings.beginGroup("Playback");
    ui.actionPlay->setChecked(readBoolSetting(settings, "play", false));
    ui.timeMultiplier->setValue(QVariant(readFloatSetting(settings, "timeMultiplier", 0.0f)));
    settings.endGroup();

    settings.beginGroup("UI");
    // The character data belongs to a temporary byte array that lives until the end of this
    // statement. Without a stored folder the path is set to an empty string.
    orvel::scene::SetScenePathUtf8(readStringSetting(settings, "sceneDirectory", QString()).toUtf8().constData());
    experimentalFeaturesEnabled = readBoolSetting(settings, "experimentalFeatures", false);
    settings.endGroup();

    // Setting a control to the value it already has sends no signal, so this call makes sure that
    // the options are passed on all the same. False leaves the enabled state of the time line
    // alone.
    refreshControls(false);
    updatingControls = false;
    mouseHandler.setFov(fieldOfView);
}

void MainWindow::writeSettings()
{
    KeepErrno keep;
    // Opens the user's file in every run mode. QSettings saves pending changes when it is
    // destroyed at the end of the method, which also happens after an exception caught below.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Orvel", settingsApplicationName());
    try
    {
        settings.beginGroup("mainwindow");
        settings.setValue("size", size());
        settings.setValue("position", pos());
        settings.setValue("maximized", false);
        settings.setValue("mainWindowGeometry", saveGeometry());
        settings.setValue("mainWindowState", saveState(0));
        if (QBoxLayout* layout = ViewsLayout(ui.views))
            settings.setValue("viewLayout", int(layout->direction()));
        settings.endGroup();

        settings.beginGroup("view");
        // Walks the same table as readSettings, so each key is written with the kind it will be
        // read back with.
        for (const ControlSetting& entry : viewControlSettings())
        {
            switch (entry.kind)
            {
            case ControlSetting::Check:
                settings.setValue(entry.key, IsChecked(entry.control));
                break;
            case ControlSetting::Int:
                settings.setValue(entry.key, static_cast<QIntSliderEdit*>(entry.control)->intValue());
                break;
            case ControlSetting::IntAsFloat:
                // Written as a float to match the reader, so 200 slices are stored as 200.0.
                settings.setValue(entry.key, float(static_cast<QIntSliderEdit*>(entry.control)->intValue()));
                break;
            case ControlSetting::Float:
                settings.setValue(entry.key, static_cast<QSliderEdit*>(entry.control)->floatValue());
                break;
            case ControlSetting::WidgetKeys:
                // The widgets write into the open view group, the same one in which their
                // readSettings looks.
                ui.cameraWidget->writeSettings(settings);
                ui.cloudLayerEditWidget->writeSettings(settings);
                ui.cloudKeyframeEditWidget->writeSettings(settings);
                ui.skyEditWidget->writeSettings(settings);
                ui.keyframeEditWidget->writeSettings(settings);
                ui.simulationWidget->writeSettings(settings);
                break;
            }
        }
        settings.setValue("forceResolution", ui.forceResolution->intValue());
        const orvel::crossplatform::Camera* camera = mouseHandler.GetCamera();
        const orvel::math::Vector3& position = camera->GetPosition();
        const orvel::math::Quaternion& orientation = camera->GetOrientation();
        settings.setValue("CameraX", position.x);
        settings.setValue("CameraY", position.y);
        settings.setValue("CameraZ", position.z);
        settings.setValue("CameraQx", orientation.x);
        settings.setValue("CameraQy", orientation.y);
        settings.setValue("CameraQz", orientation.z);
        settings.setValue("CameraQs", orientation.s);
        // The angle comes from the mouse handler and not from the camera, since that is where
        // readSettings puts it back.
        settings.setValue("CameraFieldOfView", mouseHandler.getFov());
        settings.endGroup();

        settings.beginGroup("Performance");
        settings.setValue("MaxCpuProfileLevel", ui.maxCpuProfileLevel->intValue());
        settings.setValue("MaxGpuProfileLevel", ui.maxGpuProfileLevel->intValue());
        settings.endGroup();

        settings.beginGroup("Playback");
        settings.setValue("play", ui.actionPlay->isChecked());
        settings.setValue("timeMultiplier", ui.timeMultiplier->floatValue());
        settings.endGroup();

        settings.beginGroup("UI");
        settings.setValue("sceneDirectory", QString::fromUtf8(orvel::scene::GetScenePathUtf8().c_str()));
        settings.setValue("experimentalFeatures", experimentalFeaturesEnabled);
        settings.endGroup();
    }
    catch (...)
    {
        // What was written before stays written.
    }
}
