/*
 * Hands the values of the editor's controls to the renderers, shows the edit panels that fit the
 * time-line selection, and brings controls and renderers back in line on request. A slot finds its
 * renderer through the small lookup functions at the top, which go from the host to the frame
 * renderer and from there to the weather, cloud, atmospherics or HDR renderer. The slots run when
 * a control changes, and refreshControls also calls many of them directly, so that a renderer gets
 * values whose controls did not change. Toggles for overlays recount the active overlays as well
 * and pass the total to the frame renderer.
 */
#include "mainwindow.h"

#include "editorstatics.h"
#include "renderview/rendererhost.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/skykeyframer.h"

#include <QBoxLayout>
#include <QSignalBlocker>
#include <QWhatsThis>

// Render options, view toggles and the terrain tools.
//
// The controls of the form are the only store of the options: each slot reads its control and hands the
// value to the renderer that holds it. A renderer reached through a missing object on the way (no host yet,
// no cloud or atmospherics renderer before the device is handed over) is skipped; the slot still repaints.

using namespace aerochron;
using orvel::clouds::BaseCloudRenderer;
using orvel::clouds::BaseWeatherRenderer;
using orvel::clouds::ZenthraRenderer;
using orvel::opengl::RendererHost;

namespace
{
// The lookups return null at the first missing link, and the later ones build on this one, so a
// caller needs a single null test for the whole path. The pointer is looked up again at each use
// instead of being stored, so a slot does not hold on to a renderer that has since been replaced.
ZenthraRenderer* FrameRendererOf(RendererHost* host)
{
    return host ? host->GetZenthraRenderer() : nullptr;
}

BaseWeatherRenderer* WeatherRendererOf(RendererHost* host)
{
    ZenthraRenderer* frame = FrameRendererOf(host);
    return frame ? frame->GetOrvelWeatherRenderer() : nullptr;
}

orvel::crossplatform::HdrRenderer* HdrRendererOf(RendererHost* host)
{
    ZenthraRenderer* frame = FrameRendererOf(host);
    return frame ? frame->GetOrvelHDRRenderer() : nullptr;
}

// A null result can mean a missing host, frame renderer, weather renderer or cloud renderer.
// Callers treat these alike and skip the setter.
BaseCloudRenderer* CloudRendererOf(RendererHost* host)
{
    BaseWeatherRenderer* weather = WeatherRendererOf(host);
    return weather ? weather->GetBaseCloudRenderer() : nullptr;
}

orvel::sky::BaseAtmosphericsRenderer* AtmosphericsRendererOf(RendererHost* host)
{
    BaseWeatherRenderer* weather = WeatherRendererOf(host);
    return weather ? weather->GetBaseAtmosphericsRenderer() : nullptr;
}

// A value that Qt cannot convert to a number arrives as 0, with no sign of the failure.
int IntValue(const QIntSliderEdit* edit)
{
    return edit->value().toInt();
}

float FloatValue(const QSliderEdit* edit)
{
    return edit->value().toFloat();
}
} // namespace

// ---- Time-line selection ----

void MainWindow::on_skyTimelineWidget_selectionChanged()
{
    // refreshControls calls this slot directly too, so it has to work when the selection has not
    // changed and when there is no renderer host yet.
    loadStyleSheet("orvel");
    SkyTimelineWidget* timeline = ui.skyTimelineWidget;
    bool anyShown = false;
    // Besides setting the visibility, showWhen records whether a panel was shown. One call with
    // show true is enough: if just the sky is selected, anyShown turns true at the sky panel,
    // stays true through the later calls, and viewProperties ends up hidden.
    auto showWhen = [&anyShown](QWidget* widget, bool show) {
        widget->setVisible(show);
        anyShown = anyShown || show;
    };
    const int layer = timeline->getSelectedCloudLayer();
    // A negative layer means that no cloud layer is selected. The widget is given that index as
    // well, and the next line hides it.
    ui.cloudLayerEditWidget->setIndex(layer);
    showWhen(ui.cloudLayerEditWidget, layer >= 0);
    showWhen(ui.cloudKeyframesGroupBox, timeline->AnyCloudKeyframesSelected());
    showWhen(ui.skyEditWidget, timeline->isSkySelected());
    showWhen(ui.skyKeyframesGroupBox, timeline->AnySkyKeyframesSelected());
    showWhen(ui.lightningWidget, timeline->GetSelectedStorm() >= 0);
    showWhen(ui.terrainWidget, timeline->isTerrainSelected());
    showWhen(ui.waterWidget, timeline->isWaterSelected());
    // The view properties appear only if none of the panels above is shown, so a new panel has to
    // go through showWhen too or it would be shown next to them.
    ui.viewProperties->setVisible(!anyShown);

    // These updates do not depend on which panels were just shown: hidden ones are brought up to
    // date as well.
    ui.keyframeMapWidget->update();
    ui.keyframeEditWidget->UpdateControlsFromData();
    ui.cloudKeyframeEditWidget->UpdateControlsFromData();
    ui.lightningWidget->UpdateControlsFromData();
    ui.presetsWidget->UpdateControlsFromData();
    ui.skyEditWidget->UpdateControlsFromData();
    ui.simulationWidget->UpdateControlsFromData();
    ui.waterWidget->UpdateControlsFromData();

    // The selection is static state of the renderer class, not of one renderer. It has to be set
    // before updateOverlayCount, because activeOverlayCount reads it back to look for a selected
    // storm.
    if (renderer)
        ZenthraRenderer::SetSelection(SkyTimelineWidget::GetSelection());
    updateOverlayCount();
    update();
}

