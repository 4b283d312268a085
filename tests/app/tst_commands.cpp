#include "app/SecretArguments.h"
#include "support/Files.h"
#include "support/ProgramFolder.h"
#include "support/SubjectFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;

// The program as a command without a window, and what the process shows of
// itself to the machine's other users.
namespace {

QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& key : {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("VELMORA_DATA"),
                               QStringLiteral("VELMORA_DATABASE"), QStringLiteral("PGPASSWORD")})
        env.remove(key);
    return env;
}

// The arguments of a running process as every local user may read them.
QByteArray commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll().replace('\0', ' ');
}

// A stand-in for a database server on the loopback: it takes a connection
// and never answers, so the program waits there, well past reading its
// arguments.
class SilentServer {
public:
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int fd : m_taken)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }
    // True once a client has connected, within timeoutMs.
    bool waitForConnection(int timeoutMs) {
        pollfd wanted{m_fd, POLLIN, 0};
        if (::poll(&wanted, 1, timeoutMs) != 1)
            return false;
        const int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd < 0)
            return false;
        m_taken.append(fd);
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    QList<int> m_taken;
};

// The hidden part files in folder.
QStringList partsIn(const QString& folder) {
    return filesIn(folder).filter(QStringLiteral(".part"));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void passwordsAreHiddenInPlace_data() {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("user and password")
            << QByteArray("postgresql://clinic:s3cret@db.lan:5432/velmora")
            << QByteArray("postgresql://clinic:******@db.lan:5432/velmora");
        QTest::newRow("joined to the option") << QByteArray("--database=postgres://u:pw@h/db")
                                              << QByteArray("--database=postgres://u:**@h/db");
        QTest::newRow("in the query, its name encoded")
            << QByteArray("postgresql:///db?sslmode=require&pass%77ord=abc&sslpassword=k#x")
            << QByteArray("postgresql:///db?sslmode=require&pass%77ord=***&sslpassword=*#x");
        QTest::newRow("a slash in the password")
            << QByteArray("postgresql://u:a/b@h/db") << QByteArray("postgresql://u:***@h/db");
        QTest::newRow("no @: a port that is no number")
            << QByteArray("postgresql://u:secret/db") << QByteArray("postgresql://u:******/db");
        QTest::newRow("a port stays")
            << QByteArray("postgresql://[::1]:5433/db") << QByteArray("postgresql://[::1]:5433/db");
        QTest::newRow("no password") << QByteArray("postgresql://clinic@db.lan/velmora")
                                     << QByteArray("postgresql://clinic@db.lan/velmora");
        QTest::newRow("not a URL")
            << QByteArray("/home/clinic/data:2024") << QByteArray("/home/clinic/data:2024");
    }
    void passwordsAreHiddenInPlace() {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, shown);
        QByteArray memory = argument;
        hidePasswordsInArgument(memory.data());
        QCOMPARE(memory, shown);
        QCOMPARE(memory.size(), argument.size());
    }

    // The process list never shows the password once the program has read
    // its arguments: a stand-in server holds the connection open while the
    // test reads the program's own /proc/PID/cmdline.
    void aPasswordLeavesTheProcessList_data() {
        QTest::addColumn<QStringList>("arguments"); // %1: the port
        QTest::newRow("--database URL")
            << QStringList{"--database", "postgresql://clinic:Very-Secret-1@127.0.0.1:%1/velmora"};
        QTest::newRow("--database=URL")
            << QStringList{"--database=postgresql://clinic:Very-Secret-1@127.0.0.1:%1/velmora"};
        QTest::newRow("in the query") << QStringList{
            "--database", "postgresql://clinic@127.0.0.1:%1/velmora?password=Very-Secret-1"};
    }
    void aPasswordLeavesTheProcessList() {
        QFETCH(QStringList, arguments);
        SilentServer server;
        QVERIFY(server.port() > 0);
        for (QString& argument : arguments)
            argument = argument.arg(server.port());
        QTemporaryDir home;
        for (const bool window : {false, true}) {
            QProcess program;
            program.setProcessEnvironment(programEnvironment(home.path()));
            QStringList all = QStringList{"--data", home.filePath("data")} + arguments;
            if (!window)
                all += QStringList{"--export-csv", home.filePath("all.csv")};
            program.start(QStringLiteral(VELMORA_BINARY), all);
            QVERIFY(program.waitForStarted());
            QVERIFY(server.waitForConnection(20000));
            const QByteArray shown = commandLineOf(program.processId());
            program.kill();
            program.waitForFinished(10000);
            QVERIFY2(!shown.contains("Very-Secret-1"), shown.constData());
            QVERIFY2(shown.contains("127.0.0.1"), shown.constData());
            QVERIFY2(shown.contains("*************"), shown.constData());
        }
    }

    // The export through the program's own standard output: into a pipe
    // (velmora --export-csv /dev/stdout | gzip) or a file the shell opened;
    // nothing is made in /dev.
    void theExportToStandardOutput_data() {
        QTest::addColumn<bool>("intoFile");
        QTest::newRow("a pipe") << false;
        QTest::newRow("a file the shell opened") << true;
    }
    void theExportToStandardOutput() {
        QFETCH(bool, intoFile);
        QTemporaryDir home;
        const QString data = home.filePath("data");
        QDir().mkpath(data + "/DBM");
        {
            QProcess first;
            first.setProcessEnvironment(programEnvironment(home.path()));
            first.start(QStringLiteral(VELMORA_BINARY),
                        {"--data", data, "--export-csv", home.filePath("first.csv")});
            QVERIFY(first.waitForFinished(20000));
            QCOMPARE(first.exitCode(), 0);
        }
        QVERIFY(addSubjects(data + "/DBM/DB2.mdb", 50));
        QProcess program;
        program.setProcessEnvironment(programEnvironment(home.path()));
        const QString redirected = home.filePath("out.csv");
        if (intoFile)
            program.setStandardOutputFile(redirected);
        program.start(QStringLiteral(VELMORA_BINARY),
                      {"--data", data, "--export-csv", "/dev/stdout"});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray rows = intoFile ? bytesOf(redirected) : program.readAllStandardOutput();
        QVERIFY(rows.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(rows.count("\r\n"), 51);
        QVERIFY(rows.contains("S50,F50,L50"));
        QVERIFY(program.readAllStandardError().isEmpty());
    }

    // An export ended by a signal leaves no patient rows behind: SIGTERM,
    // SIGINT and SIGHUP remove the part file at once and end with the status a
    // shell gives (128 + the signal); after SIGKILL, the next export into the
    // folder removes it.
    void anExportEndedBySignalLeavesNoRows_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void anExportEndedBySignalLeavesNoRows() {
        QFETCH(int, signal);
        static QTemporaryDir home;
        const QString data = home.filePath("data");
        const QString out = home.filePath("out");
        // One large subject file for every row: an export of it lasts long
        // enough to be stopped halfway.
        if (!QFileInfo::exists(data + "/DBM/DB2.mdb")) {
            QDir().mkpath(out);
            QProcess first;
            first.setProcessEnvironment(programEnvironment(home.path()));
            first.start(QStringLiteral(VELMORA_BINARY),
                        {"--data", data, "--export-csv", out + "/first.csv"});
            QVERIFY(first.waitForFinished(20000));
            QVERIFY(addSubjects(data + "/DBM/DB2.mdb", 150000, 300));
            QFile::remove(out + "/first.csv");
        }
        QProcess program;
        program.setProcessEnvironment(programEnvironment(home.path()));
        program.start(QStringLiteral(VELMORA_BINARY),
                      {"--data", data, "--export-csv", out + "/all.csv"});
        QVERIFY(program.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (partsIn(out).isEmpty() && clock.elapsed() < 20000 &&
               program.state() == QProcess::Running)
            QThread::msleep(2);
        QCOMPARE(partsIn(out).size(), 1);
        QTest::qWait(100); // rows are going into it
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(!QFileInfo::exists(out + "/all.csv"));
        if (signal == SIGKILL) {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            const QStringList left = partsIn(out);
            QCOMPARE(left.size(), 1);
            // The next export into the folder, to another name, clears it.
            QProcess next;
            next.setProcessEnvironment(programEnvironment(home.path()));
            next.start(QStringLiteral(VELMORA_BINARY),
                       {"--data", data, "--export-csv", out + "/next.csv"});
            QVERIFY(next.waitForStarted());
            clock.restart();
            while (partsIn(out).contains(left.first()) && clock.elapsed() < 20000 &&
                   next.state() == QProcess::Running)
                QThread::msleep(2);
            ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
            QVERIFY(next.waitForFinished(20000));
            QVERIFY(!partsIn(out).contains(left.first()));
            QFile::remove(out + "/next.csv");
        } else {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 128 + signal);
        }
        QVERIFY2(filesIn(out).isEmpty(), qPrintable(filesIn(out).join(", ")));
    }
};

VELMORA_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
