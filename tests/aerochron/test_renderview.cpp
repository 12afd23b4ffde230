// The render view with a pattern renderer on the GPU device: the view asked for before the first paint,
// the present step (the widget shows the view's colour target texel for texel), grey without a frame,
// continuous update, renderer changes and shutdown, input; and the device manager with its guard.
#include "applications/aerochron/mouseinputinterface.h"
#include "devicemanager.h"
#include "editortestmain.h"
#include "logcapture.h"
#include "recordinginput.h"
#include "renderviewcallbackinterface.h"
#include "renderviewsupport.h"
#include "renderviewwidget.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

using aerochron::test::CountingRenderView;
using aerochron::test::GrabWidget;
using aerochron::test::LogCapture;
using aerochron::test::RecordingInput;
using aerochron::test::Pixels;
using aerochron::test::ReadDeviceTexture;
using aerochron::test::Uniform;
using orvel::opengl::DeviceManager;
using orvel::opengl::ScopedDeviceContext;
using Strings = std::vector<std::string>;
// Needed for the function to be a test data column, which is stored in a QVariant. The macro
// specialises a template of Qt's, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<void(QWidget&)>)
Q_DECLARE_METATYPE(QKeyEvent*)

namespace
{
// Draws a pattern that changes with every frame into an RGBA8 texture per view, on the device it was
// handed, and records the calls it gets.
class PatternRenderer : public RenderViewCallbackInterface
{
public:
    // Holds the adding, removing and resizing of views in order, as text. Rendering is left out
    // and counted in the frame counter instead.
    Strings calls;
    // Goes up only once a frame has been uploaded, so a call that throws or finds no device does
    // not count.
    int frames = 0;
    // Borrowed from the device manager and never deleted here. It stays null until a device is
    // handed over, which one of the grey cases uses.
    QOpenGLContext* device = nullptr;
    std::function<void()> onRender;
    struct View
    {
        int width = 0, height = 0;
        // Zero means no texture has been made yet; the first rendered frame makes it.
        GLuint texture = 0;
    };
    std::map<int, View> views;

    // Frees the textures while the device still exists: renderers are locals of the tests, and the
    // manager shuts down after the last test. Each test declares its renderer before the widget,
    // so the renderer outlives it.
    ~PatternRenderer() { OnDeviceLost(); }

