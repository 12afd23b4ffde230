// The new user's walk through the real program: the editor's own start-up (RunEditor, as the program
// Aerochron runs it) with a script that works the window as a person does, run by hand under an X server:
//   tests/aerochron/walk/newuserwalk.sh <build folder> <output folder>
// First run: start, add a cloud keyframe, play, open a menu while playing, switch each onscreen display on
// and off, save a screenshot and the sequence through the file dialogs (names typed without an extension),
// quit. Second run ("again"): start, note the title and the time line. Each step writes a picture of the
// whole screen into the working folder (walk_<n>_<step>.png) and a line into walk.txt.
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/renderview/rendererhost.h"
#include "applications/aerochron/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <cstring>
#include <functional>

namespace
{
bool again = false;

void Note(const QString& text)
{
    QFile file("walk.txt");
    if (file.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&file) << QDateTime::currentDateTime().toString("hh:mm:ss.zzz") << " " << text << "\n";
}

void Picture(const QString& step)
{
    static int n = 0;
    const QString name = QString("walk_%1_%2.png").arg(++n, 2, 10, QChar('0')).arg(step);
    QGuiApplication::primaryScreen()->grabWindow(0).save(name);
    Note("picture " + name);
}

MainWindow* Window()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

// Lets the event loop run until the view has drawn `frames` more frames (or the time is up). A paused view
// at rest draws only on request: the walk asks for each frame, as a window exposed anew would.
long long WaitFrames(MainWindow* window, int frames, int timeoutMs = 120000)
{
    orvel::opengl::RendererHost* host = window->getRenderer();
    const long long start = host->GetFrameNumber();
    QElapsedTimer timer;
    timer.start();
    while (host->GetFrameNumber() < start + frames && timer.elapsed() < timeoutMs)
    {
        window->form().renderViewWidget->update();
        QTest::qWait(20);
    }
    return host->GetFrameNumber() - start;
}

// Answers the next file dialog: types the name and presses Enter.
void AnswerNextFileDialog(const QString& name)
{
    QTimer::singleShot(500, [name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
        {
            Note("no file dialog to answer");
            return;
        }
        QLineEdit* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        Picture("dialog");
        if (edit)
        {
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        else
            dialog->reject();
    });
}

// Xvfb has no window manager: a window shown maximized keeps its size. The walk gives it the screen's free
// area, as a window manager would.
void Maximize(MainWindow* window)
{
    if (window->windowState() & Qt::WindowMaximized)
    {
        window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        QTest::qWait(200);
    }
}

class PaintWatch : public QObject
{
public:
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            std::exchange(onPaint, nullptr)();
        return false;
    }
};

void FirstRun(MainWindow* window)
{
    Ui_MainWindowClass& ui = window->form();
    Maximize(window);
    Note(QString("started: title \"%1\", %2 x %3, frames %4")
             .arg(window->windowTitle())
             .arg(window->width())
             .arg(window->height())
             .arg(WaitFrames(window, 2)));
    Picture("start");

    for (QAction* action : ui.skyTimelineWidget->actions())
        if (action->text() == "Add Cloud Keyframe")
            action->trigger();
    WaitFrames(window, 1);
    Note("added a cloud keyframe");
    Picture("keyframe");

    ui.actionPlay->trigger();
    Note(QString("playing, frames %1").arg(WaitFrames(window, 3)));
    Picture("playing");

    // A click on the File menu, arriving while the view draws a frame.
    {
        PaintWatch view, menu;
        ui.renderViewWidget->installEventFilter(&view);
        ui.menu_File->installEventFilter(&menu);
        QElapsedTimer clock;
        long long clickFrame = -1;
        bool painted = false;
        view.onPaint = [&] {
            const QPoint at = ui.menuBar->actionGeometry(ui.menu_File->menuAction()).center();
            QCoreApplication::postEvent(ui.menuBar,
                                        new QMouseEvent(QEvent::MouseButtonPress, at, ui.menuBar->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            clickFrame = window->getRenderer()->GetFrameNumber();
            clock.start();
        };
        menu.onPaint = [&] { painted = true; };
        QElapsedTimer limit;
        limit.start();
        while (!painted && limit.elapsed() < 60000)
            QTest::qWait(5);
        Note(QString("File menu while playing: painted after %1 ms, %2 frames")
                 .arg(clock.isValid() ? clock.elapsed() : -1)
                 .arg(window->getRenderer()->GetFrameNumber() - clickFrame));
        Picture("menu");
        ui.menu_File->hide();
    }

    for (QAction* overlay : {ui.actionShowOnscreenDiagnostics, ui.actionShowCubemaps, ui.actionShowQueries,
                             ui.actionShowDepthBuffers, ui.actionShowHDRTextures, ui.actionShowFades,
                             ui.actionShowCloudCrossSections, ui.actionShow2DCloudTextures,
                             ui.actionShowRainTextures})
    {
        overlay->setChecked(true);
        WaitFrames(window, 2);
        Note("overlay on: " + overlay->text());
        Picture(overlay->objectName());
        overlay->setChecked(false);
    }
    ui.actionPlay->trigger();
    WaitFrames(window, 1);

    AnswerNextFileDialog("walkshot");
    ui.actionSaveScreenshot->trigger();
    Note(QString("screenshot: walkshot_DX11.png %1, walkshot %2")
             .arg(QFile::exists("walkshot_DX11.png") ? "written" : "missing")
             .arg(QFile::exists("walkshot") ? "written" : "missing"));

    AnswerNextFileDialog("mysky");
    ui.actionSave->trigger();
    Note(QString("saved: title \"%1\", mysky.sq %2")
             .arg(window->windowTitle())
             .arg(QFile::exists("mysky.sq") ? "written" : "missing"));
    Picture("saved");
    Note("quit");
    ui.actionQuit->trigger();
}

void SecondRun(MainWindow* window)
{
    Maximize(window);
    Note(QString("started again: title \"%1\", frames %2").arg(window->windowTitle()).arg(WaitFrames(window, 2)));
    Picture("again");
    window->form().actionQuit->trigger();
}

void StartWalk()
{
    QTimer::singleShot(3000, [] {
        MainWindow* window = Window();
        if (!window)
        {
            Note("no main window");
            QCoreApplication::exit(3);
            return;
        }
        if (again)
            SecondRun(window);
        else
            FirstRun(window);
    });
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartWalk)

int main(int argc, char** argv)
{
    // "again" is the walk's own argument; the start-up gets the others.
    int kept = 0;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "again") == 0)
            again = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    return RunEditor(kept, argv);
}
