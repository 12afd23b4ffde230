/*
 * Handles the main window's key, show and close events and wires the render view to the renderer
 * and to the mouse handler's camera. The first show reads the settings, runs the view toggles on
 * the state they left, and only then gives the renderer its device. Closing stores the settings
 * before the views shut down. Turning or moving the camera here, like a change of time or
 * properties, ends in update3dViews, which asks the views to redraw.
 */
#include "mainwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "editorstate.h"
#include "editorstatics.h"
#include "prompts.h"
#include "startup.h"
#include "renderview/rendererhost.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/skykeyframer.h"
#include "platform/terrain/baseterrainrenderer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <cerrno>
#include <stdexcept>

// Render views, the camera and window events.

using namespace aerochron;

namespace
{
// A null host gives a null result, so callers test one pointer instead of two.
orvel::clouds::ZenthraRenderer* FrameRenderer(orvel::opengl::RendererHost* host)
{
    return host ? host->GetZenthraRenderer() : nullptr;
}

enum class Towards
{
    Sun,
    Moon
};

// Turns the camera to look along the direction towards the sun or the moon; false (and nothing turned)
// when the sequence has no sky.
bool LookTowards(orvel::sky::SkyKeyframer* sky, Towards target)
{
    // A missing keyframer ends up as a null interface too, so one test covers both cases.
    orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
    if (!skyInterface)
        return false;
    const orvel::sky::float4 d = target == Towards::Sun ? skyInterface->GetDirectionToSun() : skyInterface->GetDirectionToMoon();
    mouseHandler.GetCamera()->LookInDirection(orvel::math::Vector3(d.x, d.y, d.z));
    return true;
}
} // namespace

// Returning true swallows the resize before the contents widget sees it: with height hints of 300
// for the contents and 420 for the properties it is dropped, with 420 and 420 it passes.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The properties panel is never squeezed below what its contents need.
    if (watched == ui.scrollAreaContents && event->type() == QEvent::Resize &&
        ui.scrollAreaContents->sizeHint().height() < ui.propertiesWidget->sizeHint().height())
        return true;
    // The mode can end without the action being used, for example by Escape, so the check mark is
    // cleared here; the event still goes on.
    if (event->type() == QEvent::LeaveWhatsThisMode)
        ui.actionContextHelp->setChecked(false);
    return false;
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // A bit test, so Alt counts together with other modifiers: Alt+Shift+F acts like Alt+F.
    if (modifiers & Qt::AltModifier)
    {
        switch (key)
        {
        case Qt::Key_U:
            loadStyleSheet("orvel");
            break;
        case Qt::Key_P:
            ui.performanceDockWidget->setVisible(!ui.performanceDockWidget->isVisible());
            break;
        case Qt::Key_O:
            // Toggling the action instead of calling the renderer keeps its check mark in step
            // with the key.
            ui.actionShowDepthBuffers->toggle();
            break;
        case Qt::Key_F:
            ui.actionShowFades->toggle();
            break;
        case Qt::Key_C:
            ui.actionShowCloudCrossSections->toggle();
            break;
        case Qt::Key_V:
            if (orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer))
                frame->SetOverlayViewId(frame->GetOverlayViewId() + 1);
            break;
        case Qt::Key_X:
            experimentalFeaturesEnabled = !experimentalFeaturesEnabled;
            refreshControls(false);
            break;
        default:
            break;
        }
    }
    // Tested apart from the Alt keys, so one release can do both: Ctrl+Alt+C with the focus here
    // toggles the cross sections and copies keyframes.
    if (ui.skyTimelineWidget->hasFocus() || ui.timelineDockWidget->hasFocus())
    {
        if (key == Qt::Key_Delete)
            ui.skyTimelineWidget->DeleteKeyframes();
        else if ((modifiers & Qt::ControlModifier) && key == Qt::Key_C)
            ui.skyTimelineWidget->CopyKeyframes();
        else if ((modifiers & Qt::ControlModifier) && key == Qt::Key_V)
            ui.skyTimelineWidget->PasteKeyframes();
    }
    update3dViews();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Asked before anything is touched, so a refused close leaves the panels, settings and views
    // as they were.
    if (!maybeSave())
    {
        // An ignored close event keeps the window open; in the unattended run Idle triggers the
        // quit action again later.
        event->ignore();
        return;
    }
    // Comes before writeSettings, so that any layout stored there has the help panel hidden and
    // docked.
    ui.helpDockWidget->hide();
    ui.helpDockWidget->setFloating(false);
    // The unattended run started from the defaults; it leaves the user's settings as they were.
    if (!(runMode & kRunModeCruiseControl))
        writeSettings();
    // Reached only when the close is certain, because a window that stays open still needs its
    // views.
    ui.renderViewWidget->shutdown();
    ui.glWidget->shutdown();
    event->accept();
}