// ---- Value slots ----

void MainWindow::on_antialiasing_valueChanged()
{
    // A frame renderer found here means that the host is not null, so the host can be used in the
    // block without a test of its own.
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
    {
        // A new sample count recompiles the effects, on the device once there is one.
        auto guard = renderer->MakeDeviceCurrent();
        // The guard lives until the end of this block, so the setter has to stay inside it; moved
        // out, it would recompile the effects without the guard in place.
        frame->SetAntialiasing(IntValue(ui.antialiasing));
    }
    update3dViews();
}

void MainWindow::on_maxResolution_valueChanged()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetMaximumCubemapResolution(IntValue(ui.maxResolution));
    update3dViews();
}

void MainWindow::on_amortization_valueChanged()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetAmortization(-1, IntValue(ui.amortization));
    update3dViews();
}

void MainWindow::on_sphericalHarmonicsBands_valueChanged()
{
    // The setter is the frame renderer's: it is guarded by that renderer alone.
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetSphericalHarmonicsBands(IntValue(ui.sphericalHarmonicsBands));
    update3dViews();
}

void MainWindow::on_skyBrightness_valueChanged()
{
    // An HDR renderer can only be found through a host and a frame renderer, so the chain of calls
    // in the next line does not meet a null pointer.
    if (HdrRendererOf(renderer))
        renderer->GetZenthraRenderer()->SetSkyBrightness(FloatValue(ui.skyBrightness));
    update3dViews();
}

void MainWindow::on_cloudSlices_valueChanged()
{
    // The count is read once, so the keyframer and the limits of the cloud renderer come from the
    // same number.
    const int slices = IntValue(ui.cloudSlices);
    // The keyframer keeps the count for cloud renderers made later, so it gets it whatever renderer exists.
    if (environment && environment->cloudKeyframer)
        environment->cloudKeyframer->SetDefaultNumSlices(slices);
    if (BaseCloudRenderer* clouds = CloudRendererOf(renderer))
    {
        // Index 1 gets half the count of index 0, rounded down by the integer division: 200 gives
        // 200 and 100, and 75 gives 75 and 37.
        clouds->SetMaxSlices(0, slices);
        clouds->SetMaxSlices(1, slices / 2);
    }
    update3dViews();
}

void MainWindow::on_timeMultiplier_valueChanged()
{
    // Only the member is set and no renderer takes part, so this works before there is a host.
    // refreshControls calls it as well, which brings the member in line after the settings are
    // read even if the control kept its value.
    timeStepMultiplier = FloatValue(ui.timeMultiplier);
}

// ---- Window slots and toggles, in the order of the slot list ----

void MainWindow::on_flipViewsButton_clicked()
{
    // The cast gives null for a missing layout as well as for one that is not a box layout; the
    // button then does nothing.
    auto* layout = qobject_cast<QBoxLayout*>(ui.views->layout());
    if (!layout)
        return;
    // A direction other than top to bottom becomes top to bottom. A restored right-to-left layout
    // therefore goes to top to bottom on the first click and to left to right on the second.
    // writeSettings stores the direction that results, so it lasts into the next run.
    layout->setDirection(layout->direction() == QBoxLayout::TopToBottom ? QBoxLayout::LeftToRight
                                                                         : QBoxLayout::TopToBottom);
}

