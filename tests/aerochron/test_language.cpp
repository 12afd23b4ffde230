// Languages, the style sheet and help: what each language switch prints and which texts it leaves (the
// form's, Qt's own), the language actions, the embedded resources, the style sheet read from the working
// folder, and the help dock on the help collection of the run folder.
#include "editortestmain.h"
#include "logcapture.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/mainwindow.h"
#include "qhelpwidget.h"

#include <QDirIterator>
#include <cerrno>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTextBrowser>
#include <QWindow>

using aerochron::test::LogCapture;

namespace
{
// What a switch prints, line by line.
QStringList Lines(const std::string& text)
{
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

// The texts a language gives: a menu title, an action, a dock title, a button of the window's own dialogs,
// and one of Qt's own.
QStringList Texts(MainWindow& window)
{
    Ui_MainWindowClass& ui = window.form();
    return {ui.menu_File->title(), ui.actionQuit->text(), ui.propertiesDockWidget->windowTitle(),
            MainWindow::tr("Abort"), QCoreApplication::translate("QPlatformTheme", "Cancel")};
}

const QStringList kEnglish = {"&File", "Quit", "Properties", "Abort", "Cancel"};
const QStringList kFrench = {"&Fichier", "Quitter", "Propriétés", "Interrompre", "Annuler"};
const QStringList kJapanese = {"ファイル(&F)", "終了", "プロパティ", "中止", "キャンセル"};

// The two lines every switch prints first.
const QStringList kFixed = {"File exists :/translations/translations/qt_ja.qm",
                            "No file :/translations/AerochronQtWidgets_ja.qm"};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}
} // namespace

class LanguageTest : public QObject
{
    Q_OBJECT

  private slots:
    void init() { ResetEditorState(); }