void MainWindow::showEvent(QShowEvent*)
{
    // As in the tick: errno left by whoever ran before the event, and what the window system and Qt's file
    // probing leave while the settings are read and the views are wired, are not faults of the show event.
    errno = 0;
    if (firstShowDone)
    {
        update();
        return;
    }
    // Set before the work starts: a show event arriving while the window is being maximized below
    // must not run the set-up again.
    firstShowDone = true;
    {
        // The inner block ends the life of keep before the errno check that follows.
        KeepErrno keep;
        updateRecentFileActions();
        readSettings();
    }
    ORVEL_ERRNO_CHECK();
    {
        KeepErrno keep;
        // Both slots are called by hand, because a button whose state did not change emits no
        // toggled signal and its view would stay unwired.
        on_OpenGL_toggled();
        on_directX11_toggled();
        // The help of a first start goes to the top right of the window as it will be: maximized first.
        if (startMaximized)
            showMaximized();
        // A maximized window (a first start, or the stored geometry of one) takes the screen's free area
        // itself: without a window manager nothing else gives it that size, and one that maximizes the
        // window gives it the same.
        if (windowState() & Qt::WindowMaximized)
        {
            // windowHandle() is null until the native window exists; the primary screen stands in
            // then.
            const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                               : QGuiApplication::primaryScreen();
            if (screen && screen->availableGeometry().isValid() && geometry() != screen->availableGeometry())
            {
                setGeometry(screen->availableGeometry());
                // Sets the maximized flag again in case the explicit geometry cleared it; the
                // other state bits are kept.
                setWindowState(windowState() | Qt::WindowMaximized);
            }
        }
        if (GetEditorState().firstRun)
        {
            ui.directX11->setChecked(true);
            on_actionHelp_triggered();
        }
    }
    ORVEL_ERRNO_CHECK();
    NoteStartupStage("settings and views");
    if (renderer)
    {
        // The device is handed over before the terrain is asked for its height map, as the
        // renderer's objects count as made only after this call.
        renderer->OnCreateDevice(d3dManager.GetDevice());
        NoteStartupStage("shaders and renderer objects");
        orvel::terrain::BaseTerrainRenderer* terrain = renderer->GetZenthraRenderer()->GetTerrainRenderer();
        if (terrain)
            ui.terrainWidget->SetHeightMap(terrain->GetHeightMap());
    }
}

void MainWindow::setInfraRed(bool on)
{
    if (orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer))
        frame->SetInfraRed(on);
}

void MainWindow::setInfraRedIntegrationFactors(float a, float b, float c)
{
    if (orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer))
        frame->SetInfraRedIntegrationFactors(vec3(a, b, c));
}

// The sky comes from the timeline widget. Views are redrawn only if the camera really turned.
void MainWindow::lookAtSun()
{
    if (LookTowards(ui.skyTimelineWidget->GetSkyKeyframer(), Towards::Sun))
        update3dViews();
}

void MainWindow::lookAtMoon()
{
    if (LookTowards(ui.skyTimelineWidget->GetSkyKeyframer(), Towards::Moon))
        update3dViews();
}

void MainWindow::resetCamera()
{
    // Only the position is reset; the camera keeps looking in the direction it had.
    mouseHandler.GetCamera()->SetPosition(orvel::math::Vector3(0.0f, 0.0f, 800.0f));
    update3dViews();
}