    void OnCreateDevice(QOpenGLContext* d) override { device = d; }
    int AddView() override
    {
        // Ids count up from 0 for each renderer and are not used again after a removal. The tests
        // tell a new view from an old one that way.
        const int id = nextId++;
        views[id] = View();
        calls.push_back("AddView " + std::to_string(id));
        return id;
    }
    void RemoveView(int id) override
    {
        calls.push_back("RemoveView " + std::to_string(id));
        // The texture belongs to the device's context, so that has to be current for the deletion.
        // With a null device the guard is not current and the GL call is skipped.
        ScopedDeviceContext guard(device);
        if (guard.IsCurrent() && views[id].texture)
            device->extraFunctions()->glDeleteTextures(1, &views[id].texture);
        views.erase(id);
    }
    void ResizeView(int id, int width, int height) override
    {
        calls.push_back("ResizeView " + std::to_string(id) + " " + std::to_string(width) + " " + std::to_string(height));
        views[id].width = width;
        views[id].height = height;
    }
    RenderViewFrame RenderView(int id) override
    {
        // Runs before anything is touched, so an exception from it leaves the texture and the
        // frame count as they were.
        if (onRender)
            onRender();
        View& view = views.at(id);
        ScopedDeviceContext guard(device);
        // An empty frame tells the widget that there is nothing to show, and it paints grey.
        if (!guard.IsCurrent())
            return {};
        QOpenGLExtraFunctions* gl = device->extraFunctions();
        if (!view.texture)
            gl->glGenTextures(1, &view.texture);
        std::vector<unsigned char> texels(size_t(view.width) * view.height * 4);
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
            {
                unsigned char* t = &texels[(size_t(y) * view.width + x) * 4];
                // Adding the frame number shifts red by one each time, so a stale frame does not
                // pass for the current one. At x = 10 the first frame gives 70 and the second 71;
                // values past 255 wrap around.
                t[0] = (unsigned char)(x * 7 + frames);
                // Green depends on the row alone, so a picture shown upside down would not match.
                t[1] = (unsigned char)(y * 13);
                t[2] = (unsigned char)((x ^ y) * 5);
                t[3] = 255;
            }
        gl->glBindTexture(GL_TEXTURE_2D, view.texture);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The storage is specified again for every frame, which is why a resize only has to note
        // the new numbers.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, view.width, view.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        ++frames;
        // The fence lets another context in the share group wait until the upload is done. The
        // flush has to follow it: an unflushed fence may never signal to a waiter in another
        // context. The fence leaves with the returned frame and is not kept here.
        GLsync fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        gl->glFlush();
        return {view.texture, view.width, view.height, fence};
    }
    void OnDeviceLost() override
    {
        ScopedDeviceContext guard(device);
        for (auto& [id, view] : views)
            if (view.texture && guard.IsCurrent())
                device->extraFunctions()->glDeleteTextures(1, &view.texture);
        // The names are cleared even when the device could not be made current, so a later frame
        // makes new textures and a second call deletes nothing twice. The views themselves stay.
        for (auto& [id, view] : views)
            view.texture = 0;
    }
    // Reads back whatever the last frame left in the texture, without rendering a new one, so it
    // can be compared with what the widget shows.
    Pixels Read(int id)
    {
        const View& view = views.at(id);
        return ReadDeviceTexture(device, view.texture, view.width, view.height);
    }

private:
    int nextId = 0;
};

void Show(QWidget& widget, int width = 64, int height = 48)
{
    aerochron::test::ShowExposed(widget, width, height);
}

// A context of the test's own, current on a surface of its own, standing for a widget's.
struct OtherContext
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    OtherContext()
    {
        // Sharing has to be set before the context is created, as it takes effect only then.
        context.setShareContext(QOpenGLContext::globalShareContext());
        context.create();
        // Uses the format the context really got, not the one asked for, so that the two are
        // compatible when made current.
        surface.setFormat(context.format());
        surface.create();
    }
};
} // namespace

class RenderViewTest : public QObject
{
    Q_OBJECT

    DeviceManager manager;

private slots:
    void initTestCase()
    {
        // The signal spy stores signal arguments as variants and needs the pointer type registered
        // at run time for the key signal.
        qRegisterMetaType<QKeyEvent*>();
        QVERIFY(manager.Initialize(false, false));
    }
    void cleanupTestCase() { manager.Shutdown(); }

    void theDeviceSharesWithTheWidgets()
    {
        QOpenGLContext* device = manager.GetDevice();
        QVERIFY(device);
        // Pairs compare major version first, then minor: 4.6 passes, 4.4 and 3.3 do not.
        QVERIFY(device->format().version() >= qMakePair(4, 5));
        QCOMPARE(device->format().profile(), QSurfaceFormat::CoreProfile);
        QVERIFY(QOpenGLContext::areSharing(device, QOpenGLContext::globalShareContext()));
        QVERIFY(manager.GetSurface() && manager.GetSurface()->isValid());
        // Once made, the device stays the same.
        QVERIFY(manager.Initialize(false, false));
        QCOMPARE(manager.GetDevice(), device);
    }

