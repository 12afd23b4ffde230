// The view shows what the user just did. The window is started as the program starts it; a new sequence
// gets a cloud keyframe through the time line's own "Add Cloud Keyframe" action, at its defaults, and the
// test reads back the frames the view itself drew (it renders nothing of its own): the cloud shows within
// 10 s while paused and while playing, and an edit of the cloudiness to 0 made while paused clears the sky
// within 10 s without any other input. While paused the view goes on asking for frames until the cloud
// volume is complete and then stops: no frames at rest. The frames go to "cloudview/" beside the test program.
#include "editortestmain.h"
#include "renderviewsupport.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/renderview/rendererhost.h"
#include "applications/aerochron/startup.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/qtwidgets/qslideredit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <memory>

using aerochron::test::Pixels;

namespace
{
const char* const kSourceRoot = ORVEL_TEST_SOURCE_DIR "/../..";
// How long the user waits for the view to show an edit.
constexpr int kShowMs = 10000;

struct Frame
{
    Pixels rgb;
    int width = 0, height = 0;
    bool Valid() const { return width > 0 && !rgb.empty(); }
    const unsigned char* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

// The frame the view presented last (bottom row first), read from the view's target on the device.
Frame LastViewFrame(MainWindow& window)
{
    const RenderViewFrame target = window.getRenderer()->GetViewTarget(window.form().renderViewWidget->GetViewId());
    Frame frame;
    frame.rgb = aerochron::test::ReadDeviceTexture(aerochron::d3dManager.GetDevice(), target.texture, target.width,
                                                   target.height);
    frame.width = frame.rgb.empty() ? 0 : target.width;
    frame.height = frame.rgb.empty() ? 0 : target.height;
    return frame;
}

void Save(const Frame& frame, const QString& name)
{
    if (!frame.Valid())
        return;
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(frame.height - 1 - y), frame.At(0, y), size_t(frame.width) * 3);
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/cloudview");
    image.save(QCoreApplication::applicationDirPath() + "/cloudview/" + name + ".png");
}

int Sum(const unsigned char* p)
{
    return p[0] + p[1] + p[2];
}
int Chroma(const unsigned char* p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

// The share of the clear sky's pixels (blue ones) that are brighter and greyer in the frame than in the
// clear-sky frame: cloud in front of the sky.
double CloudShare(const Frame& clear, const Frame& frame)
{
    if (!clear.Valid() || !frame.Valid() || clear.width != frame.width || clear.height != frame.height)
        return -1.0;
    int sky = 0, cloud = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const unsigned char* c = clear.At(x, y);
            if (c[2] < c[0] + 16)
                continue; // not clear blue sky
            ++sky;
            const unsigned char* f = frame.At(x, y);
            cloud += Sum(f) > Sum(c) + 24 && Chroma(f) + 12 < Chroma(c);
        }
    return sky > 0 ? double(cloud) / sky : -1.0;
}

// Lets the event loop run (the editor's timers and the view's paints) until the frame the view presented
// last passes the check or the time is up; returns that frame.
template <class Check> Frame WaitForView(MainWindow& window, int timeoutMs, Check&& check)
{
    QElapsedTimer clock;
    clock.start();
    Frame frame;
    long long seen = -1;
    while (clock.elapsed() < timeoutMs)
    {
        QTest::qWait(50);
        const long long number = window.getRenderer()->GetFrameNumber();
        if (number == seen)
            continue;
        seen = number;
        frame = LastViewFrame(window);
        if (frame.Valid() && check(frame))
            break;
    }
    return frame;
}

bool CloudVolumeComplete(MainWindow& window)
{
    orvel::clouds::BaseWeatherRenderer* weather = window.getRenderer()->GetZenthraRenderer()->GetOrvelWeatherRenderer();
    return weather && weather->GetBaseCloudRenderer() && weather->GetBaseCloudRenderer()->IsCloudVolumeComplete();
}

// Once the cloud volume is complete the paused view draws no more frames of its own.
void ExpectRestWhenComplete(MainWindow& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(CloudVolumeComplete(window), kShowMs);
    QTest::qWait(300);
    const long long rest = window.getRenderer()->GetFrameNumber();
    QTest::qWait(1500);
    QCOMPARE(window.getRenderer()->GetFrameNumber(), rest);
}

orvel::clouds::CloudKeyframer* Clouds()
{
    return aerochron::environment->cloudKeyframer;
}

QAction* TimelineAction(Ui_MainWindowClass& ui, const QString& text)
{
    for (QAction* action : ui.skyTimelineWidget->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Types a value into a float control of the cloud-keyframe dock and confirms it, as a user does.
void TypeValue(Ui_MainWindowClass& ui, const char* name, const QString& value)
{
    auto* edit = qobject_cast<QSliderEdit*>(ui.cloudKeyframeEditWidget->control(name));
    QVERIFY2(edit, name);
    QLineEdit* field = edit->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, value);
    QTest::keyClick(field, Qt::Key_Return);
}
} // namespace

class CloudViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<aerochron::test::ScriptedPrompts> prompts;
    std::unique_ptr<MainWindow> window;
    Frame clear;

