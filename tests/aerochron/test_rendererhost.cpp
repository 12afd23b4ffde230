// The renderer host with the frame renderer in the render view: the folders and build mode set before the
// device are the ones used, the view exists before the first paint and the widget shows exactly the
// view's colour target, one frame number per paint, shutdown, GPU work under the guard while the view is
// hidden, and the teardown in the editor's order without a GL error or a warning.
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "devicemanager.h"
#include "editortestmain.h"
#include "logcapture.h"
#include "mousehandler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/opengl/headlessdevice.h"
#include "rendererhost.h"
#include "renderviewsupport.h"
#include "renderviewwidget.h"

#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <memory>

using aerochron::test::CountingRenderView;
using aerochron::test::GrabWidget;
using aerochron::test::LogCapture;
using aerochron::test::Pixels;
using aerochron::test::ReadDeviceTexture;
using aerochron::test::Uniform;
using orvel::opengl::DeviceManager;
using orvel::opengl::RendererHost;

namespace
{
const char* const kShaders = ORVEL_TEST_SOURCE_DIR "/../../shaders";
const char* const kTextures = ORVEL_TEST_SOURCE_DIR "/../../textures";

void Show(QWidget& widget, int width = 48, int height = 32)
{
    aerochron::test::ShowExposed(widget, width, height);
}

// The host as the editor makes it: the platform's folders and build mode set before the device exists.
std::unique_ptr<RendererHost> MakeHost(orvel::clouds::Environment& environment, const QString& binaries)
{
    auto host = std::make_unique<RendererHost>(&environment, nullptr, nullptr);
    orvel::crossplatform::RenderPlatform* platform = host->GetRenderPlatform();
    platform->PushShaderPath(kShaders);
    platform->PushTexturePath(kTextures);
    platform->SetShaderBinaryPath(QFile::encodeName(binaries).constData());
    platform->SetShaderBuildMode(orvel::crossplatform::ShaderBuildMode::BUILD_IF_CHANGED);
    return host;
}
} // namespace

class RendererHostTest : public QObject
{
    Q_OBJECT

    DeviceManager manager;
    std::unique_ptr<orvel::clouds::Environment> environment;
    std::unique_ptr<RendererHost> host;
    MouseHandler mouse;
    QString binaries;

private slots:
    void initTestCase()
    {
        QVERIFY(manager.Initialize(true, false));
        environment = std::make_unique<orvel::clouds::Environment>();
        environment->CreateSubObjects();
        environment->Update();
        binaries = aerochron::test::TemporaryRoot() + "/shaderbin";
        host = MakeHost(*environment, binaries);
    }
    void cleanupTestCase()
    {
        host.reset();
        environment.reset();
        manager.Shutdown();
    }

    // Handing the device over builds the frame renderer's effects from the shader folder set before,
    // into the compiled-shader folder set before, as the build mode says; nothing is missing.
    void foldersSetBeforeTheDeviceAreUsed()
    {
        QCOMPARE(host->GetDevice(), nullptr);
        QVERIFY(host->GetZenthraRenderer());
        // As in the editor, the view exists before the device: it renders once the device is there.
        const int early = host->AddView();
        QVERIFY(early >= 0);
        host->ResizeView(early, 16, 8);
        host->GetZenthraRenderer()->SetCamera(early, mouse.GetCamera());
        QCOMPARE(host->RenderView(early).texture, 0u);
        LogCapture capture;
        host->OnCreateDevice(manager.GetDevice());
        const RenderViewFrame frame = host->RenderView(early);
        QVERIFY(frame.texture && frame.fence);
        QCOMPARE(QSize(frame.width, frame.height), QSize(16, 8));
        {
            auto guard = host->MakeDeviceCurrent();
            manager.GetDevice()->extraFunctions()->glDeleteSync(static_cast<GLsync>(frame.fence));
        }
        host->RemoveView(early);
        QCOMPARE(host->GetDevice(), manager.GetDevice());
        const std::string log = LogCapture::Text();
        QVERIFY2(log.find("warning") == std::string::npos, log.c_str());
        orvel::crossplatform::RenderPlatform* platform = host->GetRenderPlatform();
        QCOMPARE(platform->GetShaderPaths(), std::vector<std::string>{kShaders});
        QCOMPARE(platform->GetTexturePaths(), std::vector<std::string>{kTextures});
        QCOMPARE(platform->GetShaderBuildMode(), orvel::crossplatform::ShaderBuildMode::BUILD_IF_CHANGED);
        // Compiled programs are stored where the driver can give them.
        GLint binaryFormats = 0;
        {
            orvel::opengl::ScopedDeviceContext guard(manager.GetDevice());
            manager.GetDevice()->functions()->glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
        }
        if (binaryFormats > 0)
            QVERIFY(!QDir(binaries).entryList({"*.glprog"}, QDir::Files).isEmpty());
        // The same device again changes nothing.
        host->OnCreateDevice(manager.GetDevice());
        QCOMPARE(LogCapture::Text(), log);
    }

