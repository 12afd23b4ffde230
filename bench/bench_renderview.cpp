// The editor's render view under an X server (run it with xvfb-run, on llvmpipe): frames per second of
// the default frame (an empty environment's sky and clouds, seen from the mouse handler's start) drawn
// by the renderer host and presented by the view widget, at 1280 x 720 and 640 x 360; and the present
// step alone (paintGL with a view whose colour target is ready, so the paint only presents it) beside a
// paintGL that only clears.
//   xvfb-run -a -s "-screen 0 1920x1200x24" env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
//       build/bin/bench_renderview
#include "platform/opengl/renderplatform.h"

#include "bench/editorbench.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "devicemanager.h"
#include "mousehandler.h"
#include "rendererhost.h"
#include "renderviewwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QOpenGLContext>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>
#include <sstream>

namespace
{
// A renderer whose view's colour target is drawn once; each frame then only hands it over.
class ReadyTarget : public RenderViewCallbackInterface
{
public:
    explicit ReadyTarget(QOpenGLContext* d) : device(d) {}
    ~ReadyTarget() { OnDeviceLost(); }
    void OnCreateDevice(QOpenGLContext* d) override { device = d; }
    int AddView() override { return 0; }
    void RemoveView(int) override {}
    void ResizeView(int, int w, int h) override
    {
        orvel::opengl::ScopedDeviceContext guard(device);
        glDeleteTextures(1, &texture);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, w, h);
        const GLfloat colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, colour);
        width = w;
        height = h;
    }
    RenderViewFrame RenderView(int) override
    {
        if (!withTarget)
            return {};
        orvel::opengl::ScopedDeviceContext guard(device);
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        return {texture, width, height, fence};
    }
    void OnDeviceLost() override
    {
        orvel::opengl::ScopedDeviceContext guard(device);
        if (guard.IsCurrent())
            glDeleteTextures(1, &texture);
        texture = 0;
    }
    bool withTarget = true;

private:
    QOpenGLContext* device;
    GLuint texture = 0;
    int width = 0, height = 0;
};

// The view widget with its paints counted, so that a loop can tell that each repaint painted.
class CountingView : public RenderViewWidget
{
public:
    int paints = 0;
    // paintGL alone, on the widget's context, finished on the GPU (no composition into the window).
    void PaintDirect()
    {
        makeCurrent();
        paintGL();
        glFinish();
        doneCurrent();
    }

protected:
    void paintGL() override
    {
        ++paints;
        RenderViewWidget::paintGL();
    }
};

// Asks the widget for a paint and runs the event loop until it has painted (false after 10 s without).
bool PaintOnce(CountingView& widget)
{
    const int before = widget.paints;
    widget.update();
    QElapsedTimer waited;
    waited.start();
    while (widget.paints == before && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return widget.paints != before;
}

// Shows the widget at the size, waits until it is on screen, and paints it once per iteration (paintGL
// and the window's composition), finished on the GPU.
void PaintLoop(benchmark::State& state, CountingView& widget)
{
    widget.resize(int(state.range(0)), int(state.range(1)));
    widget.show();
    for (int i = 0; i < 3; ++i)
        if (!PaintOnce(widget))
        {
            state.SkipWithError("the widget does not paint");
            return;
        }
    for (auto _ : state)
    {
        PaintOnce(widget);
        widget.makeCurrent();
        glFinish();
        widget.doneCurrent();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    widget.hide();
}

void BM_DefaultFrameInTheView(benchmark::State& state)
{
    orvel::bench::EditorApplication("bench_renderview");
    orvel::bench::Silence quiet;
    orvel::opengl::DeviceManager manager;
    if (!manager.Initialize(false, false))
    {
        state.SkipWithError("no GPU device");
        return;
    }
    {
        orvel::clouds::Environment environment;
        environment.CreateSubObjects();
        environment.Update();
        orvel::opengl::RendererHost host(&environment, nullptr, nullptr);
        host.GetRenderPlatform()->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
        host.GetRenderPlatform()->PushTexturePath(ORVEL_SOURCE_ROOT "/textures");
        MouseHandler mouse;
        CountingView widget;
        widget.SetD3D11Manager(&manager);
        widget.SetD3D11CallbackInterface(&host);
        host.GetZenthraRenderer()->SetCamera(widget.GetViewId(), mouse.GetCamera());
        host.OnCreateDevice(manager.GetDevice());
        PaintLoop(state, widget);
        widget.shutdown();
    }
    manager.Shutdown();
}
BENCHMARK(BM_DefaultFrameInTheView)->Args({1280, 720})->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();

// The widget's paintGL alone at 1280 x 720 (range(2) 1: the renderer hands over a ready target, which is
// presented; 0: no frame, the paint clears to grey). The first is the present step with its two context
// switches and fence; the second the paint's cost without it.
void BM_PresentStep(benchmark::State& state)
{
    orvel::bench::EditorApplication("bench_renderview");
    orvel::opengl::DeviceManager manager;
    if (!manager.Initialize(false, false))
    {
        state.SkipWithError("no GPU device");
        return;
    }
    {
        ReadyTarget target(manager.GetDevice());
        target.withTarget = state.range(2) != 0;
        CountingView widget;
        widget.SetD3D11Manager(&manager);
        widget.SetD3D11CallbackInterface(&target);
        widget.resize(int(state.range(0)), int(state.range(1)));
        widget.show();
        if (!PaintOnce(widget))
            state.SkipWithError("the widget does not paint");
        for (auto _ : state)
            widget.PaintDirect();
        widget.shutdown();
    }
    manager.Shutdown();
}
BENCHMARK(BM_PresentStep)
    ->ArgNames({"w", "h", "present"})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
} // namespace
