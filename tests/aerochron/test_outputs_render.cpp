// The main window's outputs that render: screenshots to files and to the clipboard, the cube map, the
// cloud layer export read back as a scene, the shader actions (reload, precompile with its cancelled
// dialogs) and the texture reload, each on the window's renderer with the device handed over and the
// Direct3D 11 view switched on.
#include "editortestmain.h"
#include "logcapture.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "applications/aerochron/mainwindow.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/crossplatform/mesh.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/opengl/headlessdevice.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/scene/provider.h"
#include "platform/sky/skykeyframer.h"
#include "renderview/rendererhost.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <memory>

using aerochron::test::LogCapture;
using aerochron::test::ScriptedPrompts;
using orvel::opengl::RendererHost;

namespace
{
const char* const kShaders = ORVEL_TEST_SOURCE_DIR "/../../shaders";
const char* const kTextures = ORVEL_TEST_SOURCE_DIR "/../../textures";

// Whether an image has more than one colour.
bool Varied(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != rgb.pixel(0, 0))
                return true;
    return false;
}

QString NewFolder(const QString& name)
{
    const QString path = aerochron::test::WorkingFolder() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}
} // namespace

class OutputsRenderTest : public QObject
{
    Q_OBJECT

    // The window's renderer made ready as the editor's views make it: the shader and texture folders, the
    // device, view 0 with the mouse handler's camera, and the Direct3D 11 view switched on (its own
    // wiring left out: this test renders through the renderer alone).
    RendererHost* Ready(MainWindow& window)
    {
        RendererHost* renderer = window.getRenderer();
        if (!renderer)
            return nullptr;
        orvel::crossplatform::RenderPlatform* platform = renderer->GetRenderPlatform();
        platform->PushShaderPath(kShaders);
        platform->PushTexturePath(kTextures);
        platform->SetShaderBinaryPath(QFile::encodeName(aerochron::test::TemporaryRoot() + "/shaderbin").constData());
        QDir().mkpath(aerochron::test::TemporaryRoot() + "/shaderbin");
        renderer->OnCreateDevice(aerochron::d3dManager.GetDevice());
        if (!renderer->GetDevice())
            return nullptr;
        view = renderer->AddView();
        renderer->ResizeView(view, 64, 36);
        renderer->GetZenthraRenderer()->SetCamera(view, aerochron::mouseHandler.GetCamera());
        const QSignalBlocker blocker(window.form().directX11);
        window.form().directX11->setChecked(true);
        return renderer;
    }

    std::unique_ptr<MainWindow> owner;
    RendererHost* host = nullptr;
    int view = -1;

  private slots:
    // One window for every test: the device's effects are built once.
    void initTestCase()
    {
        ResetEditorState();
        owner = std::make_unique<MainWindow>();
        host = Ready(*owner);
    }
    void cleanupTestCase() { owner.reset(); }
    void init()
    {
        if (!host)
            QSKIP("The window has no renderer with a device");
    }

    // The menu writes a renderer-sized PNG, the button one of the controls' size, a name used three times
    // is numbered, and with the view switched off nothing is written.
    void screenshotsToFiles()
    {
        MainWindow& window = *owner;
        const QString folder = NewFolder("shots");
        ScriptedPrompts prompts;

        prompts.AnswerFileName(folder + "/menu.png");
        window.form().actionSaveScreenshot->trigger();
        const QImage menu(folder + "/menu_DX11.png");
        QCOMPARE(menu.size(), QSize(1920, 1080));
        QVERIFY(Varied(menu));

        window.form().screenshotWidth->setValue(640);
        window.form().screenshotHeight->setValue(360);
        prompts.AnswerFileName(folder + "/button.png");
        window.form().saveScreenshot->click();
        const QImage button(folder + "/button_DX11.png");
        QCOMPARE(button.size(), QSize(640, 360));
        QVERIFY(Varied(button));

        window.form().screenshotWidth->setValue(32);
        window.form().screenshotHeight->setValue(18);
        for (int i = 0; i < 3; ++i)
        {
            prompts.AnswerFileName(folder + "/a.png");
            window.form().saveScreenshot->click();
        }
        for (const char* name : {"a_DX11.png", "a_DX111.png", "a_DX1112.png"})
            QCOMPARE(QImage(folder + "/" + name).size(), QSize(32, 18));

        // A taken name in a dotted folder is numbered in the file name.
        const QString dotted = NewFolder("my.dir");
        QVERIFY(QFile(folder + "/a_DX11.png").copy(dotted + "/shot_DX11.png"));
        prompts.AnswerFileName(dotted + "/shot.png");
        window.form().saveScreenshot->click();
        QCOMPARE(QImage(dotted + "/shot_DX111.png").size(), QSize(32, 18));

        {
            const QSignalBlocker blocker(window.form().directX11);
            window.form().directX11->setChecked(false);
        }
        const QStringList before = QDir(folder).entryList(QDir::Files);
        prompts.AnswerFileName(folder + "/off.png");
        window.form().actionSaveScreenshot->trigger();
        prompts.AnswerFileName(folder + "/off.png");
        window.form().saveScreenshot->click();
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
        {
            const QSignalBlocker blocker(window.form().directX11);
            window.form().directX11->setChecked(true);
        }
        QCOMPARE(prompts.Unexpected(), 0);
        for (const ScriptedPrompts::Asked& asked : prompts.Prompted())
        {
            QCOMPARE(asked.caption, QString("Save screenshot"));
            QCOMPARE(asked.text, QString("Image files (*.png)"));
        }
    }

