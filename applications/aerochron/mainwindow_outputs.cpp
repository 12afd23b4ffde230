#include "mainwindow.h"

#include "editorstatics.h"
#include "prompts.h"
#include "sceneimportwatch.h"
#include "renderview/rendererhost.h"

#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/exportcloudlayer.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/fileloader.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/renderplatform.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/scene/provider.h"
#include "platform/sky/skykeyframer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <exception>
#include <string>
#include <vector>

// Image and scene outputs: screenshots, the cube map, the cloud layer export, 3D objects, the star table,
// shaders and textures, and the test cloud volume. Each runs to its end inside the slot; GPU work runs on
// the renderer's device under its guard, and is left out while there is no renderer or no device.

using namespace aerochron;

namespace
{
// The camera's exposure and gamma, which screenshots are taken with.
orvel::crossplatform::CameraViewStruct CameraView()
{
    return mouseHandler.GetCamera()->GetCameraViewStruct();
}

// The build mode that the start-up's debug option sets.
constexpr int kDebugShaderBuildMode = 14;

// The test cloud volume's number.
constexpr int kTestVolume = 1;

// Whether an output wrote its file: the file is there and is not the one that was there before the output
// (the renderers and the scene provider report their failures on the log only).
class FileWritten
{
  public:
    explicit FileWritten(const QString& path) : path(path)
    {
        // Read now: QFileInfo reads the file system only when first asked.
        const QFileInfo before(path);
        existed = before.exists();
        modified = existed ? before.lastModified() : QDateTime();
        size = existed ? before.size() : -1;
    }
    bool operator()() const
    {
        const QFileInfo after(path);
        return after.exists() && (!existed || after.lastModified() != modified || after.size() != size);
    }

  private:
    QString path;
    bool existed = false;
    QDateTime modified;
    qint64 size = -1;
};
} // namespace

void MainWindow::reportOutputFailure(const QString& text)
{
    // On the log as well, after what the renderer or the library wrote there.
    reportDocumentFailure(text, true);
}

QString MainWindow::screenshotFileName(const QString& name, const std::function<bool(const QString&)>& exists)
{
    // Only the file's own name changes, never the folders above it.
    const int slash = name.lastIndexOf('/');
    const QString folder = name.left(slash + 1);
    QString file = name.mid(slash + 1);
    file.replace(".png", "_DX11.png");
    // The digits of successive counters add up ("a_DX11.png", "a_DX111.png", "a_DX1112.png", ...), so a
    // name that holds no "." grows at its end the same way; either way the name grows, so the search ends.
    for (int counter = 1; exists(folder + file); ++counter)
    {
        const int dot = file.lastIndexOf('.');
        if (dot >= 0)
            file.replace(dot, 1, QString::number(counter) + ".");
        else
            file += QString::number(counter);
    }
    return folder + file;
}

void MainWindow::writeScreenshot(const QString& fileName, int width, int height, float exposure, float gamma)
{
    if (!renderer || !ui.directX11->isChecked())
        return;
    const orvel::base::FileLoader* loader = orvel::base::FileLoader::GetFileLoader();
    const QString target = screenshotFileName(
        fileName, [loader](const QString& name) { return loader->FileExists(QFile::encodeName(name).constData()); });
    auto guard = renderer->MakeDeviceCurrent();
    if (!guard.IsCurrent())
        return;
    const FileWritten written(target);
    renderer->GetZenthraRenderer()->SaveScreenshot(QFile::encodeName(target).constData(), width, height, exposure,
                                                   gamma);
    if (!written())
        reportOutputFailure(tr("The screenshot could not be saved to %1.").arg(QDir::toNativeSeparators(target)));
}

void MainWindow::on_actionSaveScreenshot_triggered()
{
    const QString fileName =
        askSaveFileName(tr("Save screenshot"), tr("Image files (*.png)"));
    if (fileName.isEmpty())
        return;
    const auto view = CameraView();
    writeScreenshot(fileName, 0, 0, view.exposure, view.gamma);
}

void MainWindow::on_saveScreenshot_clicked()
{
    const QString fileName =
        askSaveFileName(tr("Save screenshot"), tr("Image files (*.png)"));
    if (fileName.isEmpty())
        return;
    const auto view = CameraView();
    writeScreenshot(fileName, ui.screenshotWidth->intValue(), ui.screenshotHeight->intValue(), view.exposure,
                    view.gamma);
}

