// The log stream: how collected text is cut into strings, what each sink receives, the log file's name
// and contents, the streams given back at the end, and the two ways a set errno is reported.
#include "applications/aerochron/debugoutputstream.h"
#include "applications/aerochron/loggedruntimeerror.h"
#include "editortestmain.h"
#include "logcapture.h"
#include "platform/base/runtimeerror.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using aerochron::test::LogCapture;
using Strings = std::vector<std::string>;

namespace
{
std::string ReadFile(const QString& path)
{
    std::ifstream file(QFile::encodeName(path).constData(), std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh folder made the working directory for the life of the object.
class WorkingFolder
{
public:
    WorkingFolder() : previous(QDir::currentPath()) { QDir::setCurrent(folder.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    QString Path(const QString& name) const { return folder.path() + "/" + name; }

private:
    QTemporaryDir folder{QDir::currentPath() + "/log-XXXXXX"};
    QString previous;
};

// Takes the place of std::cerr's buffer, so that the stream's debugger output (the buffer std::cerr had
// before the redirection) lands here.
class DebuggerSink
{
public:
    DebuggerSink() : previous(std::cerr.rdbuf(text.rdbuf())) {}
    ~DebuggerSink() { std::cerr.rdbuf(previous); }
    std::string Text() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* previous;
};
} // namespace

class LogStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void cutsTextIntoBufferSizedStrings_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<Strings>("writes");
        QTest::newRow("buffer 4, ten characters") << 4 << std::string("abcdefghij") << Strings{"abcd", "efgh", "ij"};
        QTest::newRow("buffer 4, exactly full") << 4 << std::string("abcd") << Strings{"abcd"};
        QTest::newRow("buffer 0") << 0 << std::string("abcdefghij")
                                  << Strings{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
        QTest::newRow("negative size as 0") << -5 << std::string("xy") << Strings{"x", "y"};
        QTest::newRow("buffer 128, one line") << 128 << std::string("line one\n") << Strings{"line one\n"};
    }
    void cutsTextIntoBufferSizedStrings()
    {
        QFETCH(int, bufferSize);
        QFETCH(std::string, text);
        QFETCH(Strings, writes);
        LogCapture capture(bufferSize);
        std::cout << text << std::flush;
        QCOMPARE(LogCapture::Writes(), writes);
    }

    // File, callback and debugger output receive the same bytes, each string only up to a zero character.
    void everySinkReceivesTheText_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("received");
        QTest::newRow("plain line") << std::string("frame 12\n") << std::string("frame 12\n");
        QTest::newRow("UTF-8 unchanged") << std::string("h\xc3\xa9 \xe2\x82\xac\n") << std::string("h\xc3\xa9 \xe2\x82\xac\n");
        QTest::newRow("zero character inside") << std::string("ab\0cd\n", 6) << std::string("ab");
    }
    void everySinkReceivesTheText()
    {
        QFETCH(std::string, text);
        QFETCH(std::string, received);
        WorkingFolder folder;
        DebuggerSink debugger;
        auto* stream = new DebugOutputStream(true, "sinks.log", 128, &LogCapture::Callback);
        LogCapture::Clear();
        std::cout << text << std::flush;
        delete stream;
        QCOMPARE(ReadFile(folder.Path("sinks.log")), received + "\n");
        QCOMPARE(LogCapture::Writes(), Strings{received});
        QCOMPARE(debugger.Text(), received);
    }

    void textBeforeTheLogFileStaysOutOfIt()
    {
        WorkingFolder folder;
        auto* stream = new DebugOutputStream(false, nullptr, 128, &LogCapture::Callback);
        LogCapture::Clear();
        std::cout << "early" << std::endl;
        stream->setLogFile("late.log");
        std::cerr << "late" << std::endl;
        delete stream;
        QCOMPARE(ReadFile(folder.Path("late.log")), std::string("late\n\n"));
        QCOMPARE(LogCapture::Writes(), (Strings{"early\n", "late", "\n"}));
    }

    // The file has each line as soon as it ends, while the stream still runs (a crash loses nothing that
    // was logged); a line still open may wait for its end.
    void theFileHasEachLineBeforeTheEnd()
    {
        WorkingFolder folder;
        auto* stream = new DebugOutputStream(false, "live.log", 128, nullptr);
        std::cerr << "first line" << std::endl;
        QCOMPARE(ReadFile(folder.Path("live.log")), std::string("first line\n"));
        std::cout << "second " << 2 << std::endl;
        QCOMPARE(ReadFile(folder.Path("live.log")), std::string("first line\nsecond 2\n"));
        std::cerr << "open";
        std::cerr << " line" << std::endl;
        QCOMPARE(ReadFile(folder.Path("live.log")), std::string("first line\nsecond 2\nopen line\n"));
        delete stream;
    }

    // Unflushed text at the end of a run belongs in the log, before the closing line end.
    void deletionHandsOnUnflushedText()
    {
        WorkingFolder folder;
        auto* stream = new DebugOutputStream(false, "tail.log", 128, &LogCapture::Callback);
        LogCapture::Clear();
        std::cout << "abc";
        delete stream;
        QCOMPARE(ReadFile(folder.Path("tail.log")), std::string("abc\n"));
        QCOMPARE(LogCapture::Writes(), Strings{"abc"});
    }

    void deletionGivesTheStreamsTheirBuffersBack()
    {
        std::streambuf* out = std::cout.rdbuf();
        std::streambuf* err = std::cerr.rdbuf();
        auto* stream = new DebugOutputStream(false, nullptr, 16, nullptr);
        QVERIFY(std::cout.rdbuf() == stream);
        QVERIFY(std::cerr.rdbuf() == stream);
        delete stream;
        QVERIFY(std::cout.rdbuf() == out);
        QVERIFY(std::cerr.rdbuf() == err);
    }

    // A relative name goes after the working directory, an absolute one is used as given.
    void logFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedPath");
        const QString elsewhere = aerochron::test::TemporaryRoot() + "/elsewhere";
        QDir().mkpath(elsewhere);
        QTest::newRow("relative") << "plain.log" << "%cwd%/plain.log";
        QTest::newRow("nested relative") << "logs/nested.log" << "%cwd%/logs/nested.log";
        QTest::newRow("colon is not a drive here") << "c:run.log" << "%cwd%/c:run.log";
        QTest::newRow("absolute") << elsewhere + "/absolute.log" << elsewhere + "/absolute.log";
    }
    void logFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expectedPath);
        WorkingFolder folder;
        QDir().mkpath("logs");
        expectedPath.replace("%cwd%", QDir::currentPath());
        auto* stream = new DebugOutputStream(false, QFile::encodeName(name).constData(), 128, nullptr);
        std::cout << "named" << std::endl;
        delete stream;
        QCOMPARE(ReadFile(expectedPath), std::string("named\n\n"));
    }

    void unopenableLogFileLeavesTheOtherSinks()
    {
        WorkingFolder folder;
        auto* stream = new DebugOutputStream(false, "no-such-folder/x.log", 128, &LogCapture::Callback);
        LogCapture::Clear();
        std::cout << "still logged" << std::endl;
        delete stream;
        QVERIFY(!QFile::exists(folder.Path("no-such-folder/x.log")));
        QCOMPARE(LogCapture::Writes(), Strings{"still logged\n"});
    }

    // Only a log is rewritten. A file that holds something else (a sequence named by mistake), a folder or
    // a FIFO that nothing reads is left as it was, without waiting, and a line on the other sinks says why;
    // the text still reaches them. A new file, an empty one, one named "*.log" or one of plain text is
    // rewritten as before.
    void onlyALogIsRewritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before"); // "<folder>" and "<fifo>" make those
        QTest::addColumn<bool>("rewritten");
        const QByteArray binary("\xd3SEQ\r\n \n\x03\x00\x00\x00", 12);
        QTest::newRow("text sequence") << "weather.sq" << QByteArray("{\n  \"camera\": {}\n}\n") << false;
        QTest::newRow("binary sequence") << "weather.seq" << binary << false;
        QTest::newRow("ASCII FBX") << "clouds.fbx" << QByteArray("; FBX 7.5.0 project file\n") << false;
        QTest::newRow("folder") << "folder.log" << QByteArray("<folder>") << false;
        QTest::newRow("FIFO nobody reads") << "pipe.log" << QByteArray("<fifo>") << false;
        QTest::newRow("new file") << "new.txt" << QByteArray() << true;
        QTest::newRow("empty file") << "empty.sq" << QByteArray("") << true;
        QTest::newRow("an older log of any content") << "old.log" << binary << true;
        QTest::newRow("plain text") << "run.txt" << QByteArray("runMode 1\nexe result is 0\n") << true;
        // Only the head is looked at, whatever the size.
        QTest::newRow("long plain text") << "long.txt" << QByteArray(1 << 20, 'x') << true;
        QTest::newRow("long text sequence")
            << "long.sq" << (QByteArray("{\n  \"camera\": \"") + QByteArray(1 << 20, 'x') + "\"\n}\n") << false;
    }
    void onlyALogIsRewritten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(bool, rewritten);
        WorkingFolder folder;
        const QString path = folder.Path(name);
        const std::string pathText = QFile::encodeName(path).toStdString();
        if (before == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (before == "<fifo>")
            QCOMPARE(mkfifo(pathText.c_str(), 0600), 0);
        else if (!before.isNull())
        {
            std::ofstream(pathText, std::ios::binary) << before.toStdString();
        }
        auto* stream = new DebugOutputStream(false, nullptr, 128, &LogCapture::Callback);
        LogCapture::Clear();
        stream->setLogFile(pathText.c_str());
        std::cout << "logged" << std::endl;
        delete stream;
        const std::string said = LogCapture::Text();
        if (rewritten)
        {
            QCOMPARE(ReadFile(path), std::string("logged\n\n"));
            QCOMPARE(said, std::string("logged\n"));
        }
        else
        {
            QVERIFY2(said.find("The log file " + pathText + " was not opened: ") == 0, said.c_str());
            QVERIFY(said.find("logged\n") != std::string::npos);
            if (before == "<folder>")
                QVERIFY(QFileInfo(path).isDir());
            else if (before == "<fifo>")
                QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
            else
                QCOMPARE(ReadFile(path), before.toStdString());
        }
    }

    // A second log file takes over from the first rather than leaving the file sink dead.
    void aSecondLogFileTakesOver()
    {
        WorkingFolder folder;
        auto* stream = new DebugOutputStream(false, "first.log", 128, nullptr);
        std::cout << "one" << std::endl;
        stream->setLogFile("second.log");
        std::cout << "two" << std::endl;
        delete stream;
        QCOMPARE(ReadFile(folder.Path("first.log")), std::string("one\n"));
        QCOMPARE(ReadFile(folder.Path("second.log")), std::string("two\n\n"));
    }

    void loggedRuntimeErrorWritesItsMessage_data()
    {
        QTest::addColumn<int>("errnoBefore");
        QTest::newRow("errno clear") << 0;
        QTest::newRow("errno set") << ENOENT;
    }
    void loggedRuntimeErrorWritesItsMessage()
    {
        QFETCH(int, errnoBefore);
        LogCapture capture;
        errno = errnoBefore;
        LoggedRuntimeError error("x");
        const int errnoAfter = errno;
        QCOMPARE(LogCapture::Text(), std::string("x\n"));
        QCOMPARE(std::string(error.what()), std::string("x"));
        QCOMPARE(errnoAfter, errnoBefore);
    }

    void errnoWarningReachesTheLog()
    {
        LogCapture capture;
        errno = ENOENT;
        const int line = __LINE__ + 1;
        ORVEL_ERRNO_CHECK();
        const int errnoAfter = errno;
        QCOMPARE(LogCapture::Text(), "tests/aerochron/test_cpu_logstream.cpp(" + std::to_string(line) +
                                         "): warning B0001: WARNING: errno==2: No such file or directory\n");
        QCOMPARE(errnoAfter, 0);
    }
};

AEROCHRON_CPU_TEST_MAIN(LogStreamTest)
#include "test_cpu_logstream.moc"
