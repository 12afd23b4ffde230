#include "mainwindow.h"

#include "editorstate.h"
#include "editorstatics.h"
#include "startup.h"
#include "renderview/rendererhost.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/skykeyframer.h"

#include <QTimer>
#include <cerrno>
#include <climits>
#include <cmath>
#include <stdexcept>

// The frame tick and playback.

using namespace aerochron;

namespace
{
// The fixed step of the camera motion and of the real time, seconds per tick.
constexpr float kTickSeconds = 0.01f;

// The frame-rate clock in milliseconds: the elapsed timer, or the test's clock.
long long IdleClockMilliseconds()
{
    if (GetEditorState().idleClockMilliseconds)
        return GetEditorState().idleClockMilliseconds();
    return elapsedTimer.elapsed();
}

orvel::clouds::ZenthraRenderer* FrameRenderer(orvel::opengl::RendererHost* host)
{
    return host ? host->GetZenthraRenderer() : nullptr;
}

// Whether the frames drawn so far show the cloud volume as the sequence now has it. The volume is built over
// several frames (the texture slots' fills, then the blend of two slots), and while paused frames come only
// on request: until it is complete the paused view asks for the next one.
bool CloudVolumeComplete(orvel::opengl::RendererHost* host)
{
    orvel::clouds::ZenthraRenderer* frame = FrameRenderer(host);
    orvel::clouds::BaseWeatherRenderer* weather = frame ? frame->GetOrvelWeatherRenderer() : nullptr;
    orvel::clouds::BaseCloudRenderer* clouds = weather ? weather->GetBaseCloudRenderer() : nullptr;
    return !clouds || !host->GetDevice() || clouds->IsCloudVolumeComplete();
}
} // namespace

void MainWindow::Idle()
{
    EditorState& state = GetEditorState();
    if (runMode & kRunModeCruiseControl)
    {
        // The unattended run closes the window; when the close is refused it tries again after the quit
        // time. A quit time below 0, or one that is not a number, tries again at every event-loop pass.
        ui.actionQuit->trigger();
        const double milliseconds = double(quitTime) * 1000.0;
        idleTimer->start(milliseconds > 0.0 ? int(std::min(milliseconds, double(INT_MAX))) : 0);
        return;
    }
    const float now = float(IdleClockMilliseconds()) / 1000.0f;
    if (state.lastIdleTime != 0.0f && now - state.lastIdleTime > 0.0f)
        state.smoothedFrameRate = 0.9f * state.smoothedFrameRate + 0.1f / (now - state.lastIdleTime);
    mouseHandler.Update(kTickSeconds);

    float step = 0.0f;
    if (ui.actionPlay->isChecked())
    {
        step = kTickSeconds * timeStepMultiplier;
        if (environment && environment->skyKeyframer && environment->skyKeyframer->GetLinkKeyframeTimeAndDaytime())
            step = kTickSeconds * timeStepMultiplier / 86400.0f;
        state.lastPlayStep = step;
    }
    tick(step);
    state.lastIdleTime = now;
}

void MainWindow::tick(float step)
{
    EditorState& state = GetEditorState();
    const bool playing = ui.actionPlay->isChecked();
    // The errno checks below report what the tick's own calls leave. A value set before the tick belongs to
    // whoever ran before (Qt's event loop, the GL driver), as do the values that the window system and the
    // GL driver leave while the views repaint and the camera panel redraws: those are not the tick's faults.
    errno = 0;

    // The cloud tool's direction: through the pointer's position in the render view. A view of no size
    // (before it was ever laid out) counts as one pixel.
    int mouseX = 0, mouseY = 0;
    mouseHandler.getMousePosition(mouseX, mouseY);
    const float width = float(std::max(1, ui.renderViewWidget->width()));
    const float height = float(std::max(1, ui.renderViewWidget->height()));
    const orvel::math::Vector3 direction =
        mouseHandler.GetCamera()->ScreenPositionToDirection(float(mouseX) / width, float(mouseY) / height, width / height);
    if (orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer))
    {
        frame->SetPaused(!playing);
        const float strength = mouseHandler.getLeftButton() ? ui.simulationWidget->getToolStrength() : 0.0f;
        const float sizeKm = ui.simulationWidget->getToolSizeKm();
        frame->SetToolDir(0, vec3(direction.x, direction.y, direction.z), strength, sizeKm);
    }
    ORVEL_ERRNO_CHECK();

    if (environment)
    {
        if (playing)
            state.playRealTime += kTickSeconds;
        environment->SetRealTime(double(state.playRealTime));
        if (environment->skyKeyframer)
            environment->skyKeyframer->TimeStep(step);
        environment->Update();
        if (environment->skyKeyframer)
            state.maxCameraAltitude = environment->skyKeyframer->GetMaxAltitudeKm() * 1000.0f;
        mouseHandler.setAltitudeRange(-10.0f, state.maxCameraAltitude);
    }
    if (!playing && ui.renderViewWidget->isVisible() && !CloudVolumeComplete(renderer))
        ui.renderViewWidget->update();
    if (playing)
    {
        profiler.EndFrame();
        profiler.StartFrame();
        KeepErrno keep;
        update3dViews();
    }
    {
        KeepErrno keep;
        ui.cameraWidget->updateDiagnostics();
    }
    ORVEL_ERRNO_CHECK();

    if (!state.firstTickDone)
    {
        refreshControls(true);
        state.firstTickDone = true;
    }
}

