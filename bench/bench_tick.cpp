// The editor's frame tick under an X server (run it with xvfb-run, on llvmpipe): one Idle of the main
// window while paused (it runs every millisecond until Play is first switched off, so it should stay well
// under 100 us), and frames per second while playing with the render view at 1280 x 720 (each frame is
// the ticks and the view's paint of the default sequence, as the editor shows it).
//   xvfb-run -a -s "-screen 0 1920x1200x24" env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
//       build/bin/bench_tick
#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "bench/editorbench.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/renderplatform.h"
#include "renderview/rendererhost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <iostream>
#include <sstream>

namespace
{
void BM_PausedIdle(benchmark::State& state)
{
    orvel::bench::EditorApplication("bench_tick");
    orvel::bench::Silence quiet;
    ResetEditorState();
    MainWindow window;
    // The timers are left to the loop below.
    window.getIdleTimer()->stop();
    window.getAutoSaveTimer()->stop();
    window.getProfilingTimer()->stop();
    window.form().actionPlay->setChecked(false);
    window.Idle(); // the first tick refreshes the controls
    for (auto _ : state)
        window.Idle();
}
BENCHMARK(BM_PausedIdle)->Unit(benchmark::kMicrosecond);

// Runs the event loop until the renderer has drawn one more frame (false after 20 s without).
bool NextFrame(orvel::opengl::RendererHost& host)
{
    const long long before = host.GetFrameNumber();
    QElapsedTimer waited;
    waited.start();
    while (host.GetFrameNumber() == before && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return host.GetFrameNumber() != before;
}

void BM_PlayingFrames(benchmark::State& state)
{
    orvel::bench::EditorApplication("bench_tick");
    orvel::bench::Silence quiet;
    ResetEditorState();
    MainWindow window;
    Ui_MainWindowClass& ui = window.form();
    orvel::opengl::RendererHost* host = window.getRenderer();
    if (!host)
    {
        state.SkipWithError("the window has no renderer");
        return;
    }
    host->GetRenderPlatform()->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
    host->GetRenderPlatform()->PushTexturePath(ORVEL_SOURCE_ROOT "/textures");
    ui.renderViewWidget->setFixedSize(int(state.range(0)), int(state.range(1)));
    window.show();
    ui.directX11->setChecked(true);
    ui.actionPlay->setChecked(true);
    for (int i = 0; i < 5; ++i)
        if (!NextFrame(*host))
        {
            state.SkipWithError("the render view does not draw");
            return;
        }
    const long long first = host->GetFrameNumber();
    for (auto _ : state)
        NextFrame(*host);
    state.counters["fps"] =
        benchmark::Counter(double(host->GetFrameNumber() - first), benchmark::Counter::kIsRate);
    state.counters["view_w"] = ui.renderViewWidget->width();
    state.counters["view_h"] = ui.renderViewWidget->height();
    ui.actionPlay->setChecked(false);
    window.hide();
}
BENCHMARK(BM_PlayingFrames)->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
} // namespace