    // The clipboard gets a 1920 x 1080 picture of the view; no file is left in the temporary folder, and a
    // user's own "temp.png" beside the program or in the working folder is neither replaced nor removed.
    void copyScreenshot()
    {
        MainWindow& window = *owner;
        const QStringList userFiles = {QCoreApplication::applicationDirPath() + "/temp.png",
                                       QDir::currentPath() + "/temp.png"};
        const QByteArray userBytes = "a user's own file, not a picture";
        for (const QString& path : userFiles)
        {
            QVERIFY(!QFile::exists(path));
            QFile user(path);
            QVERIFY(user.open(QIODevice::WriteOnly));
            user.write(userBytes);
        }
        // The system's temporary folder, for this test alone.
        const QString temporary = NewFolder("tmp");
        const QByteArray systemTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        QCOMPARE(QDir::tempPath(), temporary);
        QApplication::clipboard()->clear();
        window.form().actionCopyScreenshot->trigger();
        if (systemTemporary.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemporary);
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(1920, 1080));
        QVERIFY(Varied(copied));
        QVERIFY(QDir(temporary).isEmpty());
        for (const QString& path : userFiles)
        {
            QFile user(path);
            const bool kept = user.open(QIODevice::ReadOnly) && user.readAll() == userBytes;
            QFile::remove(path);
            QVERIFY2(kept, qPrintable(path));
        }
    }

    // The cube map is a DDS cube of six faces.
    void cubemap()
    {
        MainWindow& window = *owner;
        const QString folder = NewFolder("cube");
        ScriptedPrompts prompts;
        prompts.AnswerFileName(folder + "/sky.dds");
        window.form().actionSaveCubemap->trigger();
        QCOMPARE(prompts.Prompted().at(0).caption, QString("Save cubemap texture"));
        QCOMPARE(prompts.Prompted().at(0).text, QString("Cubemap texture files (*.dds)"));
        orvel::crossplatform::ImageData image;
        QVERIFY(orvel::crossplatform::LoadImageFile(QFile::encodeName(folder + "/sky.dds").toStdString(), image));
        QVERIFY(image.cubemap);
        QCOMPARE(orvel::crossplatform::GetImageLayerCount(image), 6);
        QCOMPARE(image.width, image.length);
        // Cancelled: nothing written.
        window.form().actionSaveCubemap->trigger();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"sky.dds"});
    }

    // The cloud layer of a cloudy sequence is exported as an object of the scene, and the file reads back
    // through the scene provider as the same box mesh; a cancelled dialog adds no object.
    void cloudLayerExport()
    {
        MainWindow& window = *owner;
        orvel::clouds::CloudKeyframer* clouds = aerochron::environment->cloudKeyframer;
        clouds->InsertKeyframe(0.5f)->cloudiness = 0.8f;
        aerochron::environment->skyKeyframer->SetTime(0.5);
        aerochron::environment->Update();
        {
            const RenderViewFrame frame = host->RenderView(view);
            QVERIFY(frame.texture);
            auto guard = host->MakeDeviceCurrent();
            aerochron::d3dManager.GetDevice()->extraFunctions()->glDeleteSync(static_cast<GLsync>(frame.fence));
        }
        orvel::scene::BaseSceneRenderer* sceneRenderer = host->GetZenthraRenderer()->GetSceneRenderer();
        QVERIFY(sceneRenderer);
        const int before = aerochron::scene.GetObjectCount();
        const QString folder = NewFolder("export");
        ScriptedPrompts prompts;
        window.form().actionExportCloudLayerToFbx->trigger();
        QCOMPARE(aerochron::scene.GetObjectCount(), before);
        QVERIFY(QDir(folder).isEmpty());

        prompts.AnswerFileName(folder + "/clouds.fbx");
        window.form().actionExportCloudLayerToFbx->trigger();
        QCOMPARE(prompts.Prompted().at(1).caption, QString("Export Cloud Fbx"));
        QCOMPARE(prompts.Prompted().at(1).text, QString("Fbx files (*.fbx)"));
        QCOMPARE(aerochron::scene.GetObjectCount(), before + 1);
        const orvel::crossplatform::Mesh* mesh =
            sceneRenderer->GetMesh(aerochron::scene.GetObject(before)->GetRootNode());
        QVERIFY(mesh);
        const int triangles = mesh->GetIndexCount() / 3;
        QVERIFY2(triangles > 0 && triangles % 12 == 0, qPrintable(QString::number(triangles)));

        orvel::scene::Scene readBack;
        orvel::scene::Object* object = readBack.AddObject();
        QVERIFY(aerochron::fbxProvider->Load(object, QFile::encodeName(folder + "/clouds.fbx").constData()));
        const orvel::fbx::Node* root =
            aerochron::fbxProvider->GetFbxScene(object)->FindMember<orvel::fbx::Node>("realroot");
        QVERIFY(root && root->GetMesh());
        QCOMPARE(root->GetMesh()->GetPolygonCount(), triangles);
    }

    // An output that writes nothing (here: into a folder that does not exist) says so in the window as well
    // as on the log, naming the file; written outputs say nothing (the tests above).
    void failedOutputsAreShownInTheWindow()
    {
        MainWindow& window = *owner;
        const QString missing = aerochron::test::WorkingFolder() + "/no-such-folder";
        ScriptedPrompts prompts;
        const struct
        {
            QAction* action;
            QString name, text;
        } rows[] = {
            {window.form().actionSaveScreenshot, missing + "/shot.png",
             "The screenshot could not be saved to " + QDir::toNativeSeparators(missing + "/shot_DX11.png") + "."},
            {window.form().actionSaveCubemap, missing + "/sky.dds",
             "The cubemap could not be saved to " + QDir::toNativeSeparators(missing + "/sky.dds") + "."},
            {window.form().actionExportCloudLayerToFbx, missing + "/clouds.fbx",
             "The cloud layer could not be exported to " + QDir::toNativeSeparators(missing + "/clouds.fbx") + "."},
        };
        for (const auto& row : rows)
        {
            const size_t before = prompts.Prompted().size();
            LogCapture log;
            prompts.AnswerFileName(row.name);
            prompts.AnswerButton(QMessageBox::Ok);
            row.action->trigger();
            QCOMPARE(prompts.Prompted().size(), before + 2);
            QCOMPARE(prompts.Prompted().back().kind, QString("warning"));
            QCOMPARE(prompts.Prompted().back().text, row.text);
            QVERIFY(LogCapture::Text().find(row.text.toStdString()) != std::string::npos);
        }
        QCOMPARE(prompts.Unexpected(), 0);
        QVERIFY(!QFile::exists(missing));
    }

    // Reloading shaders leaves the build mode at 14, resets the cloud keyframer and rebuilds the effects;
    // reloading textures works on the device without a GL error.
    void reloadShadersAndTextures()
    {
        MainWindow& window = *owner;
        LogCapture log;
        orvel::opengl::ResetGLErrorCount();
        window.form().actionReloadShaders->trigger();
        QCOMPARE(int(host->GetRenderPlatform()->GetShaderBuildMode()), 14);
        QVERIFY(LogCapture::Text().find("Cloud Keyframer Reset") != std::string::npos);
        QVERIFY(window.findChildren<QProgressDialog*>().isEmpty());
        window.form().actionReloadTextures->trigger();
        QCOMPARE(orvel::opengl::GetGLErrorCount(), 0);
        QVERIFY(host->RenderView(view).texture);
    }

    // Precompiling builds the effects from the chosen source folder into the chosen target folder, then
    // puts the platform's folders back; a cancelled dialog (either one) changes nothing.
    void precompileShaders()
    {
        MainWindow& window = *owner;
        orvel::crossplatform::RenderPlatform* platform = host->GetRenderPlatform();
        platform->PushShaderPath("elsewhere");
        const std::vector<std::string> paths = platform->GetShaderPathsUtf8();
        const std::string binaries = platform->GetShaderBinaryPath();
        ScriptedPrompts prompts;
        window.form().actionPrecompileShaders->trigger();
        prompts.AnswerFileName(kShaders);
        window.form().actionPrecompileShaders->trigger();
        QCOMPARE(platform->GetShaderPathsUtf8(), paths);
        QCOMPARE(platform->GetShaderBinaryPath(), binaries);
        QCOMPARE(prompts.Prompted().size(), size_t(3));
        QCOMPARE(prompts.Prompted()[0].caption, QString("Select .fx file source directory"));
        QCOMPARE(prompts.Prompted()[2].caption, QString("Select target shaderbin directory"));

        const QString target = NewFolder("precompiled");
        prompts.AnswerFileName(kShaders);
        prompts.AnswerFileName(target);
        LogCapture log;
        window.form().actionPrecompileShaders->trigger();
        QCOMPARE(platform->GetShaderPathsUtf8(), paths);
        QCOMPARE(platform->GetShaderBinaryPath(), binaries);
        const std::string text = LogCapture::Text();
        QVERIFY2(text.find("warning") == std::string::npos, text.c_str());
        if (!QDir(QString::fromStdString(binaries)).entryList({"*.glprog"}).isEmpty())
            QVERIFY(!QDir(target).entryList({"*.glprog"}, QDir::Files).isEmpty());
        platform->PopShaderPath();
    }
};

AEROCHRON_TEST_MAIN(OutputsRenderTest)
#include "test_outputs_render.moc"
