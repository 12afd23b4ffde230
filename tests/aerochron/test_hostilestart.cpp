// The start-up with paths that are no sequences and files that must not change: a folder, a FIFO or a
// device named like a sequence (on the command line or remembered as the current file), a text sequence too
// large to read, and a log file option that names a sequence. Each goes through the steps of main (the
// options and the log file, the window and its values, the last edited file): the editor starts, nothing
// blocks, it says why, and no file changes. Then the unattended run, which writes no sequence and no
// settings.
#include "documentfixture.h"
#include "editortestmain.h"
#include "scriptedprompts.h"
#include "tests/base/filefaults.h"

#include "applications/aerochron/debugoutputstream.h"
#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/startup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QStandardPaths>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace aerochron::test;

namespace
{
// Name, kind, size, modification time and (for small regular files) the bytes of every entry below a
// folder: two snapshots are equal when nothing there changed.
std::map<QString, QString> Snapshot(const QString& folder)
{
    std::map<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        struct stat st;
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString description = QString("mode %1 size %2 time %3.%4")
                                  .arg(st.st_mode)
                                  .arg(qint64(st.st_size))
                                  .arg(qint64(st.st_mtim.tv_sec))
                                  .arg(qint64(st.st_mtim.tv_nsec));
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20))
            description += " " + QString::fromLatin1(FileBytes(path).toHex());
        entries[path] = description;
    }
    return entries;
}

bool MakeSparseFile(const QString& path, qint64 size)
{
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}
} // namespace

class HostileStartTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QTemporaryDir> logs;
    QString Path(const QString& name) const { return folder->filePath(name); }

  private slots:
    void init()
    {
        ResetEditorState();
        folder = std::make_unique<QTemporaryDir>();
        logs = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid() && logs->isValid());
        ClearSettings("Aerochron_4.1");
    }

    void hostilePathsAtStartUp_data()
    {
        QTest::addColumn<QString>("make");     // what is made in the folder: "folder", "fifo", "device", "big", "sq", "seq"
        QTest::addColumn<QString>("name");     // its name in the folder
        QTest::addColumn<QString>("how");      // "argument", "remembered" or "log"
        QTest::addColumn<QString>("reason");   // what the message must hold
        QTest::newRow("folder x.sq, argument") << "folder" << "x.sq" << "argument" << "it is a folder";
        QTest::newRow("folder x.sq, remembered") << "folder" << "x.sq" << "remembered" << "it is a folder";
        QTest::newRow("folder x.seq, argument") << "folder" << "x.seq" << "argument" << "it is a folder";
        QTest::newRow("FIFO x.sq, argument") << "fifo" << "x.sq" << "argument" << "it is not a regular file";
        QTest::newRow("FIFO x.sq, remembered") << "fifo" << "x.sq" << "remembered" << "it is not a regular file";
        QTest::newRow("FIFO x.seq, argument") << "fifo" << "x.seq" << "argument" << "it is not a regular file";
        QTest::newRow("device x.sq, argument") << "device" << "x.sq" << "argument" << "it is not a regular file";
        QTest::newRow("device x.seq, argument") << "device" << "x.seq" << "argument" << "it is not a regular file";
        QTest::newRow("4 GiB x.sq, argument") << "big" << "x.sq" << "argument" << "it is too large";
        QTest::newRow("LOG at a text sequence") << "sq" << "weather.sq" << "log" << "was not opened";
        QTest::newRow("LOG at a binary sequence") << "seq" << "weather.seq" << "log" << "was not opened";
    }

    void hostilePathsAtStartUp()
    {
        QFETCH(QString, make);
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QString path = Path(name);
        const QByteArray pathBytes = QFile::encodeName(path);
        if (make == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (make == "fifo")
            QCOMPARE(mkfifo(pathBytes.constData(), 0600), 0);
        else if (make == "device")
            QVERIFY(QFile::link("/dev/zero", path));
        else if (make == "big")
            QVERIFY(MakeSparseFile(path, qint64(4) << 30));
        else
        {
            ScriptedPrompts prompts;
            MainWindow window;
            window.setBranch("4.1");
            FillSequence(window);
            QVERIFY(make == "sq" ? window.saveSequenceText(path) : WriteFile(path, SequenceBytes(*aerochron::environment)));
            aerochron::environment->New();
        }
        if (how == "remembered")
            QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", "Aerochron_4.1 Recent")
                .setValue("currentFile", path);
        const auto before = Snapshot(folder->path());

        QStringList tokens{"Aerochron"};
        tokens << (how == "log" ? "LOG=" + path : "LOG=" + logs->filePath("start.log"));
        if (how == "argument")
            tokens << path;

        ScriptedPrompts prompts;
        prompts.AnswerButton(QMessageBox::Ok);
        LogCapture::Clear();
        {
            // The steps of main around the window, with the program's command line.
            DebugOutputStream log(false, nullptr, 128, &LogCapture::Callback);
            const StartupValues values = BeginStartup(log, tokens);
            MainWindow window;
            ConfigureMainWindow(window, values);
            window.openLastEditedFile(tokens);
            // The window goes on with the new sequence; the refused file did not become current.
            QVERIFY2(!window.windowTitle().contains(name), qPrintable(window.windowTitle()));
            QCOMPARE(aerochron::environment->cloudKeyframer->GetNumKeyframes(), 0);
        }
        const std::string said = LogCapture::Text();
        if (how == "log")
        {
            QVERIFY2(said.find(reason.toStdString()) != std::string::npos, said.c_str());
            QVERIFY(said.find("runMode 0") != std::string::npos);
        }
        else
        {
            QCOMPARE(prompts.Prompted().size(), size_t(1));
            QCOMPARE(prompts.Prompted()[0].kind, QString("warning"));
            QVERIFY2(prompts.Prompted()[0].text.contains(path), qPrintable(prompts.Prompted()[0].text));
            QVERIFY2(prompts.Prompted()[0].text.contains(reason), qPrintable(prompts.Prompted()[0].text));
        }
        QVERIFY(Snapshot(folder->path()) == before);
    }

    // A save killed half way leaves the old file whole and its temporary beside it; the next start removes
    // the temporaries beside the file it opens, the recent files and the recovery copy, and nothing else.
    void theStartRemovesWhatKilledSavesLeft()
    {
        const QString path = Path("weather.sq");
        const QString recent = Path("older.sq");
        QByteArray saved;
        {
            ScriptedPrompts prompts;
            MainWindow window;
            window.setBranch("4.1");
            FillSequence(window);
            QVERIFY(window.saveSequenceText(recent));
            window.setCurrentFile(recent);
            QVERIFY(window.saveSequenceText(path));
            window.setCurrentFile(path);
            saved = FileBytes(path);
            for (const QString& file : {path, recent})
            {
                const int signal = orvel::filefaults::RunKilledMidWrite(
                    [&] { window.saveSequenceText(file); }, 64);
                QCOMPARE(signal, int(SIGXFSZ));
            }
            aerochron::environment->New();
        }
        WriteFile(Path("notes.orveltmp-1-2"), "not ours");
        const QStringList left = QDir(folder->path()).entryList(QDir::Hidden | QDir::Files);
        QCOMPARE(left.filter(".orveltmp-").size(), 3);
        QCOMPARE(FileBytes(path), saved);

        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        window.openLastEditedFile({"Aerochron"});
        QCOMPARE(QDir(folder->path()).entryList(QDir::Hidden | QDir::Files),
                 (QStringList{"notes.orveltmp-1-2", "older.sq", "weather.sq"}));
        QVERIFY(aerochron::environment->cloudKeyframer->GetNumKeyframes() > 0);
    }

    // The unattended run reads the user's sequence and quits; at the close it writes neither the sequence
    // (which may hold what this run does not read) nor the settings, the recent-file list or a recovery copy.
    void theUnattendedRunWritesNothing()
    {
        const QString path = Path("weather.sq");
        {
            ScriptedPrompts prompts;
            MainWindow window;
            window.setBranch("4.1");
            FillSequence(window);
            QVERIFY(window.saveSequenceText(path));
            window.setCurrentFile(path);
            window.writeSettings();
            aerochron::environment->New();
        }
        // An element this editor does not know, kept by the user's file.
        QByteArray text = FileBytes(path);
        text.insert(text.indexOf('{') + 1, "\n  \"notes\": {\"author\": \"someone\"},");
        QVERIFY(WriteFile(path, text));
        QString settingsFile, recentFile;
        {
            MainWindow window;
            window.setBranch("4.1");
            settingsFile = QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", window.settingsApplicationName())
                               .fileName();
            recentFile = RecentSettings(window).fileName();
        }
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QByteArray settingsBefore = FileBytes(settingsFile);
        const QByteArray recentBefore = FileBytes(recentFile);
        QVERIFY(!settingsBefore.isEmpty() && !recentBefore.isEmpty());
        const auto before = Snapshot(folder->path());
        const auto cacheBefore = Snapshot(cache);

        ScriptedPrompts prompts;
        {
            MainWindow window;
            window.setRunMode(kRunModeCruiseControl, 0.0f);
            window.setBranch("4.1");
            window.readSettings();
            window.openLastEditedFile({"Aerochron", "CRUISE_CONTROL", "QUIT_TIME=0", path});
            QVERIFY(aerochron::environment->cloudKeyframer->GetNumKeyframes() > 0);
            window.storeForUndo(); // as if the run had changed something
            QVERIFY(!window.saveRecoveryFile());
            QCloseEvent close;
            QCoreApplication::sendEvent(&window, &close);
            QVERIFY(close.isAccepted());
        }
        QCOMPARE(prompts.Prompted().size(), size_t(0));
        QCOMPARE(FileBytes(path), text);
        QVERIFY(Snapshot(folder->path()) == before);
        QCOMPARE(FileBytes(settingsFile), settingsBefore);
        QCOMPARE(FileBytes(recentFile), recentBefore);
        QVERIFY(Snapshot(cache) == cacheBefore);
    }
};

AEROCHRON_TEST_MAIN(HostileStartTest)
#include "test_hostilestart.moc"