    // The editor's wiring: the view id before the first paint (so the camera can be set), then every paint
    // renders one frame into the view's target, which the widget shows texel for texel.
    void wiredAndShown()
    {
        host->OnCreateDevice(manager.GetDevice());
        CountingRenderView widget;
        widget.SetD3D11Manager(&manager);
        widget.resize(48, 32);
        widget.SetD3D11CallbackInterface(host.get());
        const int view = widget.GetViewId();
        QVERIFY(view >= 0);
        host->GetZenthraRenderer()->SetCamera(view, mouse.GetCamera());
        const long long start = host->GetFrameNumber();
        QCOMPARE(widget.paints, 0);
        LogCapture capture;
        Show(widget);
        const Pixels shown = GrabWidget(widget);
        const RenderViewFrame target = host->GetViewTarget(view);
        QCOMPARE(QSize(target.width, target.height), QSize(48, 32));
        QVERIFY(shown == ReadDeviceTexture(manager.GetDevice(), target.texture, target.width, target.height));
        QVERIFY(!Uniform(shown));
        QCOMPARE(host->GetFrameNumber() - start, (long long)widget.paints);
        const int paints = widget.paints;
        GrabWidget(widget);
        GrabWidget(widget);
        QCOMPARE(widget.paints, paints + 2);
        QCOMPARE(host->GetFrameNumber() - start, (long long)widget.paints);
        const std::string log = LogCapture::Text();
        QVERIFY2(log.find("warning") == std::string::npos, log.c_str());

        // shutdown removes the view: the host keeps no target for it and paints render nothing.
        widget.shutdown();
        QCOMPARE(widget.GetViewId(), -1);
        QCOMPARE(host->GetViewTarget(view).texture, 0u);
        QVERIFY(LogCapture::Text().find("Removed view " + std::to_string(view) + ", count is 0") != std::string::npos);
        const long long frames = host->GetFrameNumber();
        QVERIFY(Uniform(GrabWidget(widget)));
        QCOMPARE(host->GetFrameNumber(), frames);
    }

    // GPU work outside a paint (reloading textures) while the view is hidden and its own context current:
    // it runs on the device and the widget's context is current again afterwards.
    void gpuWorkUnderTheGuardWhileHidden()
    {
        host->OnCreateDevice(manager.GetDevice());
        RenderViewWidget widget;
        widget.SetD3D11Manager(&manager);
        widget.SetD3D11CallbackInterface(host.get());
        Show(widget);
        GrabWidget(widget);
        widget.hide();
        widget.makeCurrent();
        QOpenGLContext* own = QOpenGLContext::currentContext();
        QVERIFY(own && own != manager.GetDevice());
        LogCapture capture;
        orvel::opengl::ResetGLErrorCount();
        {
            auto guard = host->MakeDeviceCurrent();
            QVERIFY(guard.IsCurrent());
            QCOMPARE(QOpenGLContext::currentContext(), manager.GetDevice());
            host->GetZenthraRenderer()->ReloadTextures();
        }
        QCOMPARE(QOpenGLContext::currentContext(), own);
        QCOMPARE(orvel::opengl::GetGLErrorCount(), 0);
        const std::string log = LogCapture::Text();
        QVERIFY2(log.find("warning") == std::string::npos, log.c_str());
        widget.doneCurrent();
        widget.shutdown();
    }

    // The editor's teardown, last: the view shut down, the host deleted, then the manager shut down.
    void teardownInTheEditorsOrder()
    {
        host->OnCreateDevice(manager.GetDevice());
        LogCapture capture;
        orvel::opengl::ResetGLErrorCount();
        {
            RenderViewWidget widget;
            widget.SetD3D11Manager(&manager);
            widget.SetD3D11CallbackInterface(host.get());
            host->GetZenthraRenderer()->SetCamera(widget.GetViewId(), mouse.GetCamera());
            Show(widget);
            QVERIFY(!Uniform(GrabWidget(widget)));
            widget.shutdown();
        }
        host.reset();
        manager.Shutdown();
        QCOMPARE(orvel::opengl::GetGLErrorCount(), 0);
        const std::string log = LogCapture::Text();
        QVERIFY2(log.find("warning") == std::string::npos, log.c_str());
    }
};

AEROCHRON_TEST_MAIN(RendererHostTest)
#include "test_rendererhost.moc"