    // The guard makes the device current and then whatever was current before, nested too.
    void theGuardPutsBackTheContextItFound()
    {
        QOpenGLContext* device = manager.GetDevice();
        OtherContext other;
        QVERIFY(other.context.makeCurrent(&other.surface));
        {
            ScopedDeviceContext outer(device);
            QVERIFY(outer.IsCurrent());
            QCOMPARE(QOpenGLContext::currentContext(), device);
            {
                ScopedDeviceContext inner(device);
                QVERIFY(inner.IsCurrent());
            }
            // The inner guard found the device current, so its end must leave it so; releasing the
            // context there would break the rest of the outer scope.
            QCOMPARE(QOpenGLContext::currentContext(), device);
        }
        QCOMPARE(QOpenGLContext::currentContext(), &other.context);
        // The surface counts as well as the context: putting the context back on another surface
        // would send later drawing to the wrong place.
        QCOMPARE(other.context.surface(), &other.surface);
        // Leaves no context current, so that the next guard has nothing to put back and must end
        // with none.
        other.context.doneCurrent();
        {
            ScopedDeviceContext guard(device);
            QCOMPARE(QOpenGLContext::currentContext(), device);
        }
        QCOMPARE(QOpenGLContext::currentContext(), nullptr);
        // No device: nothing is made current and nothing changes.
        QVERIFY(other.context.makeCurrent(&other.surface));
        {
            ScopedDeviceContext none(nullptr);
            QVERIFY(!none.IsCurrent());
            QCOMPARE(QOpenGLContext::currentContext(), &other.context);
        }
        QCOMPARE(QOpenGLContext::currentContext(), &other.context);
        other.context.doneCurrent();
    }

    void aManagerShutDownHasNoDevice()
    {
        DeviceManager second;
        QVERIFY(second.Initialize(true, false));
        QVERIFY(second.GetDevice());
        {
            // The guard's scope closes before the shutdown, so the device is no longer current
            // when it is destroyed.
            ScopedDeviceContext guard(second.GetDevice());
            QVERIFY(guard.IsCurrent());
        }
        second.Shutdown();
        QCOMPARE(second.GetDevice(), nullptr);
        QCOMPARE(second.GetSurface(), nullptr);
        QCOMPARE(QOpenGLContext::currentContext(), nullptr);
        // A repeated shutdown has to be harmless, with the device and surface already gone.
        second.Shutdown();
    }

    // The view is asked for when the renderer is attached, at the widget's size, before any paint; the
    // first paints present the view's colour target exactly.
    void presentsTheViewExactly()
    {
        PatternRenderer renderer;
        renderer.OnCreateDevice(manager.GetDevice());
        CountingRenderView widget;
        widget.SetD3D11Manager(&manager);
        // Sized before the renderer is attached, because attaching passes the widget's current
        // size on to the new view.
        widget.resize(64, 48);
        widget.SetD3D11CallbackInterface(&renderer);
        QCOMPARE(widget.GetViewId(), 0);
        QCOMPARE(renderer.calls, (Strings{"AddView 0", "ResizeView 0 64 48"}));
        QCOMPARE(renderer.frames, 0);
        Show(widget);
        const Pixels shown = GrabWidget(widget);
        QCOMPARE(shown.size(), size_t(64 * 48 * 3));
        // One frame for each paint, neither skipped nor doubled, however many paints showing and
        // grabbing took.
        QCOMPARE(renderer.frames, widget.paints);
        // Rules out a match between two plain pictures, which would say nothing about the
        // presenting step.
        QVERIFY(!Uniform(shown));
        QVERIFY(shown == renderer.Read(0));
        // A resize reaches the view once, and the next frame has the new size.
        widget.resize(40, 30);
        // Three bytes per pixel are grabbed, so 40 by 30 gives 3600 bytes against 9216 for the
        // first size.
        const Pixels smaller = GrabWidget(widget);
        QCOMPARE(smaller.size(), size_t(40 * 30 * 3));
        QCOMPARE(std::count(renderer.calls.begin(), renderer.calls.end(), "ResizeView 0 40 30"), 1);
        QVERIFY(smaller == renderer.Read(0));
    }

