#include "mainwindow.h"

#include "editorstate.h"
#include "editorstatics.h"
#include "qhelpwidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <iostream>

// Languages, the style sheet and help.

using namespace aerochron;

namespace
{
// The help collection's namespace: the page URLs of the help view begin with it.
const char* const kHelpNamespace = "org.orvel.aerochron";
} // namespace

void MainWindow::reportFileExists(const QString& path)
{
    if (QFile::exists(path))
        std::cout << "File exists " << path.toUtf8().constData() << "\n";
    else
        std::cerr << "No file " << path.toUtf8().constData() << "\n";
}

void MainWindow::setLanguage(const QString& language)
{
    if (language != "en" && language != "fr" && language != "ja")
        return;
    QCoreApplication::removeTranslator(&qtTranslator);
    QCoreApplication::removeTranslator(&aerochronQtWidgetsTranslator);
    QCoreApplication::removeTranslator(&aerochronTranslator);
    reportFileExists(":/translations/translations/qt_ja.qm");
    reportFileExists(":/translations/AerochronQtWidgets_ja.qm");
    const std::string name = language.toUtf8().constData();

    // Qt's own texts.
    const QString qtFile = ":/translations/translations/qt_" + language + ".qm";
    if (!QFile::exists(qtFile))
        std::cerr << "No file /qt_" << name << ".qm\n";
    if (!qtTranslator.load(qtFile))
        std::cerr << "Failed to load " << "qt_" << name << "\n";
    if (!QCoreApplication::installTranslator(&qtTranslator))
        std::cerr << "Failed to install qtTranslator\n";

    // The dock widgets' texts.
    if (!aerochronQtWidgetsTranslator.load(":/translations" + QString("/AerochronQtWidgets_") + language + ".qm"))
        std::cerr << "Failed to load AerochronQtWidgets_" << name << ".qm\n";
    if (!QCoreApplication::installTranslator(&aerochronQtWidgetsTranslator))
        std::cerr << "Failed to install aerochronQtWidgetsTranslator\n";

    // The editor's own texts.
    if (!aerochronTranslator.load("Aerochron_" + language + ".qm", ":/translations/translations/"))
        std::cerr << "Failed to load Aerochron_" << name << "\n";
    if (!QCoreApplication::installTranslator(&aerochronTranslator))
        std::cerr << "Failed to install aerochronTranslator\n";

    ui.retranslateUi(this);
}

void MainWindow::loadStyleSheet(const QString& name)
{
    QFile file(QDir::currentPath() + "/qss/" + name.toLower() + ".qss");
    QByteArray bytes;
    if (file.open(QFile::ReadOnly))
        bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    qApp->setStyleSheet(QString::fromLatin1(bytes));
}

void MainWindow::setHelpPath(const QString& path)
{
    helpPath = path;
    QHelpWidget* help = nullptr;
    {
        // Opening the collection (Qt's help engine and its database) leaves errno set on ordinary misses;
        // the start-up's errno check after this call is about the editor's own calls.
        KeepErrno keep;
        help = new QHelpWidget(helpPath + "/Zenthra.qhc", this);
    }
    // The process's pointer to the view goes with it (the view is a child of the window).
    connect(help, &QObject::destroyed, [help] {
        if (GetEditorState().helpWidget == help)
            GetEditorState().helpWidget = nullptr;
    });
    QWidget* previous = ui.helpDockWidget->widget();
    GetEditorState().helpWidget = help;
    ui.helpDockWidget->setWidget(help);
    // A second call replaces the view made by the first.
    if (qobject_cast<QHelpWidget*>(previous))
        delete previous;
}

void MainWindow::on_actionEnglish_triggered()
{
    setLanguage(QString());
    // Back to the form's own texts after another language.
    setLanguage("en");
}

void MainWindow::on_actionFrench_triggered()
{
    setLanguage(QLocale(QLocale::French, QLocale::France).name().left(2));
}

void MainWindow::on_actionGerman_triggered()
{
    setLanguage(QLocale(QLocale::German, QLocale::Germany).name().left(2));
}

void MainWindow::on_actionJapanese_triggered()
{
    setLanguage(QLocale(QLocale::Japanese, QLocale::Japan).name().left(2));
}

void MainWindow::on_actionHelp_triggered()
{
    ui.helpDockWidget->setMinimumHeight(256);
    ui.helpDockWidget->setMinimumWidth(256);
    ui.helpDockWidget->setEnabled(true);
    ui.helpDockWidget->show();
    ui.helpDockWidget->setFloating(true);
    // A floating dock is placed on the screen: at the top right of the window (of the screen's free area
    // when the window is being maximized, which the window system does later), and kept on that screen.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const QRect area = (windowState() & Qt::WindowMaximized) && free.isValid() ? free : geometry();
    QRect placed(area.x() + area.width() - 800, area.y() + 64, 768, 640);
    if (free.isValid())
    {
        placed.setSize(placed.size().boundedTo(free.size()));
        placed.moveLeft(std::clamp(placed.x(), free.left(), free.right() + 1 - placed.width()));
        placed.moveTop(std::clamp(placed.y(), free.top(), free.bottom() + 1 - placed.height()));
    }
    ui.helpDockWidget->setGeometry(placed);
    if (GetEditorState().helpWidget)
        GetEditorState().helpWidget->setPage(QString("qthelp://%1/doc/aerochron.html").arg(kHelpNamespace));
}