void MainWindow::on_actionFullScreen_toggled()
{
    // The window keeps its size: the docks make room for the views.
    const QSignalBlocker blocker(this);
    // The blocker silences the signals of the window itself. The docks and the actions are
    // separate objects and still send theirs.
    if (ui.actionFullScreen->isChecked())
    {
        // The check marks of the window actions are not changed here, because the other branch
        // reads from them which docks to show.
        ui.propertiesDockWidget->hide();
        ui.timelineDockWidget->hide();
        ui.keyframeMapDockWidget->hide();
        ui.sceneDockWidget->hide();
        // A performance dock in use stays visible as a floating window, so it takes no room from
        // the views. A hidden one is left hidden.
        if (!ui.performanceDockWidget->isHidden())
            ui.performanceDockWidget->setFloating(true);
    }
    else
    {
        ui.propertiesDockWidget->setVisible(ui.actionPropertiesWindow->isChecked());
        ui.timelineDockWidget->setVisible(ui.actionTimelineWindow->isChecked());
        ui.sceneDockWidget->setVisible(ui.actionSceneWindow->isChecked());
        ui.keyframeMapDockWidget->setVisible(ui.actionMapWindow->isChecked());
        ui.performanceDockWidget->setVisible(ui.actionPerformanceWindow->isChecked());
    }
}

void MainWindow::on_actionShowEarthShadow_toggled()
{
    // The earth shadow stays on whichever way the action goes.
    if (environment && environment->skyKeyframer)
        environment->skyKeyframer->SetShowEarthShadow(true);
    update3dViews();
}

void MainWindow::on_actionShowCubemaps_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowCubemaps(ui.actionShowCubemaps->isChecked());
    // This action is one of those that activeOverlayCount adds up, so the total has to be sent
    // again after each change. A new overlay toggle needs both an entry in that list and this call
    // in its slot.
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowWaterTextures_toggled() {}
void MainWindow::on_actionShowWaterOSD_toggled() {}
void MainWindow::on_actionShowWater_toggled() {}

void MainWindow::on_actionContextHelp_toggled()
{
    if (ui.actionContextHelp->isChecked())
        QWhatsThis::enterWhatsThisMode();
    else
        QWhatsThis::leaveWhatsThisMode();
}

void MainWindow::on_actionPerformanceWindow_toggled()
{
    // The dock flips whatever the check mark says; refreshControls sets the mark from the dock.
    ui.performanceDockWidget->setVisible(ui.performanceDockWidget->isHidden());
    update();
}

