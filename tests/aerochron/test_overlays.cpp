// The onscreen displays drawn: the window keeps the frame renderer's overlay count equal to the overlays
// switched on, and a view rendered with one overlay switched on shows pixels that the same view without it
// does not. The pictures go to "overlays/" beside the test program (<name>_off.png, <name>_on.png).
#include "editortestmain.h"
#include "renderviewsupport.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/renderview/rendererhost.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "platform/crossplatform/camera.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/renderplatform.h"

#include <QDir>
#include <QImage>
#include <QOpenGLExtraFunctions>
#include <cstring>
#include <memory>
#include <vector>

using aerochron::test::Pixels;
using orvel::clouds::ZenthraRenderer;

namespace
{
const char* const kShaders = ORVEL_TEST_SOURCE_DIR "/../../shaders";
const char* const kTextures = ORVEL_TEST_SOURCE_DIR "/../../textures";
constexpr int kWidth = 160, kHeight = 96;

struct Overlay
{
    const char* name;
    QAction* Ui_MainWindowClass::*action;
};

const Overlay kOverlays[] = {
    {"diagnostics", &Ui_MainWindowClass::actionShowOnscreenDiagnostics},
    {"cross_sections", &Ui_MainWindowClass::actionShowCloudCrossSections},
    {"2d_cloud_textures", &Ui_MainWindowClass::actionShow2DCloudTextures},
    {"rain_textures", &Ui_MainWindowClass::actionShowRainTextures},
    {"fades", &Ui_MainWindowClass::actionShowFades},
    {"compositing", &Ui_MainWindowClass::actionShowDepthBuffers},
    {"hdr_textures", &Ui_MainWindowClass::actionShowHDRTextures},
    {"queries", &Ui_MainWindowClass::actionShowQueries},
};
// "Show Cubemaps" shows the frame renderer's light probes, and the editor's frame makes none: it is left out
// of the pictures (its count is checked with the others).

QImage ToImage(const Pixels& rgb, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(height - 1 - y), rgb.data() + size_t(y) * width * 3, size_t(width) * 3);
    return image;
}

// The pixels that differ between two frames, leaving out those set in the mask (when one is given).
int DifferingPixels(const Pixels& a, const Pixels& b, const std::vector<bool>* mask = nullptr)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); i += 3)
        if ((!mask || !(*mask)[i / 3]) && (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]))
            ++count;
    return count;
}

std::vector<bool> Mask(const Pixels& a, const Pixels& b)
{
    std::vector<bool> mask(a.size() / 3, false);
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        mask[i / 3] = a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return mask;
}
} // namespace

class OverlaysTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    orvel::opengl::RendererHost* host = nullptr;
    int view = -1;
    QString folder;
    // The view with no overlay, and the pixels of the view's label.
    Pixels off;
    std::vector<bool> label;

    Pixels Render()
    {
        const RenderViewFrame frame = host->RenderView(view);
        QOpenGLContext* device = aerochron::d3dManager.GetDevice();
        if (frame.fence)
        {
            orvel::opengl::ScopedDeviceContext guard(device);
            device->extraFunctions()->glDeleteSync(static_cast<GLsync>(frame.fence));
        }
        return aerochron::test::ReadDeviceTexture(device, frame.texture, frame.width, frame.height);
    }

    // A frame once the view has settled: two frames in a row the same (the clouds fill in over the first
    // frames).
    Pixels Settled()
    {
        Pixels last = Render();
        for (int i = 0; i < 12; ++i)
        {
            Pixels next = Render();
            if (next == last)
                return next;
            last = std::move(next);
        }
        return last;
    }

  private slots:
    void initTestCase()
    {
        ResetEditorState();
        window = std::make_unique<MainWindow>();
        host = window->getRenderer();
        QVERIFY(host);
        orvel::crossplatform::RenderPlatform* platform = host->GetRenderPlatform();
        platform->PushShaderPath(kShaders);
        platform->PushTexturePath(kTextures);
        const QString binaries = aerochron::test::TemporaryRoot() + "/shaderbin";
        QDir().mkpath(binaries);
        platform->SetShaderBinaryPath(QFile::encodeName(binaries).constData());
        host->OnCreateDevice(aerochron::d3dManager.GetDevice());
        QVERIFY(host->GetDevice());
        view = host->AddView();
        host->ResizeView(view, kWidth, kHeight);
        host->GetZenthraRenderer()->SetCamera(view, aerochron::mouseHandler.GetCamera());
        host->GetZenthraRenderer()->SetPaused(true);
        window->reapplyRenderOptions();
        // The queries' overlay draws the cloud renderer's queries: one line across the view, a kilometre
        // ahead of the camera.
        orvel::clouds::BaseCloudRenderer* clouds =
            host->GetZenthraRenderer()->GetOrvelWeatherRenderer()->GetBaseCloudRenderer();
        QVERIFY(clouds);
        const orvel::crossplatform::Camera* camera = aerochron::mouseHandler.GetCamera();
        const float aspect = float(kWidth) / float(kHeight);
        const orvel::math::Vector3 p = camera->GetPosition();
        const orvel::math::Vector3 a = camera->ScreenPositionToDirection(0.1f, 0.5f, aspect);
        const orvel::math::Vector3 b = camera->ScreenPositionToDirection(0.9f, 0.5f, aspect);
        clouds->GetLineQuery(1, vec3(p.x / 1000.0f + a.x, p.y / 1000.0f + a.y, p.z / 1000.0f + a.z),
                             vec3(p.x / 1000.0f + b.x, p.y / 1000.0f + b.y, p.z / 1000.0f + b.z));
        folder = QCoreApplication::applicationDirPath() + "/overlays";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void cleanupTestCase() { window.reset(); }

    // The count follows the switches one by one, the cloud tools and a selected storm, and nothing else
    // (a view option such as the ground grid is drawn with the scene, not as an overlay).
    void theOverlayCountFollowsTheSwitches()
    {
        Ui_MainWindowClass& ui = window->form();
        ZenthraRenderer* frame = host->GetZenthraRenderer();
        QCOMPARE(frame->GetOsdsCnt(), 0);
        int expected = 0;
        for (const Overlay& overlay : kOverlays)
        {
            (ui.*overlay.action)->setChecked(true);
            QCOMPARE(frame->GetOsdsCnt(), ++expected);
        }
        ui.actionShowCubemaps->setChecked(true);
        QCOMPARE(frame->GetOsdsCnt(), ++expected);
        ui.actionShowGroundGrid->setChecked(true);
        ui.actionShowSiderealDisplay->setChecked(true);
        QCOMPARE(frame->GetOsdsCnt(), expected);
        ui.actionInteractiveCloudTool->setChecked(true);
        QCOMPARE(frame->GetOsdsCnt(), ++expected);
        ui.actionVortexTool->setChecked(true); // the tools exclude each other: still one tool
        QCOMPARE(frame->GetOsdsCnt(), expected);
        ui.actionVortexTool->setChecked(false);
        QCOMPARE(frame->GetOsdsCnt(), --expected);

        aerochron::environment->cloudKeyframer->AddStorm(0.0f, 1.0f, vec2(0.0f, 0.0f), 5.0f);
        ui.skyTimelineWidget->SelectAll();
        QCOMPARE(frame->GetOsdsCnt(), ++expected);
        ui.skyTimelineWidget->ClearSelection();
        QCOMPARE(frame->GetOsdsCnt(), --expected);
        aerochron::environment->cloudKeyframer->DeleteStorm(0);

        for (const Overlay& overlay : kOverlays)
            (ui.*overlay.action)->setChecked(false);
        ui.actionShowCubemaps->setChecked(false);
        ui.actionShowGroundGrid->setChecked(false);
        ui.actionShowSiderealDisplay->setChecked(false);
        QCOMPARE(frame->GetOsdsCnt(), 0);
        // Reapplying the options (as a freshly wired view does) keeps the count.
        ui.actionShowFades->setChecked(true);
        frame->SetOsdsCnt(0);
        window->reapplyRenderOptions();
        QCOMPARE(frame->GetOsdsCnt(), 1);
        ui.actionShowFades->setChecked(false);
    }

    void eachOverlayDrawsOverTheView_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kOverlays)); ++i)
            QTest::newRow(kOverlays[i].name) << i;
    }
    void eachOverlayDrawsOverTheView()
    {
        QFETCH(int, index);
        const Overlay& overlay = kOverlays[index];
        QAction* action = window->form().*overlay.action;
        if (off.empty())
        {
            // The view with every overlay off, once it has settled (the frame renderer is paused).
            off = Settled();
            QCOMPARE(off.size(), size_t(kWidth) * kHeight * 3);
            // Any overlay also labels the view ("Viewport 0"): the label's pixels are left out below, so
            // that what is counted is the overlay's own drawing.
            host->GetZenthraRenderer()->SetOsdsCnt(1);
            label = Mask(off, Render());
            window->updateOverlayCount();
        }
        action->setChecked(true);
        const Pixels on = Render();
        action->setChecked(false);
        // Switched off again, the view is as it was: what differed was the overlay.
        QVERIFY(Render() == off);
        ToImage(off, kWidth, kHeight).save(folder + "/" + overlay.name + "_off.png");
        ToImage(on, kWidth, kHeight).save(folder + "/" + overlay.name + "_on.png");
        const int differing = DifferingPixels(off, on, &label);
        // Every overlay covers more than a few pixels of this view: a text, a panel or a quarter of it.
        QVERIFY2(differing > 40, qPrintable(QString("%1 pixels differ").arg(differing)));
    }
};

AEROCHRON_TEST_MAIN(OverlaysTest)
#include "test_overlays.moc"