void MainWindow::on_actionCopyScreenshot_triggered()
{
    if (!renderer)
        return;
    try
    {
        // A file of our own in the system's temporary folder (made exclusively, removed when it goes), so
        // that no earlier file and no link planted under a known name is read or written through.
        QTemporaryFile file(QDir::tempPath() + "/aerochron-screenshot-XXXXXX.png");
        if (!file.open())
            return;
        file.close();
        const auto view = CameraView();
        {
            auto guard = renderer->MakeDeviceCurrent();
            if (!guard.IsCurrent())
                return;
            renderer->GetZenthraRenderer()->SaveScreenshot(QFile::encodeName(file.fileName()).constData(), 1920,
                                                           1080, view.exposure, view.gamma);
        }
        const QImage image(file.fileName());
        if (!image.isNull())
            QApplication::clipboard()->setImage(image, QClipboard::Clipboard);
        else
            reportOutputFailure(tr("The screenshot could not be copied."));
    }
    catch (const std::exception&)
    {
    }
}

void MainWindow::on_actionSaveCubemap_triggered()
{
    const QString fileName = askSaveFileName(tr("Save cubemap texture"), tr("Cubemap texture files (*.dds)"));
    if (fileName.isEmpty() || !renderer)
        return;
    auto guard = renderer->MakeDeviceCurrent();
    orvel::clouds::BaseWeatherRenderer* weather = renderer->GetZenthraRenderer()->GetOrvelWeatherRenderer();
    if (!guard.IsCurrent() || !weather)
        return;
    const FileWritten written(fileName);
    weather->SaveCubemapToFile(renderer->GetRenderPlatform(), QFile::encodeName(fileName).constData(), 1.0f, 1.0f);
    if (!written())
        reportOutputFailure(tr("The cubemap could not be saved to %1.").arg(QDir::toNativeSeparators(fileName)));
}

void MainWindow::on_actionSaveCloudTexture_triggered() {}

void MainWindow::on_actionExportCloudLayerToFbx_triggered()
{
    const QString fileName =
        askSaveFileName(tr("Export Cloud Fbx"), tr("Fbx files (*.fbx)"));
    if (fileName.isEmpty() || !renderer)
        return;
    auto guard = renderer->MakeDeviceCurrent();
    if (!guard.IsCurrent())
        return;
    orvel::clouds::ZenthraRenderer* frame = renderer->GetZenthraRenderer();
    const FileWritten written(fileName);
    orvel::clouds::ExportCloudLayer(frame->GetSceneRenderer(), orvel::scene::GetProvider(),
                                    frame->GetOrvelWeatherRenderer(), renderer->GetRenderPlatform(),
                                    fileName.toUtf8().constData());
    if (!written())
        reportOutputFailure(
            tr("The cloud layer could not be exported to %1.").arg(QDir::toNativeSeparators(fileName)));
}

void MainWindow::on_actionLoad3DObject_triggered()
{
    QFileDialog dialog(this, tr("Load 3D object"), QString::fromUtf8(orvel::scene::GetScenePathUtf8().c_str()),
                       tr("3D object files (*.fbx *.obj);;All files (*.*)"));
    const int result = GetPrompts().exec(dialog);
    const QStringList files = dialog.selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
        load3DObject(files.front());
    orvel::scene::SetScenePathUtf8(dialog.directory().absolutePath().toUtf8().constData());
}

void MainWindow::load3DObject(const QString& file)
{
    const std::string name = file.toUtf8().constData();
    const QString shown = QDir::toNativeSeparators(file);
    orvel::scene::Provider* provider = orvel::scene::GetProvider();
    auto* fbx = dynamic_cast<orvel::fbx::FbxSceneProvider*>(provider);
    if (fbx)
    {
        // The file is read first in a child process that the editor watches while its events go on; the scene
        // gets the object only when that read came through. The recovery copy is written before, so that
        // unsaved work survives whatever the import does.
        saveRecoveryFile();
        std::string why;
        if (!orvel::fbx::FbxSceneProvider::CheckSceneFile(name, why))
        {
            reportOutputFailure(tr("The 3D object %1 could not be loaded.").arg(shown));
            return;
        }
        const aerochron::SceneImportOptions& options = aerochron::GetSceneImportOptions();
        const auto read = [&](const orvel::fbx::ChildProgress& progress) {
            return options.childRead ? options.childRead(file, progress) : fbx->ReadSceneInChild(name, progress);
        };
        QString reason;
        if (aerochron::WatchSceneRead(this, file, read, options.timeLimitMs, reason) !=
            aerochron::SceneImportOutcome::Readable)
        {
            reportOutputFailure(tr("The 3D object %1 was not loaded: %2.").arg(shown, reason));
            return;
        }
    }
    // The read that keeps the scene runs on a thread of its own while the events go on (the dialog is
    // window-modal, so nothing here makes scene objects meanwhile).
    orvel::fbx::Scene* read = nullptr;
    std::string error;
    if (fbx)
        aerochron::RunWhileEventsGoOn(this, tr("Loading %1...").arg(shown), [&](std::atomic<float>& progress) {
            read = fbx->ReadSceneForLoad(name, [&progress](float percent) { progress = percent; }, error);
        });
    orvel::scene::Object* object = scene.AddObject();
    if (provider &&
        !(fbx ? fbx->FinishLoadOf(object, name.c_str(), read, error) : provider->Load(object, name.c_str())))
        reportOutputFailure(tr("The 3D object %1 could not be loaded.").arg(shown));
    // The object stands at the camera: the translation of this row-major matrix for column vectors is
    // its fourth column, which is what Object::SetGlobalTransform reads.
    const orvel::math::Vector3& position = mouseHandler.GetCamera()->GetPosition();
    double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    transform[3] = position.x;
    transform[7] = position.y;
    transform[11] = position.z;
    object->SetGlobalTransform(transform);
}