    // Starts the window as the program does, on a new sequence, and keeps the view's clear-sky frame.
    void Start()
    {
        ResetEditorState();
        prompts = std::make_unique<aerochron::test::ScriptedPrompts>();
        window = std::make_unique<MainWindow>();
        Ui_MainWindowClass& ui = window->form();
        ConfigureMainWindow(*window, ParseStartupValues({"Aerochron"}, ""));
        window->resize(900, 640);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(ui.skyTimelineWidget->isEnabled(), 30000);
        ui.actionPlay->setChecked(false);
        ui.actionNew->trigger();
        QCOMPARE(Clouds()->GetNumKeyframes(), 0);
        ui.renderViewWidget->update();
        // The first frames build every effect: they may take long.
        clear = WaitForView(*window, 120000, [](const Frame&) { return true; });
        QVERIFY(clear.Valid());
        // A frame or two more, so that the reference is the settled clear sky.
        ui.renderViewWidget->update();
        clear = WaitForView(*window, 60000, [](const Frame&) { return true; });
        Save(clear, "clear");
        QVERIFY2(CloudShare(clear, clear) == 0.0, "the clear frame shows blue sky");
    }

  private slots:
    void initTestCase()
    {
        // The run folder's effects and textures, where the program looks for them.
        QVERIFY(QDir().mkpath("Media/CrossPlatform"));
        QVERIFY(QFile::link(QString(kSourceRoot) + "/shaders", "Media/CrossPlatform/SFX"));
        QVERIFY(QFile::link(QString(kSourceRoot) + "/textures", "Media/textures"));
    }

    void cleanup()
    {
        if (window)
            window->close();
        window.reset();
        prompts.reset();
    }

    void aDefaultCloudKeyframeShowsAndItsCloudinessEditShowsWhilePaused()
    {
        Start();
        Ui_MainWindowClass& ui = window->form();
        QAction* add = TimelineAction(ui, "Add Cloud Keyframe");
        QVERIFY(add);

        // Paused: the keyframe at its defaults shows cloud within the time a user waits.
        QVERIFY(!ui.actionPlay->isChecked());
        add->trigger();
        QCOMPARE(Clouds()->GetNumKeyframes(), 1);
        auto* keyframe = static_cast<orvel::clouds::CloudKeyframe*>(Clouds()->GetKeyframe(0));
        QCOMPARE(keyframe->cloudiness, 0.5f);
        QElapsedTimer clock;
        clock.start();
        Frame paused = WaitForView(*window, kShowMs, [&](const Frame& f) { return CloudShare(clear, f) > 0.05; });
        Save(paused, "default_keyframe_paused");
        qInfo("paused: %.1f%% of the sky is cloud after %lld ms", 100.0 * CloudShare(clear, paused), clock.elapsed());
        QVERIFY2(CloudShare(clear, paused) > 0.05, "no cloud in the view within 10 s while paused");
        ExpectRestWhenComplete(*window);

        // Playing: still cloud.
        ui.actionPlay->setChecked(true);
        clock.restart();
        QTest::qWait(500);
        Frame playing = WaitForView(*window, kShowMs, [&](const Frame& f) { return CloudShare(clear, f) > 0.05; });
        Save(playing, "default_keyframe_playing");
        qInfo("playing: %.1f%% of the sky is cloud", 100.0 * CloudShare(clear, playing));
        QVERIFY2(CloudShare(clear, playing) > 0.05, "no cloud in the view within 10 s while playing");

        // Paused again, the cloudiness typed to 0: the sky clears with no other input.
        ui.actionPlay->setChecked(false);
        QTest::qWait(200);
        QCOMPARE(int(ui.skyTimelineWidget->GetSelectedCloudKeyframes().size()), 1);
        TypeValue(ui, "cloudiness", "0");
        QCOMPARE(keyframe->cloudiness, 0.0f);
        clock.restart();
        Frame cleared = WaitForView(*window, kShowMs, [&](const Frame& f) { return CloudShare(clear, f) < 0.005; });
        Save(cleared, "cloudiness_zero_paused");
        qInfo("cloudiness 0: %.2f%% of the sky is cloud after %lld ms", 100.0 * CloudShare(clear, cleared),
              clock.elapsed());
        QVERIFY2(CloudShare(clear, cleared) >= 0.0 && CloudShare(clear, cleared) < 0.005,
                 "the cloud is still in the view 10 s after the cloudiness went to 0");
        ExpectRestWhenComplete(*window);
    }
};

AEROCHRON_TEST_MAIN(CloudViewTest)
#include "test_cloudview.moc"
