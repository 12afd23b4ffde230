// The OpenGL view widget with a recording renderer and input handler: the calls each paint, resize,
// renderer change and shutdown gives, the texts of failed initialisations, and the input forwarding.
#include "applications/aerochron/glwidget.h"
#include "applications/aerochron/mouseinputinterface.h"
#include "applications/aerochron/openglcallbackinterface.h"
#include "editortestmain.h"
#include "logcapture.h"
#include "recordinginput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <stdexcept>

using aerochron::test::LogCapture;
using aerochron::test::RecordingInput;
using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(std::function<void(QWidget&)>)

namespace
{
// GLWidget with its state readable.
class ProbedGLWidget : public GLWidget
{
public:
    using GLWidget::GLWidget;
    int view() const { return viewId; }
    bool isInitialized() const { return initialized; }
};

// Records every call as text. Initialisation and release also record whether the context of the watched
// widget was current. AddView returns the id given at construction. Declared before the widget that uses
// it, so that the widget goes first.
class RecordingRenderer : public OpenGLCallbackInterface
{
public:
    explicit RecordingRenderer(int id) : id(id) {}
    void Watch(const QOpenGLWidget& watched) { widget = &watched; }
    Strings calls;
    // Runs at the start of InitializeGLResources (to throw).
    std::function<void()> onInitialize;

    int AddView() override
    {
        calls.push_back("AddView");
        return id;
    }
    void RenderView(int view) override { calls.push_back("RenderView " + std::to_string(view)); }
    void ResizeView(int view, int width, int height) override
    {
        calls.push_back("ResizeView " + std::to_string(view) + " " + std::to_string(width) + " " + std::to_string(height));
    }
    void InitializeGLResources() override
    {
        calls.push_back(Current("InitializeGLResources"));
        if (onInitialize)
            onInitialize();
    }
    void ReleaseGLResources() override { calls.push_back(Current("ReleaseGLResources")); }

    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    // The calls after the first n.
    Strings From(size_t n) const { return Strings(calls.begin() + std::min(n, calls.size()), calls.end()); }

private:
    std::string Current(const std::string& call) const
    {
        const bool current = widget && widget->context() && QOpenGLContext::currentContext() == widget->context();
        return call + (current ? "" : " without context");
    }
    const QOpenGLWidget* widget = nullptr;
    int id;
};

// Counts the wheel events that reach the object it watches.
class WheelWatcher : public QObject
{
public:
    int wheels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            ++wheels;
        return false;
    }
};

// A wheel event as the window system delivers it: spontaneous, and handed to notify directly (sendEvent
// would clear the flag), so that Qt passes it on to the parent when the receiver ignores it.
void SendWheel(QWidget& widget, QPoint angle)
{
    QWheelEvent event(QPointF(5, 6), QPointF(widget.mapToGlobal(QPoint(5, 6))), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(&widget, &event);
}

// Paints the widget once, then leaves no context current, as between two events.
void Paint(QOpenGLWidget& widget)
{
    widget.grabFramebuffer();
    widget.doneCurrent();
}

void Show(QWidget& widget, int width = 64, int height = 48)
{
    widget.resize(width, height);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}
} // namespace

class GLWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void rendersItsViewThroughTheRenderer()
    {
        RecordingRenderer renderer(3);
        ProbedGLWidget widget;
        renderer.Watch(widget);
        QSignalSpy updated(&widget, &GLWidget::viewUpdated);
        widget.SetOpenGLCallbackInterface(&renderer);
        Show(widget);
        Paint(widget);
        // Showing and the grab each paint at least once.
        const Strings start{"InitializeGLResources", "AddView", "ResizeView 3 64 48", "RenderView 3"};
        QCOMPARE(Strings(renderer.calls.begin(), renderer.calls.begin() + std::min(renderer.calls.size(), start.size())), start);
        QCOMPARE(renderer.From(start.size()), Strings(renderer.calls.size() - start.size(), "RenderView 3"));
        QVERIFY(widget.isInitialized());
        QCOMPARE(widget.view(), 3);

        widget.resize(80, 40);
        QTRY_COMPARE(renderer.Count("ResizeView 3 80 40"), 1);
        const size_t before = renderer.calls.size();
        Paint(widget);
        QCOMPARE(renderer.From(before), Strings{"RenderView 3"});
        QCOMPARE(renderer.Count("InitializeGLResources"), 1);
        QCOMPARE(renderer.Count("AddView"), 1);
        QCOMPARE(updated.count(), 0);
    }

    void withoutRendererPaintsNothing()
    {
        LogCapture capture;
        ProbedGLWidget widget;
        Show(widget);
        Paint(widget);
        widget.update();
        QTest::qWait(20);
        QCOMPARE(widget.view(), -1);
        QVERIFY(!widget.isInitialized());
        QCOMPARE(LogCapture::Text(), std::string());
    }

    // A failed initialisation is reported and tried again on the next paint.
    void failedInitialization_data()
    {
        QTest::addColumn<std::function<void()>>("thrower");
        QTest::addColumn<std::string>("log");
        QTest::newRow("runtime_error") << std::function<void()>([] { throw std::runtime_error("no device"); })
                                       << std::string("no device\nglwidget(100): warning B0001: no device\n");
        QTest::newRow("other std::exception") << std::function<void()>([] { throw std::logic_error("bad state"); })
                                              << std::string("bad state\nglwidget(105): warning B0001: bad state\n");
        QTest::newRow("not an exception class") << std::function<void()>([] { throw 42; }) << std::string();
    }
    void failedInitialization()
    {
        QFETCH(std::function<void()>, thrower);
        QFETCH(std::string, log);
        LogCapture capture;
        RecordingRenderer renderer(0);
        ProbedGLWidget widget;
        renderer.Watch(widget);
        Show(widget);
        Paint(widget);
        // Attached to a widget whose context exists, the renderer is first initialized by a paint.
        int failures = 1;
        renderer.onInitialize = [&] {
            if (failures-- > 0)
                thrower();
        };
        widget.SetOpenGLCallbackInterface(&renderer);
        QCOMPARE(renderer.calls.size(), size_t(0));
        Paint(widget);
        QCOMPARE(LogCapture::Text(), log);
        QVERIFY(!widget.isInitialized());
        QCOMPARE(renderer.Count("InitializeGLResources"), 1);

        Paint(widget);
        QVERIFY(widget.isInitialized());
        QCOMPARE(renderer.Count("InitializeGLResources"), 2);
        QCOMPARE(LogCapture::Text(), log);
    }

    void sameRendererAgainDoesNothing()
    {
        RecordingRenderer renderer(2);
        ProbedGLWidget widget;
        renderer.Watch(widget);
        widget.SetOpenGLCallbackInterface(&renderer);
        Show(widget);
        Paint(widget);
        const Strings calls = renderer.calls;
        widget.SetOpenGLCallbackInterface(&renderer);
        QCOMPARE(renderer.calls, calls);
        QCOMPARE(widget.view(), 2);
        QVERIFY(widget.isInitialized());
    }

    // A new renderer gets a view of its own; the old one is released once, with the context current.
    void changingTheRenderer()
    {
        RecordingRenderer a(3), b(7);
        auto widget = std::make_unique<ProbedGLWidget>();
        a.Watch(*widget);
        b.Watch(*widget);
        widget->SetOpenGLCallbackInterface(&a);
        Show(*widget);
        Paint(*widget);
        const size_t aBefore = a.calls.size();

        widget->SetOpenGLCallbackInterface(&b);
        QCOMPARE(a.From(aBefore), Strings{"ReleaseGLResources"});
        QCOMPARE(b.calls, Strings{"InitializeGLResources"});
        QCOMPARE(widget->view(), -1);
        Paint(*widget);
        QCOMPARE(b.From(1), (Strings{"AddView", "ResizeView 7 64 48", "RenderView 7"}));
        QCOMPARE(a.From(aBefore), Strings{"ReleaseGLResources"});

        // Taking the renderer away releases it too; the widget then draws nothing.
        const size_t bBefore = b.calls.size();
        widget->SetOpenGLCallbackInterface(nullptr);
        Paint(*widget);
        QCOMPARE(b.From(bBefore), Strings{"ReleaseGLResources"});
        QCOMPARE(widget->view(), -1);

        widget.reset();
        QCOMPARE(a.Count("ReleaseGLResources"), 1);
        QCOMPARE(b.Count("ReleaseGLResources"), 1);
    }

    // shutdown, and the destructor that runs it, release the renderer once and forget the view.
    void shutdown_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("destroyOnly");
        QTest::addColumn<Strings>("calls");
        QTest::newRow("initialized renderer") << true << true << false << Strings{"ReleaseGLResources"};
        QTest::newRow("initialized renderer, widget destroyed") << true << true << true << Strings{"ReleaseGLResources"};
        QTest::newRow("renderer on a widget never shown")
            << true << false << false << Strings{"ReleaseGLResources without context"};
        QTest::newRow("no renderer") << false << true << false << Strings{};
    }
    void shutdown()
    {
        QFETCH(bool, attach);
        QFETCH(bool, show);
        QFETCH(bool, destroyOnly);
        QFETCH(Strings, calls);
        RecordingRenderer renderer(4);
        auto widget = std::make_unique<ProbedGLWidget>();
        renderer.Watch(*widget);
        if (attach)
            widget->SetOpenGLCallbackInterface(&renderer);
        if (show)
        {
            Show(*widget);
            Paint(*widget);
        }
        const size_t before = renderer.calls.size();
        if (!destroyOnly)
        {
            widget->shutdown();
            QCOMPARE(widget->view(), -1);
            QVERIFY(!widget->isInitialized());
            if (show)
                Paint(*widget);
        }
        widget.reset();
        QCOMPARE(renderer.From(before), calls);
    }

    void forwardsInput_data()
    {
        QTest::addColumn<std::function<void(QWidget&)>>("send");
        QTest::addColumn<Strings>("calls");
        // The buttons held after the event: the event's own button, except after its release.
        const auto mouse = [](QEvent::Type type, Qt::MouseButton button, QPoint position,
                              Qt::MouseButtons held = Qt::NoButton) {
            return std::function<void(QWidget&)>([=](QWidget& widget) {
                const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? held : held | button;
                QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
                QApplication::sendEvent(&widget, &event);
            });
        };
        const auto wheel = [](QPoint angle) {
            return std::function<void(QWidget&)>([=](QWidget& widget) { SendWheel(widget, angle); });
        };
        const auto key = [](QEvent::Type type, quint32 nativeKey, Qt::KeyboardModifiers modifiers) {
            return std::function<void(QWidget&)>([=](QWidget& widget) {
                QKeyEvent event(type, Qt::Key_A, modifiers, 38, nativeKey, 0, "a");
                QApplication::sendEvent(&widget, &event);
            });
        };
        QTest::newRow("left press") << mouse(QEvent::MouseButtonPress, Qt::LeftButton, {3, 4})
                                    << Strings{"OnButtonDown 1 3 4"};
        QTest::newRow("right press") << mouse(QEvent::MouseButtonPress, Qt::RightButton, {10, 20})
                                     << Strings{"OnButtonDown 2 10 20"};
        QTest::newRow("middle release") << mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, {7, 8})
                                        << Strings{"OnButtonUp 4 7 8"};
        QTest::newRow("double click") << mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {30, 2})
                                      << Strings{"OnDoubleClick 1 30 2"};
        QTest::newRow("drag") << mouse(QEvent::MouseMove, Qt::NoButton, {17, 9}, Qt::LeftButton)
                              << Strings{"OnPointerMove 17 9"};
        QTest::newRow("wheel forward") << wheel({0, 120}) << Strings{"OnWheel 120"};
        QTest::newRow("wheel back two steps") << wheel({0, -240}) << Strings{"OnWheel -240"};
        QTest::newRow("horizontal wheel") << wheel({-120, 0}) << Strings{"OnWheel -120"};
        QTest::newRow("key press") << key(QEvent::KeyPress, 0x61, Qt::NoModifier) << Strings{"OnKey 97 1 0"};
        QTest::newRow("key release") << key(QEvent::KeyRelease, 0x61, Qt::NoModifier) << Strings{"OnKey 97 0 0"};
        QTest::newRow("key press, alt held") << key(QEvent::KeyPress, 0x61, Qt::AltModifier) << Strings{"OnKey 97 1 0"};
    }
    void forwardsInput()
    {
        QFETCH(std::function<void(QWidget&)>, send);
        QFETCH(Strings, calls);
        GLWidget widget;
        RecordingInput input;
        send(widget);
        QCOMPARE(input.calls, Strings{});
        widget.SetMouseInputInterface(&input);
        send(widget);
        QCOMPARE(input.calls, calls);
    }

    // The widget never keeps a wheel event: its parent receives it, with or without an input handler.
    void wheelReachesTheParent_data()
    {
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("with handler") << true;
        QTest::newRow("without handler") << false;
    }
    void wheelReachesTheParent()
    {
        QFETCH(bool, withHandler);
        QWidget parent;
        auto* widget = new GLWidget(&parent);
        widget->resize(32, 32);
        RecordingInput input;
        if (withHandler)
            widget->SetMouseInputInterface(&input);
        WheelWatcher watcher;
        parent.installEventFilter(&watcher);
        SendWheel(*widget, {0, 120});
        QCOMPARE(watcher.wheels, 1);
        QCOMPARE(input.calls, withHandler ? Strings{"OnWheel 120"} : Strings{});
    }
};

AEROCHRON_TEST_MAIN(GLWidgetTest)
#include "test_glwidget.moc"
