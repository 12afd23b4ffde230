// What every editor test relies on: a GL widget gets an OpenGL 4.5 core context on Mesa's llvmpipe that
// shares with the others and draws what it is told, and the process's settings, cache and runtime folders
// lie inside its own temporary folder.
#include "editortestmain.h"

#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSettings>
#include <QStandardPaths>
#include <sys/stat.h>

namespace
{
// Gives the test two things to read back: a known colour in the framebuffer and the name of the
// driver that drew it. The name stays empty until Qt initialises the widget, so it may be read
// only after the widget has been shown or grabbed.
class ClearingWidget : public QOpenGLWidget
{
public:
    QString renderer;

protected:
    void initializeGL() override
    {
        // Qt makes the widget's context current before this call, which glGetString needs.
        renderer = QString::fromLatin1(reinterpret_cast<const char*>(context()->functions()->glGetString(GL_RENDERER)));
    }
    void paintGL() override
    {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
};
} // namespace

class HarnessTest : public QObject
{
    Q_OBJECT

private slots:
    void glWidgetsGetSharedCoreContextsOnLlvmpipe()
    {
        ClearingWidget first, second;
        first.resize(32, 32);
        second.resize(32, 32);
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        // The grab paints the widget and reads the pixels back, so the colour checked below comes
        // from paintGL itself.
        const QImage image = first.grabFramebuffer();
        second.grabFramebuffer();

        QVERIFY(first.context() && first.context()->isValid());
        const QSurfaceFormat format = first.context()->format();
        // Pairs compare the major number first, then the minor: 4.6 passes, while 4.4 and 3.3
        // fail.
        QVERIFY2(format.version() >= qMakePair(4, 5),
                 qPrintable(QString("OpenGL %1.%2").arg(format.majorVersion()).arg(format.minorVersion())));
        QCOMPARE(format.profile(), QSurfaceFormat::CoreProfile);
        QVERIFY2(first.renderer.contains("llvmpipe"), qPrintable(first.renderer));
        QVERIFY(QOpenGLContext::globalShareContext());
        QVERIFY(QOpenGLContext::areSharing(first.context(), second.context()));

        QCOMPARE(image.size(), QSize(32, 32));
        const QColor colour = image.pixelColor(16, 16);
        // In eight bits the clear colour is 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 =
        // 191.25. The half may round to 127 or 128, hence the tolerance of one step.
        QVERIFY2(qAbs(colour.red() - 64) <= 1 && qAbs(colour.green() - 128) <= 1 && qAbs(colour.blue() - 191) <= 1,
                 qPrintable(colour.name()));
    }

    void filesStayInsideTheTestFolder()
    {
        const QString root = aerochron::test::TemporaryRoot();
        // A default-constructed QSettings takes its file path from these names, so they must be
        // set before it is made.
        QCoreApplication::setOrganizationName("Orvel");
        QCoreApplication::setOrganizationDomain("Orvel");
        QCoreApplication::setApplicationName("Aerochron");
        {
            QSettings settings;
            settings.setValue("view/probe", 42);
            // Writes the value out now; otherwise the file might not exist yet and status would
            // not show a failed write.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
            QCOMPARE(settings.fileName(), root + "/config/Orvel/Aerochron.conf");
        }
        QVERIFY(QFileInfo::exists(root + "/config/Orvel/Aerochron.conf"));
        QCOMPARE(QDir::homePath(), root + "/home");
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(root + "/cache/"));
        QCOMPARE(QDir::currentPath(), aerochron::test::WorkingFolder());

        const QString runtime = aerochron::test::RuntimeFolder();
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), runtime);
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(runtime).constData(), &status), 0);
        // The mask drops the file type bits, so a folder with mode 040700 compares as 0700: access
        // for its owner alone.
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
    }
};

AEROCHRON_TEST_MAIN(HarnessTest)
#include "test_harness.moc"