void MainWindow::setCameraSpeed(float speed)
{
    mouseHandler.setSpeed(speed);
}

void MainWindow::generateColours(unsigned) {}
void MainWindow::on_glWidget_viewUpdated() {}

void MainWindow::on_OpenGL_toggled()
{
    if (ui.OpenGL->isChecked())
    {
        update();
        return;
    }
    // The callback is taken away before the widget is hidden, so that it has no renderer left to
    // call.
    ui.glWidget->SetOpenGLCallbackInterface(nullptr);
    ui.glWidget->hide();
}

// Checking wires the view up from the start, and unchecking shuts it down, so each return to it
// goes through the whole wiring again.
void MainWindow::on_directX11_toggled()
{
    try
    {
        if (ui.directX11->isChecked())
        {
            on_actionShowCloudCrossSections_toggled();
            on_actionShow2DCloudTextures_toggled();
            // May be null: the view is still shown and wired, but gets no fades setting and no
            // camera.
            orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer);
            if (frame && frame->GetOrvelWeatherRenderer())
                frame->GetOrvelWeatherRenderer()->SetShowFades(ui.actionShowFades->isChecked());
            ui.renderViewWidget->show();
            ui.renderViewWidget->SetD3D11CallbackInterface(renderer);
            if (GetEditorState().viewWiringObserver)
                GetEditorState().viewWiringObserver();
            // Asked for only after the callback is set; a negative id means there is no view to
            // attach the camera to.
            const int viewId = ui.renderViewWidget->GetViewId();
            // The view gets the mouse handler's own camera, the one that LookTowards and
            // resetCamera change.
            if (viewId >= 0 && frame)
                frame->SetCamera(viewId, mouseHandler.GetCamera());
            ui.renderViewWidget->SetHandleMouseInterface(&mouseHandler);
            reapplyRenderOptions();
        }
        else
        {
            ui.renderViewWidget->shutdown();
            ui.renderViewWidget->hide();
        }
    }
    catch (const std::runtime_error& error)
    {
        // Caught here because exceptions must not pass through Qt's event loop. NoIcon takes the
        // default branch of the Qt prompts and appears as an information box.
        GetPrompts().message(QMessageBox::NoIcon, nullptr, QString(), QString::fromLocal8Bit(error.what()),
                             QMessageBox::Ok);
    }
    update();
}

void MainWindow::on_directX11Oculus_toggled()
{
    // Without a view id or a renderer there is nothing to switch, and the call ends quietly.
    const int viewId = ui.renderViewWidget->GetViewId();
    orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer);
    if (viewId < 0 || !frame)
        return;
    frame->SetViewType(viewId, ui.directX11Oculus->isChecked() ? orvel::crossplatform::SIDE_BY_SIDE_STEREO_VIEW
                                                              : orvel::crossplatform::MONO_VIEW);
}

void MainWindow::on_directX11Distortion_toggled()
{
    const int viewId = ui.renderViewWidget->GetViewId();
    orvel::clouds::ZenthraRenderer* frame = FrameRenderer(renderer);
    if (viewId < 0 || !frame)
        return;
    frame->SetVRDistortion(viewId, ui.directX11Distortion->isChecked());
}

void MainWindow::on_oculusVR_toggled() {}

void MainWindow::timeChanged()
{
    // The environment is brought up to date first, so that the redraws requested below show the
    // new time.
    if (environment)
        environment->Update();
    ui.keyframeMapWidget->update();
    ui.skyEditWidget->updateStatus();
    update3dViews();
}

void MainWindow::propertiesChanged()
{
    if (environment)
        environment->Update();
    update3dViews();
}

// update() only queues a paint, and several requests before the next event-loop pass merge into
// one. repaint() paints the window itself at once, so this must not be called from a paint event.
void MainWindow::update3dViews()
{
    ui.renderViewWidget->update();
    ui.glWidget->update();
    ui.keyframeMapWidget->update();
    repaint();
}

// Gives key releases passed on from elsewhere the same handling as the window's own.
void MainWindow::receiveKeyReleased(QKeyEvent* event)
{
    keyReleaseEvent(event);
}