void MainWindow::on_actionLoadStars_triggered()
{
    const QString fileName = GetPrompts().getOpenFileName(this, tr("Open star table"), "",
                                                          tr("Text Files (*.txt);;All files (*.*)"));
    if (fileName.isEmpty() || !environment || !environment->skyKeyframer)
        return;
    if (!environment->skyKeyframer->GetStars().LoadAsText(fileName.toUtf8().constData(), 1e12f))
        reportOutputFailure(tr("The star table %1 could not be read.").arg(QDir::toNativeSeparators(fileName)));
    ui.skyEditWidget->UpdateControlsFromData();
}

void MainWindow::on_actionSaveStars_triggered()
{
    const QString fileName = askSaveFileName(tr("Save star table"), tr("Header Files (*.h);;All files (*.*)"));
    if (fileName.isEmpty() || !environment || !environment->skyKeyframer)
        return;
    if (!environment->skyKeyframer->GetStars().SaveAsText(fileName.toUtf8().constData()))
        reportOutputFailure(tr("The star table could not be saved to %1.").arg(QDir::toNativeSeparators(fileName)));
}

void MainWindow::on_actionPrecompileShaders_triggered()
{
    // A cancelled dialog ends the action: the platform's folders stay as they are.
    const QString source = GetPrompts().getExistingDirectory(this, tr("Select .fx file source directory"), "",
                                                             QFileDialog::ShowDirsOnly);
    if (source.isEmpty())
        return;
    const QString target = GetPrompts().getExistingDirectory(this, tr("Select target shaderbin directory"), "",
                                                             QFileDialog::ShowDirsOnly);
    if (target.isEmpty() || !renderer)
        return;
    orvel::crossplatform::RenderPlatform* platform = renderer->GetRenderPlatform();
    const std::string binaryPath = platform->GetShaderBinaryPath();
    platform->SetShaderBinaryPath(target.toUtf8().constData());
    const std::vector<std::string> shaderPaths = platform->GetShaderPathsUtf8();
    while (!platform->GetShaderPathsUtf8().empty())
        platform->PopShaderPath();
    platform->PushShaderPath(source.toUtf8().constData());
    {
        auto guard = renderer->MakeDeviceCurrent();
        if (guard.IsCurrent())
            renderer->GetZenthraRenderer()->RecompileShaders();
    }
    platform->SetShaderBinaryPath(binaryPath.c_str());
    platform->SetShaderPathsUtf8(shaderPaths);
}

void MainWindow::on_actionReloadShaders_triggered()
{
    QProgressDialog progress(tr("Recompiling shaders..."), tr("Abort"), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    progress.setValue(25);
    repaint();
    if (renderer)
        renderer->GetRenderPlatform()->SetShaderBuildMode(
            static_cast<orvel::crossplatform::ShaderBuildMode>(kDebugShaderBuildMode));
    if (environment && environment->cloudKeyframer)
        environment->cloudKeyframer->Reset();
    progress.setValue(50);
    if (renderer)
    {
        auto guard = renderer->MakeDeviceCurrent();
        if (guard.IsCurrent())
            renderer->GetZenthraRenderer()->RecompileShaders();
    }
    progress.setValue(100);
    propertiesChanged();
}

void MainWindow::on_actionReloadTextures_triggered()
{
    if (renderer)
    {
        auto guard = renderer->MakeDeviceCurrent();
        if (guard.IsCurrent())
            renderer->GetZenthraRenderer()->ReloadTextures();
    }
    update3dViews();
}

void MainWindow::on_actionAddVolume_triggered()
{
    if (!environment || !environment->cloudKeyframer)
        return;
    mat4 transform;
    for (int i = 0; i < 4; ++i)
        transform.m[5 * i] = 1.0f;
    transform.m[14] = -4000.0f;
    environment->cloudKeyframer->SetVolume(kTestVolume, orvel::clouds::CLOUD_VOLUME_BOX, transform,
                                           vec3(5000.0f, 5000.0f, 2000.0f), vec2(0.0f, 0.0f));
}

void MainWindow::on_actionRemoveVolume_triggered()
{
    if (environment && environment->cloudKeyframer)
        environment->cloudKeyframer->RemoveVolume(kTestVolume);
}