void MainWindow::AutoSave()
{
    // The recovery copy: nothing while playing; failures go to the log only.
    saveRecoveryFile();
}

void MainWindow::updateProfiling()
{
    if (!ui.performanceDockWidget->isVisible())
        return;
    orvel::crossplatform::RenderPlatform* platform = renderer ? renderer->GetRenderPlatform() : nullptr;
    orvel::crossplatform::GpuProfilingInterface* gpu = platform ? platform->GetGpuProfiler() : nullptr;
    ui.dx11ProfilingWidget->updateFrom(gpu);
    ui.cpuProfilingWidget->updateFrom(&profiler);
    if (gpu)
        gpu->SetMaxLevel(int(ui.maxGpuProfileLevel->value().toInt()));
    profiler.SetMaxLevel(int(ui.maxCpuProfileLevel->value().toInt()));

    // The status text (no control shows it).
    EditorState& state = GetEditorState();
    state.smoothedCameraSpeed = 0.9f * state.smoothedCameraSpeed + 0.1f * mouseHandler.GetSpeed();
    QString status = "<html><head/><body><p style=\"line-height:100%%\">";
    status += QString("Camera Speed %1 mph<br>").arg(double(state.smoothedCameraSpeed) * 2.2369);
    status += QString("FRAMERATE %1").arg(double(state.smoothedFrameRate)) + "<br/>";
    status += QString("Total Frame %1ms").arg(1000.0 / double(state.smoothedFrameRate)) + "<br/>";
    status += "GPU";
    if (ui.directX11->isChecked() && gpu)
        status += QString::fromStdString(gpu->GetDebugText(1));
    status += "<br/>";
    status += "CPU";
    status += QString::fromStdString(profiler.GetDebugText(1));
    status += "</p>";
    status += "</body>";
    profilingStatus = status;

    profilingTimer->start(1000);
}

void MainWindow::on_actionPlay_toggled()
{
    if (ui.actionPlay->isChecked())
    {
        ui.renderViewWidget->setContinuousUpdate(true);
        idleTimer->start(1);
        mouseHandler.SetCameraDamping(100.0f);
        // While playing the views redraw continuously: the camera's motion needs no repaint requests.
        QObject::disconnect(&mouseHandler, nullptr, nullptr, nullptr);
    }
    else
    {
        idleTimer->start(10);
        ui.renderViewWidget->setContinuousUpdate(false);
        mouseHandler.SetCameraDamping(1.0e12f);
        if (!connect(&mouseHandler, SIGNAL(updateViews()), ui.glWidget, SLOT(update())) ||
            !connect(&mouseHandler, SIGNAL(updateViews()), ui.renderViewWidget, SLOT(update())))
            throw std::runtime_error("Failed to connect signal/slot.");
    }
}

void MainWindow::on_actionStep_triggered()
{
    if (ui.actionPlay->isChecked())
        ui.actionPlay->setChecked(false);
    tick(GetEditorState().lastPlayStep);
    update3dViews();
    ui.skyTimelineWidget->update();
}

void MainWindow::on_actionInteractiveCloudTool_changed()
{
    const bool interactive = ui.actionInteractiveCloudTool->isChecked();
    const bool vortex = ui.actionVortexTool->isChecked();
    if (orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer))
        frame->SetCloudTool(interactive ? CLOUD_TOOL_INTERACTIVE : vortex ? CLOUD_TOOL_VORTEX : CLOUD_TOOL_NONE);
    ui.simulationWidget->setEnabled(interactive || vortex);
    updateOverlayCount();
}

void MainWindow::on_actionVortexTool_changed()
{
    on_actionInteractiveCloudTool_changed();
}