    // Each row switches languages in turn from a new window; the last switch's output and the texts it
    // leaves are compared.
    void eachLanguageLoadsItsTexts_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QStringList>("output");
        QTest::addColumn<QStringList>("texts");
        const QStringList english = kFixed + QStringList{"No file /qt_en.qm",
                                                         "Failed to load qt_en",
                                                         "Failed to install qtTranslator",
                                                         "Failed to load AerochronQtWidgets_en.qm",
                                                         "Failed to install aerochronQtWidgetsTranslator",
                                                         "Failed to load Aerochron_en",
                                                         "Failed to install aerochronTranslator"};
        const QStringList french = kFixed + QStringList{"Failed to load AerochronQtWidgets_fr.qm",
                                                        "Failed to install aerochronQtWidgetsTranslator"};
        const QStringList japanese = kFixed + QStringList{"Failed to load AerochronQtWidgets_ja.qm",
                                                          "Failed to install aerochronQtWidgetsTranslator"};
        QTest::newRow("de does nothing") << QStringList{"de"} << QStringList{} << kEnglish;
        QTest::newRow("de after fr keeps French") << QStringList{"fr", "de"} << QStringList{} << kFrench;
        QTest::newRow("empty does nothing") << QStringList{""} << QStringList{} << kEnglish;
        QTest::newRow("en") << QStringList{"en"} << english << kEnglish;
        QTest::newRow("fr") << QStringList{"fr"} << french << kFrench;
        QTest::newRow("ja") << QStringList{"ja"} << japanese << kJapanese;
        QTest::newRow("fr twice") << QStringList{"fr", "fr"} << french << kFrench;
        QTest::newRow("ja after fr") << QStringList{"fr", "ja"} << japanese << kJapanese;
        QTest::newRow("en after fr") << QStringList{"fr", "en"} << english << kEnglish;
    }
    void eachLanguageLoadsItsTexts()
    {
        QFETCH(QStringList, languages);
        QFETCH(QStringList, output);
        QFETCH(QStringList, texts);
        MainWindow window;
        // Check marks and values survive the re-translation.
        window.form().actionShowSky->setChecked(!window.form().actionShowSky->isChecked());
        const bool sky = window.form().actionShowSky->isChecked();
        for (int i = 0; i < languages.size(); ++i)
        {
            LogCapture log;
            window.setLanguage(languages[i]);
            if (i + 1 == languages.size())
                QCOMPARE(Lines(LogCapture::Text()), output);
        }
        QCOMPARE(Texts(window), texts);
        QCOMPARE(window.form().actionShowSky->isChecked(), sky);
        window.setLanguage("en");
    }

    // The Language menu: French and Japanese switch, German does nothing, English brings the form's own
    // texts back.
    void theLanguageActionsSwitch()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(!ui.actionGerman->isEnabled());
        const struct
        {
            QAction* action;
            QStringList texts;
        } rows[] = {{ui.actionFrench, kFrench},
                    {ui.actionGerman, kFrench},
                    {ui.actionJapanese, kJapanese},
                    {ui.actionEnglish, kEnglish},
                    {ui.actionFrench, kFrench},
                    {ui.actionEnglish, kEnglish}};
        for (const auto& row : rows)
        {
            // The disabled German action is reached through its slot.
            if (row.action == ui.actionGerman)
                window.on_actionGerman_triggered();
            else
                row.action->trigger();
            QCOMPARE(Texts(window), row.texts);
        }
    }

    // The embedded resources are exactly the icons, the splash copy and the translations (besides the
    // resources of Qt's own libraries).
    void theResourcesAreTheEditorsOwnFiles()
    {
        QStringList files;
        for (QDirIterator it(":/", QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        {
            const QString path = it.next();
            if (!path.startsWith(":/qt-project.org/") && !path.startsWith(":/qgradient/") && !path.startsWith(":/qpdf/"))
                files << path;
        }
        files.sort();
        QStringList expected = {":/Tools/images/buttons/CloudTool.png",
                                ":/Tools/images/buttons/VortexTool.png",
                                ":/Tools/images/buttons/Play32.png",
                                ":/Tools/images/buttons/Pause32.png",
                                ":/Tools/images/buttons/StepForward32.png",
                                ":/Tools/images/buttons/Rewind32.png",
                                ":/Tools/images/buttons/FastForward32.png",
                                ":/Tools/images/buttons/ContextHelp32.png",
                                ":/MainWindow/images/buttons/Help32.png",
                                ":/MainWindow/images/Help.png", // the Help menu's icon, the same picture
                                ":/MainWindow/images/Orvel Icon 48.png",
                                ":/Images/images/AerochronSplash.png",
                                ":/translations/translations/Aerochron_fr.ts",
                                ":/translations/translations/Aerochron_ja.ts",
                                ":/translations/translations/Aerochron_ja.qm",
                                ":/translations/translations/Aerochron_fr.qm",
                                ":/translations/translations/qt_de.qm",
                                ":/translations/translations/qt_es.qm",
                                ":/translations/translations/qt_fr.qm",
                                ":/translations/translations/qt_ja.qm",
                                ":/translations/translations/qt_ru.qm"};
        expected.sort();
        QVERIFY2(files == expected, qPrintable(files.join("\n")));
        // Each of Qt's catalogues translates on its own.
        for (const char* language : {"de", "es", "fr", "ja", "ru"})
        {
            QTranslator translator;
            QVERIFY(translator.load(QString(":/translations/translations/qt_%1.qm").arg(language)));
            QVERIFY2(!translator.translate("QPlatformTheme", "Cancel").isEmpty(), language);
        }
    }

    // The style sheet comes from "qss/<name in lower case>.qss" of the working folder, up to its first zero
    // byte, read as Latin-1; without the file the application has no style sheet.
    void theStyleSheetIsReadFromTheWorkingFolder()
    {
        MainWindow window;
        QVERIFY(QDir().mkpath("qss"));
        const struct
        {
            QByteArray content; // null: no file
            const char* name;
            QString styleSheet;
        } rows[] = {
            {QByteArray("QWidget{color:red}\0junk", 23), "orvel", "QWidget{color:red}"},
            {QByteArray("QWidget{color:red}\0junk", 23), "ORVEL", "QWidget{color:red}"},
            {QByteArray("/* caf\xe9 */ QLabel{color:blue}"), "Orvel", QString::fromUtf8("/* café */ QLabel{color:blue}")},
            {QByteArray(), "orvel", ""},
            {QByteArray("QWidget{color:red}"), "other", ""},
        };
        for (const auto& row : rows)
        {
            QFile::remove("qss/orvel.qss");
            if (!row.content.isNull())
                WriteFile("qss/orvel.qss", row.content);
            qApp->setStyleSheet("QWidget{color:green}");
            window.loadStyleSheet(row.name);
            QCOMPARE(qApp->styleSheet(), row.styleSheet);
        }
    }

    // The Help action opens our guide in a floating dock, always at the same place and size: the top right
    // of the window.
    void theHelpDockShowsTheGuide()
    {
        MainWindow window;
        window.resize(1485, 1290);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setHelpPath(AEROCHRON_RUN_FOLDER "/Help");
        QHelpWidget* help = GetEditorState().helpWidget;
        QVERIFY(help && help->isOpen());
        QCOMPARE(help->parent(), window.form().helpDockWidget);
        QCOMPARE(window.form().helpDockWidget->widget(), help);
        QDockWidget* dock = window.form().helpDockWidget;
        // (Of the screen's free area while the window is maximized: the window system resizes it later.)
        const QRect area = window.windowState() & Qt::WindowMaximized
                               ? window.windowHandle()->screen()->availableGeometry()
                               : window.geometry();
        const QRect expected(area.x() + area.width() - 800, area.y() + 64, 768, 640);
        for (int i = 0; i < 2; ++i)
        {
            window.form().actionHelp->trigger();
            QVERIFY(dock->isVisible() && dock->isEnabled() && dock->isFloating());
            QCOMPARE(dock->minimumSize(), QSize(256, 256));
            QCOMPARE(dock->geometry(), expected);
            QVERIFY2(help->browser()->documentTitle() == "Aerochron guide", qPrintable(help->browser()->toPlainText()));
            // The user moves and resizes it.
            dock->setGeometry(10, 300, 400, 300);
        }
    }

    // The help view goes with the window.
    void theHelpViewGoesWithTheWindow()
    {
        {
            MainWindow window;
            // Opening the collection leaves errno as it was (the start-up checks it right after).
            errno = 0;
            window.setHelpPath(AEROCHRON_RUN_FOLDER "/Help");
            QCOMPARE(errno, 0);
            QVERIFY(GetEditorState().helpWidget);
        }
        QVERIFY(GetEditorState().helpWidget == nullptr);
        MainWindow window;
        window.form().actionHelp->trigger();
        QVERIFY(window.form().helpDockWidget->isFloating());
    }
};

AEROCHRON_TEST_MAIN(LanguageTest)
#include "test_language.moc"