void MainWindow::on_actionShowOnscreenDiagnostics_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowDiagnostics(ui.actionShowOnscreenDiagnostics->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowCloudCrossSections_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowCloudCrossSections(ui.actionShowCloudCrossSections->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShow2DCloudTextures_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShow2DCloudTextures(ui.actionShow2DCloudTextures->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowRainTextures_toggled()
{
    // The setter is the weather renderer's: the guard goes through it.
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowRainTextures(ui.actionShowRainTextures->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowLightVolume_toggled()
{
    update3dViews();
}

void MainWindow::on_actionShowFades_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowFades(ui.actionShowFades->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowTerrain_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowTerrain(ui.actionShowTerrain->isChecked());
    update3dViews();
}

void MainWindow::on_actionMakeCubemaps_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetMakeCubemap(ui.actionMakeCubemaps->isChecked());
    update3dViews();
}

void MainWindow::on_actionUseHdrPostprocessor_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetUseHdrPostprocessor(ui.actionUseHdrPostprocessor->isChecked());
    update3dViews();
}

void MainWindow::on_actionUseSkyBuffer_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetUseSkyBuffer(ui.actionUseSkyBuffer->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowMap_toggled()
{
    update3dViews();
}

void MainWindow::on_actionShowTerrainGrid_toggled()
{
    update3dViews();
}

void MainWindow::on_actionShowDepthBuffers_toggled()
{
    // The action named for depth buffers drives the compositing display of the weather renderer;
    // the overlay count uses the same action.
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowCompositing(ui.actionShowDepthBuffers->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowHDRTextures_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowHDRTextures(ui.actionShowHDRTextures->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowPlanets_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowPlanets(ui.actionShowPlanets->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowSky_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowSky(ui.actionShowSky->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowAtmospherics_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowAtmospherics(ui.actionShowAtmospherics->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowGodrays_toggled()
{
    // Without an atmospherics renderer the choice waits in the check mark until
    // reapplyRenderOptions runs this slot again.
    if (orvel::sky::BaseAtmosphericsRenderer* atmospherics = AtmosphericsRendererOf(renderer))
        atmospherics->SetShowGodrays(ui.actionShowGodrays->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowFlares_toggled()
{
    // The setter is the frame renderer's: it is guarded by that renderer alone.
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowFlares(ui.actionShowFlares->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowWaterWireframes_toggled() {}
void MainWindow::on_actionMixCloudsAndTerrain_toggled() {}

void MainWindow::on_actionPropertiesWindow_toggled()
{
    ui.propertiesDockWidget->setVisible(ui.actionPropertiesWindow->isChecked());
}

void MainWindow::on_actionTimelineWindow_toggled()
{
    // While refreshControls copies the state of the dock into the mark, the dock must not be set
    // from the mark in turn.
    if (!updatingControls)
        ui.timelineDockWidget->setVisible(ui.actionTimelineWindow->isChecked());
}

void MainWindow::on_actionSceneWindow_toggled()
{
    ui.sceneDockWidget->setVisible(ui.actionSceneWindow->isChecked());
}

void MainWindow::on_actionMapWindow_toggled()
{
    ui.keyframeMapDockWidget->setVisible(ui.actionMapWindow->isChecked());
}

// Raise and flatten exclude each other: checking one unchecks the other. (Unchecking the other on every
// toggle would, through the other's slot, uncheck the action just checked.)
void MainWindow::on_actionRaiseTerrain_toggled()
{
    // If flatten is checked when raise gets checked, this slot unchecks flatten. The flatten slot
    // then runs, finds its own action unchecked and changes nothing, so the chain ends after one
    // step. Both may be unchecked at the same time.
    if (ui.actionRaiseTerrain->isChecked())
        ui.actionFlattenTerrain->setChecked(false);
}

void MainWindow::on_actionFlattenTerrain_toggled()
{
    if (ui.actionFlattenTerrain->isChecked())
        ui.actionRaiseTerrain->setChecked(false);
}

void MainWindow::on_glow_toggled()
{
    // Glow is an option of the HDR renderer itself, so a frame renderer alone is not enough to
    // receive it.
    if (orvel::crossplatform::HdrRenderer* hdr = HdrRendererOf(renderer))
        hdr->SetGlow(ui.glow->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowSiderealDisplay_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetCelestialDisplay(ui.actionShowSiderealDisplay->isChecked());
    update3dViews();
}

void MainWindow::on_actionShowQueries_toggled()
{
    if (BaseWeatherRenderer* weather = WeatherRendererOf(renderer))
        weather->SetShowQueries(ui.actionShowQueries->isChecked());
    updateOverlayCount();
    update3dViews();
}

void MainWindow::on_actionShowGroundGrid_toggled()
{
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetShowGroundGrid(ui.actionShowGroundGrid->isChecked());
    update3dViews();
}

void MainWindow::on_forceResolution_valueChanged()
{
    // The number of the control becomes the enum value directly, so the range of the control has
    // to match the enumerators.
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetPerformanceTest(orvel::clouds::PerformanceTestLevel(IntValue(ui.forceResolution)));
}

// ---- The terrain widget ----

void MainWindow::generateHeightmap()
{
    propertiesChanged();
}

void MainWindow::setThermalErosion(bool) {}
void MainWindow::setWaterErosion(bool) {}

void MainWindow::addFilter(QString)
{
    update3dViews();
    ui.terrainWidget->UpdateControlsFromData();
    ui.terrainWidget->repaint();
}

// ---- The controls and the renderers brought in line ----

void MainWindow::refreshControls(bool enable)
{
    // The flag tells slots such as the one for the timeline window that a refresh is going on,
    // while blockSignals holds back the signals of the window itself. Neither of them silences the
    // child controls, so a control that changes below still runs its slot.
    updatingControls = true;
    const bool wereBlocked = blockSignals(true);
    // Passing false does not disable the time line; it leaves the widget as it is.
    if (enable)
        ui.skyTimelineWidget->setEnabled(true);
    ORVEL_ERRNO_CHECK();
    // The time line takes its copy of the choice here, so readSettings has to set the member
    // before it calls refreshControls.
    ui.skyTimelineWidget->SetExperimentalFeaturesEnabled(experimentalFeaturesEnabled);

    // Checking a window action runs its slot (the actions are not the window's signals); the timeline's
    // does nothing while updatingControls is set.
    ui.actionPropertiesWindow->setChecked(!ui.propertiesDockWidget->isHidden());
    ui.actionTimelineWindow->setChecked(!ui.timelineDockWidget->isHidden());
    ui.actionSceneWindow->setChecked(!ui.sceneDockWidget->isHidden());
    ui.actionPerformanceWindow->setChecked(!ui.performanceDockWidget->isHidden());
    ui.actionUndo->setEnabled(!undoStack.empty());

    ui.cloudKeyframeEditWidget->UpdateControlsFromData();
    ui.keyframeEditWidget->UpdateControlsFromData();
    ui.cloudLayerEditWidget->UpdateControlsFromData();
    ui.skyEditWidget->UpdateControlsFromData();
    ui.waterWidget->UpdateControlsFromData();
    ui.skyTimelineWidget->UpdateControlsFromData();
    ui.simulationWidget->UpdateControlsFromData();

    // These slots are called directly because a control whose mark does not change sends no
    // signal, and its slot would otherwise not run.
    on_OpenGL_toggled();
    on_directX11_toggled();

    on_timeMultiplier_valueChanged();
    ui.cloudLayerEditWidget->UpdateControlsFromData();
    on_skyTimelineWidget_selectionChanged();
    on_cloudSlices_valueChanged();
    on_amortization_valueChanged();
    reapplyRenderOptions();
    // Outside full screen this gives the properties, timeline and scene docks the visibility that
    // their marks took from them above; in full screen it hides them.
    on_actionFullScreen_toggled();

    // The earlier state is put back instead of a plain false, so a caller that had already blocked
    // the signals of the window keeps them blocked.
    blockSignals(wereBlocked);
    // The flag is cleared, not restored: a caller that set it beforehand, as readSettings does,
    // finds it false after the call.
    updatingControls = false;
    update();
}

// Runs the slots by hand so that the renderers receive the present control values although no
// control has changed. A slot whose renderer does not exist yet skips it, so the method can be
// called again once there is one. A new render option needs its slot added here, or a renderer
// made later keeps its own default until the user touches the control.
void MainWindow::reapplyRenderOptions()
{
    // The rain-texture, HDR-texture and earth-shadow toggles are not repeated: the renderers keep what they
    // were last given.
    on_skyBrightness_valueChanged();
    on_antialiasing_valueChanged();
    on_maxResolution_valueChanged();
    on_amortization_valueChanged();
    on_sphericalHarmonicsBands_valueChanged();
    on_cloudSlices_valueChanged();
    on_forceResolution_valueChanged();
    on_glow_toggled();
    on_actionShowSiderealDisplay_toggled();
    on_actionShowQueries_toggled();
    on_actionShowGroundGrid_toggled();
    on_actionShowCubemaps_toggled();
    on_actionShowOnscreenDiagnostics_toggled();
    on_actionShowMap_toggled();
    on_actionShowTerrain_toggled();
    on_actionMakeCubemaps_toggled();
    on_actionUseHdrPostprocessor_toggled();
    on_actionUseSkyBuffer_toggled();
    on_actionShowTerrainGrid_toggled();
    on_actionShowPlanets_toggled();
    on_actionShowSky_toggled();
    on_actionShowAtmospherics_toggled();
    on_actionShowGodrays_toggled();
    on_actionShowFlares_toggled();
    on_actionShowFades_toggled();
    on_actionShowCloudCrossSections_toggled();
    on_actionShow2DCloudTextures_toggled();
    on_actionShowDepthBuffers_toggled();
    on_actionMixCloudsAndTerrain_toggled();
    // The total comes from the check marks and the selection, so it also takes in overlays whose
    // slots are not run above.
    updateOverlayCount();
}

// Adds 1 for each checked overlay action, at most 1 for the two cloud tools together and at most 1
// for selected storms. With diagnostics and queries checked, both tools on and three storms
// selected, the result is 2 + 1 + 1 = 4.
int MainWindow::activeOverlayCount() const
{
    int count = 0;
    for (const QAction* overlay :
         {ui.actionShowOnscreenDiagnostics, ui.actionShowCubemaps, ui.actionShowQueries, ui.actionShowDepthBuffers,
          ui.actionShowHDRTextures, ui.actionShowFades, ui.actionShowCloudCrossSections,
          ui.actionShow2DCloudTextures, ui.actionShowRainTextures})
        count += overlay->isChecked() ? 1 : 0;
    // The cloud tool and the selected storms are drawn as overlays too.
    if (ui.actionInteractiveCloudTool->isChecked() || ui.actionVortexTool->isChecked())
        ++count;
    for (const orvel::clouds::SelectionIdentifier& selected : ZenthraRenderer::GetSelection())
        if (selected.type == orvel::clouds::SelectionIdentifier::STORM)
        {
            // One selected storm is enough; leaving the loop here keeps several storms from being
            // counted several times.
            ++count;
            break;
        }
    return count;
}

// Has to run after the check marks and the selection have changed, because it counts them as they
// stand at the call. Without a frame renderer nothing is sent or remembered, and a later call has
// to deliver the count.
void MainWindow::updateOverlayCount()
{
    // The frame renderer draws its overlays only while its overlay count is above 0.
    if (ZenthraRenderer* frame = FrameRendererOf(renderer))
        frame->SetOsdsCnt(activeOverlayCount());
}