    // Grey until there is a frame: no renderer, no device handed to it, or a renderer that fails.
    void greyWithoutAFrame_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<std::string>("log");
        QTest::newRow("no renderer") << false << true << false << std::string();
        // The renderer is attached but its guard has no device, so it returns an empty frame and
        // logs nothing.
        QTest::newRow("no device handed over") << true << false << false << std::string();
        // The expected text is the exception's message followed by a newline.
        QTest::newRow("renderer throws") << true << true << true << std::string("lost the view\n");
    }
    void greyWithoutAFrame()
    {
        QFETCH(bool, attach);
        QFETCH(bool, device);
        QFETCH(bool, throws);
        QFETCH(std::string, log);
        // Starts before the widget exists, so that everything its set-up and painting log is
        // captured.
        LogCapture capture;
        PatternRenderer renderer;
        if (device)
            renderer.OnCreateDevice(manager.GetDevice());
        if (throws)
            renderer.onRender = [] { throw std::runtime_error("lost the view"); };
        RenderViewWidget widget;
        widget.SetD3D11Manager(&manager);
        if (attach)
            widget.SetD3D11CallbackInterface(&renderer);
        Show(widget);
        const Pixels shown = GrabWidget(widget);
        QVERIFY(Uniform(shown));
        // One step either way is allowed because middle grey falls between 127 and 128 in eight
        // bits.
        QVERIFY2(std::abs(int(shown[0]) - 128) <= 1, std::to_string(shown[0]).c_str());
        const std::string text = LogCapture::Text();
        // With nothing expected the log has to be empty. Otherwise it only has to begin with the
        // text, as each further paint may log the failure again.
        if (log.empty())
            QCOMPARE(text, log);
        else
            QVERIFY2(text.rfind(log, 0) == 0, text.c_str());
    }

    void continuousUpdate()
    {
        PatternRenderer renderer;
        renderer.OnCreateDevice(manager.GetDevice());
        CountingRenderView widget;
        widget.SetD3D11Manager(&manager);
        widget.SetD3D11CallbackInterface(&renderer);
        Show(widget, 32, 24);
        // Lets the paints that come from showing the window finish before counting starts. One
        // stray paint is still allowed below.
        QTest::qWait(50);
        int before = widget.paints;
        QTest::qWait(200);
        QVERIFY2(widget.paints - before <= 1, std::to_string(widget.paints - before).c_str());

        widget.setContinuousUpdate(true);
        QVERIFY(widget.continuousUpdate());
        before = widget.paints;
        QTest::qWait(200);
        // A loose lower limit: at 60 paints a second, 200 ms would give about 12, so a slower
        // machine still passes.
        QVERIFY2(widget.paints - before > 5, std::to_string(widget.paints - before).c_str());

        widget.setContinuousUpdate(false);
        // An update already queued when the mode is switched off may still be painted, so the
        // count starts after a pause.
        QTest::qWait(50);
        before = widget.paints;
        QTest::qWait(200);
        QVERIFY2(widget.paints - before <= 1, std::to_string(widget.paints - before).c_str());
        QCOMPARE(renderer.frames, widget.paints);
    }

    // shutdown removes the view and forgets the renderer; attaching it again wires a new view. Another
    // renderer takes the place of the first, whose view goes.
    void shutdownAndRendererChanges()
    {
        PatternRenderer first, second;
        first.OnCreateDevice(manager.GetDevice());
        second.OnCreateDevice(manager.GetDevice());
        RenderViewWidget widget;
        widget.SetD3D11Manager(&manager);
        widget.SetD3D11CallbackInterface(&first);
        Show(widget);
        GrabWidget(widget);
        // Attaching the same renderer again must change nothing. A second view would also use up
        // id 1, which is expected further down.
        widget.SetD3D11CallbackInterface(&first);
        QCOMPARE(std::count(first.calls.begin(), first.calls.end(), "AddView 0"), 1);

        widget.shutdown();
        QCOMPARE(widget.GetViewId(), -1);
        QCOMPARE(first.calls.back(), std::string("RemoveView 0"));
        QVERIFY(first.views.empty());
        // Noted after the shutdown, so that the grab after it can show that the forgotten renderer
        // is no longer asked for frames.
        const int frames = first.frames;
        QVERIFY(Uniform(GrabWidget(widget)));
        QCOMPARE(first.frames, frames);

        widget.SetD3D11CallbackInterface(&first);
        QCOMPARE(widget.GetViewId(), 1);
        QVERIFY(!Uniform(GrabWidget(widget)));

        widget.SetD3D11CallbackInterface(&second);
        QCOMPARE(first.calls.back(), std::string("RemoveView 1"));
        // Back to 0, because the second renderer counts its own ids.
        QCOMPARE(widget.GetViewId(), 0);
        const Pixels shown = GrabWidget(widget);
        QVERIFY(shown == second.Read(0));
        // Exactly one frame more, from the single grab while view 1 was attached; the grab after
        // the change went to the second renderer alone.
        QCOMPARE(first.frames, frames + 1);

        widget.SetD3D11CallbackInterface(nullptr);
        QCOMPARE(second.calls.back(), std::string("RemoveView 0"));
        QCOMPARE(widget.GetViewId(), -1);
    }

    void forwardsInput_data()
    {
        QTest::addColumn<std::function<void(QWidget&)>>("send");
        QTest::addColumn<Strings>("calls");
        QTest::addColumn<int>("released");
        // Builds a sender for one key event. The parameters are captured by value because the
        // sender runs later, when the test fetches its row.
        const auto key = [](QEvent::Type type, Qt::Key k, quint32 native, Qt::KeyboardModifiers modifiers,
                            bool repeat) {
            return std::function<void(QWidget&)>([=](QWidget& widget) {
                QKeyEvent event(type, k, modifiers, 0, native, 0, QString(), repeat);
                QApplication::sendEvent(&widget, &event);
            });
        };
        QTest::newRow("right press") << std::function<void(QWidget&)>([](QWidget& w) {
            QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(10, 20));
        }) << Strings{"OnButtonDown 2 10 20"} << 0;
        QTest::newRow("pointer move") << std::function<void(QWidget&)>([](QWidget& w) {
            // Built by hand to have the right button held during the move: no button causes the
            // event, but one is listed as down.
            QMouseEvent move(QEvent::MouseMove, QPoint(7, 9), w.mapToGlobal(QPoint(7, 9)), Qt::NoButton,
                             Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &move);
        }) << Strings{"OnPointerMove 7 9"} << 0;
        // The native code goes before Qt's key: 0x77 is 119, while Key_W would be 87. The next
        // number is 1 for a press and 0 for a release, the last is 1 with alt held.
        QTest::newRow("native key press") << key(QEvent::KeyPress, Qt::Key_W, 0x77, Qt::NoModifier, false)
                                          << Strings{"OnKey 119 1 0"} << 0;
        // A native code of 0 counts as none, so Qt's own key value, 87, is passed on.
        QTest::newRow("key without a native code") << key(QEvent::KeyPress, Qt::Key_W, 0, Qt::NoModifier, false)
                                                   << Strings{"OnKey 87 1 0"} << 0;
        QTest::newRow("key release with alt") << key(QEvent::KeyRelease, Qt::Key_F, 0x66, Qt::AltModifier, false)
                                              << Strings{"OnKey 102 0 1"} << 1;
        QTest::newRow("auto-repeated press") << key(QEvent::KeyPress, Qt::Key_W, 0x77, Qt::NoModifier, true)
                                             << Strings{} << 0;
        // Held keys repeat both presses and releases; neither reaches the handler, and the
        // repeated release emits no signal either.
        QTest::newRow("auto-repeated release") << key(QEvent::KeyRelease, Qt::Key_W, 0x77, Qt::NoModifier, true)
                                               << Strings{} << 0;
    }
    void forwardsInput()
    {
        QFETCH(std::function<void(QWidget&)>, send);
        QFETCH(Strings, calls);
        QFETCH(int, released);
        RenderViewWidget widget;
        RecordingInput input;
        QSignalSpy releases(&widget, &RenderViewWidget::keyReleased);
        // Sent first with no handler attached, which must be harmless and leave the recorder
        // empty.
        send(widget);
        QCOMPARE(input.calls, Strings{});
        widget.SetHandleMouseInterface(&input);
        send(widget);
        QCOMPARE(input.calls, calls);
        // The signal does not depend on a handler.
        QCOMPARE(releases.count(), 2 * released);
    }
};

// The moc output is included after this because the class with Q_OBJECT is defined in a source
// file, not in a header.
AEROCHRON_TEST_MAIN(RenderViewTest)
#include "test_renderview.moc"
