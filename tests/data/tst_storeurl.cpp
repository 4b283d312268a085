#include "data/StoreUrl.h"
#include "support/PgTestServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <optional>

using velmora::StoreUrl;

namespace {

QStringList optionList(const StoreUrl& url) {
    QStringList out;
    for (const auto& option : url.options)
        out.append(option.first + u'=' + option.second);
    return out;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// What a connection made from a store URL reached: the first row of one query
// or the error of the open.
struct Reached {
    bool opened = false;
    QSqlError error;
    QStringList row;
};

Reached reach(const StoreUrl& url, const QString& sql) {
    Reached result;
    const QString name = QStringLiteral("tst_storeurl");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(url.driver, name);
        velmora::applyStoreUrl(url, db);
        result.opened = db.open();
        result.error = db.lastError();
        if (result.opened) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    result.row.append(q.value(i).toString());
            else
                result.error = q.lastError();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

const char* const WhereConnected =
    "SELECT current_user, current_database(), coalesce(host(inet_server_addr()), 'socket')";

// The characters that break a hand-made connection string or URL: quotes, a
// backslash, a blank, a semicolon (Qt turns those into blanks in connect
// options), the URL's own delimiters, and Persian letters.
const char* const TrickyPassword = "p'a\\s s;w@r:d/%?#&= زر\"";

// The socket folder of the test server, when the environment names one.
QString socketFolder() {
    const QString host = qEnvironmentVariable("PGHOST");
    return host.startsWith(u'/') ? host : QString();
}

} // namespace

class TstStoreUrl : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void refusesMalformed_data();
    void refusesMalformed();
    void describesWithoutSecrets_data();
    void describesWithoutSecrets();
    void descriptionReadsBack_data() { parses_data(); }
    void descriptionReadsBack();
    void leavesUnsetPartsToLibpq();
    void urlPartsReachTheServer_data();
    void urlPartsReachTheServer();
    void passwordsReachLibpq_data();
    void passwordsReachLibpq();
    void optionsReachTheServer();
    void serviceFileFillsUnsetParts_data();
    void serviceFileFillsUnsetParts();
    void cleanupTestCase();

private:
    bool runAsAdmin(const QString& sql);

    PgTestServer m_server;
    QString m_passwordRole;
};

void TstStoreUrl::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("everything from libpq") << "postgresql://"
                                           << "" << -1 << ""
                                           << ""
                                           << "" << QStringList();
    QTest::newRow("short scheme") << "postgres://velmora@db.clinic/velmora"
                                  << "db.clinic" << -1 << "velmora"
                                  << ""
                                  << "velmora" << QStringList();
    QTest::newRow("every part") << "postgresql://clinic:s3cret@db.clinic.example:5433/velmora"
                                << "db.clinic.example" << 5433 << "clinic"
                                << "s3cret"
                                << "velmora" << QStringList();
    QTest::newRow("letter case of the scheme, blanks around") << "  PostgreSQL://h/db\n"
                                                              << "h" << -1 << ""
                                                              << ""
                                                              << "db" << QStringList();
    QTest::newRow("no path") << "postgresql://h"
                             << "h" << -1 << ""
                             << ""
                             << "" << QStringList();
    QTest::newRow("empty path") << "postgresql://h/"
                                << "h" << -1 << ""
                                << ""
                                << "" << QStringList();
    QTest::newRow("database only") << "postgresql:///velmora"
                                   << "" << -1 << ""
                                   << ""
                                   << "velmora" << QStringList();
    QTest::newRow("port without host") << "postgresql://:5433/velmora"
                                       << "" << 5433 << ""
                                       << ""
                                       << "velmora" << QStringList();
    QTest::newRow("highest port") << "postgresql://h:65535/d"
                                  << "h" << 65535 << ""
                                  << ""
                                  << "d" << QStringList();
    QTest::newRow("IPv6 with port") << "postgresql://[::1]:5433/velmora"
                                    << "::1" << 5433 << ""
                                    << ""
                                    << "velmora" << QStringList();
    QTest::newRow("IPv6 without port") << "postgresql://u@[2001:db8::7]/db"
                                       << "2001:db8::7" << -1 << "u"
                                       << ""
                                       << "db" << QStringList();
    QTest::newRow("socket folder, encoded") << "postgresql://%2Fvar%2Frun%2Fpostgresql/velmora"
                                            << "/var/run/postgresql" << -1 << ""
                                            << ""
                                            << "velmora" << QStringList();
    QTest::newRow("socket folder as a query keyword")
        << "postgresql:///velmora?host=/var/run/postgresql"
        << "/var/run/postgresql" << -1 << ""
        << ""
        << "velmora" << QStringList();
    QTest::newRow("encoded user, password and database")
        << "postgresql://us%40er:p%3Aa%2Fss%25@h/d%20b"
        << "h" << -1 << "us@er"
        << "p:a/ss%"
        << "d b" << QStringList();
    QTest::newRow("encoded Persian database") << "postgresql://h/%D9%85%D8%B1%DA%A9%D8%B2"
                                              << "h" << -1 << ""
                                              << "" << QString::fromUtf8("مرکز") << QStringList();
    QTest::newRow("Persian database as typed")
        << QString::fromUtf8("postgresql://h/مرکز") << "h" << -1 << ""
        << "" << QString::fromUtf8("مرکز") << QStringList();
    QTest::newRow("empty password") << "postgresql://u:@h/db"
                                    << "h" << -1 << "u"
                                    << ""
                                    << "db" << QStringList();
    QTest::newRow("password without user") << "postgresql://:pw@h/db"
                                           << "h" << -1 << ""
                                           << "pw"
                                           << "db" << QStringList();
    QTest::newRow("options") << "postgresql://h/db?sslmode=require&connect_timeout=10"
                             << "h" << -1 << ""
                             << ""
                             << "db" << QStringList{"sslmode=require", "connect_timeout=10"};
    QTest::newRow("a repeated option keeps its last value")
        << "postgresql://h/db?sslmode=disable&connect_timeout=3&sslmode=require"
        << "h" << -1 << ""
        << ""
        << "db" << QStringList{"sslmode=require", "connect_timeout=3"};
    QTest::newRow("empty query pieces") << "postgresql://h/db?&sslmode=require&"
                                        << "h" << -1 << ""
                                        << ""
                                        << "db" << QStringList{"sslmode=require"};
    QTest::newRow("query keywords for the parts")
        << "postgresql://?host=db&port=6000&user=u&password=Zq8pw&dbname=d&service=clinic"
        << "db" << 6000 << "u"
        << "Zq8pw"
        << "d" << QStringList{"service=clinic"};
    QTest::newRow("query keywords over the parts") << "postgresql://a:1/x?port=2&dbname=y"
                                                   << "a" << 2 << ""
                                                   << ""
                                                   << "y" << QStringList();
    QTest::newRow("encoded option value")
        << "postgresql://h/db?application_name=Velmora%20%27clinic%27%26%3D"
        << "h" << -1 << ""
        << ""
        << "db" << QStringList{"application_name=Velmora 'clinic'&="};
    QTest::newRow("option without host or database") << "postgresql://?sslmode=require"
                                                     << "" << -1 << ""
                                                     << ""
                                                     << "" << QStringList{"sslmode=require"};
}

void TstStoreUrl::parses() {
    QFETCH(QString, text);
    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(text, &url, &error), qPrintable(error));
    QCOMPARE(url.driver, QStringLiteral("QPSQL"));
    QTEST(url.host, "host");
    QTEST(url.port, "port");
    QTEST(url.user, "user");
    QTEST(url.password, "password");
    QTEST(url.database, "database");
    QTEST(optionList(url), "options");
}

void TstStoreUrl::refusesMalformed_data() {
    QTest::addColumn<QString>("text");
    // Text that must not appear in the message: a password in the wrong place.
    QTest::addColumn<QString>("secret");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "  \t"
                           << "";
    QTest::newRow("another scheme") << "mysql://h/db"
                                    << "";
    QTest::newRow("no scheme") << "db.clinic/velmora"
                               << "";
    QTest::newRow("a file path") << "/var/lib/velmora/DB2.mdb"
                                 << "";
    QTest::newRow("one slash") << "postgresql:/h/db"
                               << "";
    QTest::newRow("letters as port") << "postgresql://h:abc/db"
                                     << "";
    QTest::newRow("password taken for a port") << "postgresql://clinic:Zq8secret/db"
                                               << "Zq8secret";
    QTest::newRow("port 0") << "postgresql://h:0/db"
                            << "";
    QTest::newRow("port past 65535") << "postgresql://h:65536/db"
                                     << "";
    QTest::newRow("port of six digits") << "postgresql://h:005432/db"
                                        << "";
    QTest::newRow("colon without port") << "postgresql://h:/db"
                                        << "";
    QTest::newRow("unclosed IPv6") << "postgresql://[::1/db"
                                   << "";
    QTest::newRow("text after IPv6") << "postgresql://[::1]x/db"
                                     << "";
    QTest::newRow("two servers") << "postgresql://h1,h2/db"
                                 << "";
    QTest::newRow("two servers as a query keyword") << "postgresql:///db?host=h1,h2"
                                                    << "";
    QTest::newRow("@ in the password not encoded") << "postgresql://u:Zq8s@cret@h/db"
                                                   << "Zq8s";
    QTest::newRow("fragment") << "postgresql://h/db#part"
                              << "";
    QTest::newRow("blank inside") << "postgresql://h/my db"
                                  << "";
    QTest::newRow("line end inside") << "postgresql://u:Zq8secret@h/d\nb"
                                     << "Zq8secret";
    QTest::newRow("percent without hex digits") << "postgresql://h/d%zzb"
                                                << "";
    QTest::newRow("percent cut short") << "postgresql://h/db%4"
                                       << "";
    QTest::newRow("encoded NUL") << "postgresql://h/d%00b"
                                 << "";
    QTest::newRow("invalid UTF-8") << "postgresql://h/d%C3"
                                   << "";
    QTest::newRow("invalid UTF-8 in the password") << "postgresql://u:%FFZq8secret@h/db"
                                                   << "Zq8secret";
    QTest::newRow("parameter without value") << "postgresql://h/db?sslmode"
                                             << "";
    QTest::newRow("parameter without name") << "postgresql://h/db?=require"
                                            << "";
    QTest::newRow("parameter name in capitals") << "postgresql://h/db?SSLMODE=require"
                                                << "";
    QTest::newRow("semicolon in an option") << "postgresql://h/db?application_name=a;b"
                                            << "";
    QTest::newRow("letters as port keyword") << "postgresql://h/db?port=x"
                                             << "";
}

void TstStoreUrl::refusesMalformed() {
    QFETCH(QString, text);
    QFETCH(QString, secret);
    StoreUrl url;
    url.host = QStringLiteral("kept");
    QString error;
    QVERIFY(!velmora::parseStoreUrl(text, &url, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(QStringLiteral("نشاني سرور پايگاه داده")), qPrintable(error));
    if (!secret.isEmpty())
        QVERIFY2(!error.contains(secret), qPrintable(error));
    QCOMPARE(url.host, QStringLiteral("kept"));
}

void TstStoreUrl::describesWithoutSecrets_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");

    QTest::newRow("every part")
        << "postgresql://clinic:s3cret@db.clinic.example:5433/velmora?sslmode=require"
        << "postgresql://clinic@db.clinic.example:5433/velmora?sslmode=require";
    QTest::newRow("everything from libpq") << "postgres://"
                                           << "postgresql://";
    QTest::newRow("IPv6") << "postgresql://[::1]:5433/velmora"
                          << "postgresql://[::1]:5433/velmora";
    QTest::newRow("socket folder") << "postgresql:///velmora?host=/var/run/postgresql"
                                   << "postgresql://%2Fvar%2Frun%2Fpostgresql/velmora";
    QTest::newRow("secret option")
        << "postgresql://u:pw@h/db?sslpassword=k3y&sslmode=verify-full&password=pw2"
        << "postgresql://u@h/db?sslmode=verify-full";
    QTest::newRow("Persian stays readable")
        << "postgresql://h/%D9%85%D8%B1%DA%A9%D8%B2" << QString::fromUtf8("postgresql://h/مرکز");
    QTest::newRow("characters of the URL itself")
        << "postgresql://us%40er@h/d%2Fb%3Fc?application_name=a%26b%3Dc"
        << "postgresql://us%40er@h/d%2Fb%3Fc?application_name=a%26b%3Dc";
}

void TstStoreUrl::describesWithoutSecrets() {
    QFETCH(QString, text);
    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(text, &url, &error), qPrintable(error));
    QTEST(velmora::describeStoreUrl(url), "description");
}

void TstStoreUrl::descriptionReadsBack() {
    QFETCH(QString, text);
    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(text, &url, &error), qPrintable(error));
    const QString description = velmora::describeStoreUrl(url);
    StoreUrl back;
    QVERIFY2(velmora::parseStoreUrl(description, &back, &error),
             qPrintable(description + u' ' + error));
    StoreUrl expected = url;
    expected.password.clear();
    if (!url.password.isEmpty())
        QVERIFY2(!description.contains(url.password), qPrintable(description));
    QCOMPARE(optionList(back), optionList(expected));
    QVERIFY(back == expected);
}

// Nothing in the URL: Qt must hand every part to libpq's own defaults, which
// the test environment sets (PGHOST, PGPORT, PGUSER, PGDATABASE).
void TstStoreUrl::leavesUnsetPartsToLibpq() {
    VELMORA_REQUIRE_PG(m_server);
    StoreUrl url;
    QString error;
    QVERIFY(velmora::parseStoreUrl(QStringLiteral("postgresql://"), &url, &error));
    const Reached reached = reach(url, QStringLiteral("SELECT current_user, current_database(), "
                                                      "current_setting('port')"));
    QVERIFY2(reached.opened && reached.row.size() == 3, qPrintable(reached.error.text()));
    QCOMPARE(reached.row.at(0), qEnvironmentVariable("PGUSER"));
    QCOMPARE(reached.row.at(1), qEnvironmentVariable("PGDATABASE"));
    QCOMPARE(reached.row.at(2), qEnvironmentVariable("PGPORT"));
}

void TstStoreUrl::urlPartsReachTheServer_data() {
    QTest::addColumn<QString>("text"); // {port}, {socket}, {socketEncoded}, {admin} filled in
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("user"); // empty: PGUSER
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("through"); // "127.0.0.1" or "socket"

    QTest::newRow("host and port over TCP")
        << "postgresql://127.0.0.1:{port}/postgres" << true << ""
        << "postgres"
        << "127.0.0.1";
    QTest::newRow("socket folder as host")
        << "postgresql://{socketEncoded}:{port}/postgres" << true << ""
        << "postgres"
        << "socket";
    QTest::newRow("socket folder as a query keyword")
        << "postgresql:///postgres?host={socket}&port={port}" << true << ""
        << "postgres"
        << "socket";
    QTest::newRow("database only") << "postgresql:///postgres" << true << ""
                                   << "postgres"
                                   << "";
    QTest::newRow("user only") << "postgresql://{admin}@" << true << "{admin}"
                               << ""
                               << "";
    QTest::newRow("a port nothing listens on") << "postgresql://127.0.0.1:1/postgres" << false << ""
                                               << ""
                                               << "";
    QTest::newRow("a database that does not exist")
        << "postgresql:///velmora_no_such_database" << false << ""
        << ""
        << "";
}

void TstStoreUrl::urlPartsReachTheServer() {
    VELMORA_REQUIRE_PG(m_server);
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(QString, through);
    const QString socket = socketFolder();
    if (text.contains(QLatin1String("{socket")) && socket.isEmpty())
        QSKIP("PGHOST names no socket folder");
    const QString admin = PgTestServer::adminUser();
    auto fill = [&](QString t) {
        return t.replace(QLatin1String("{port}"), qEnvironmentVariable("PGPORT"))
            .replace(QLatin1String("{socketEncoded}"),
                     QString::fromUtf8(QUrl::toPercentEncoding(socket)))
            .replace(QLatin1String("{socket}"), socket)
            .replace(QLatin1String("{admin}"), admin);
    };
    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(fill(text), &url, &error), qPrintable(error));
    const Reached reached = reach(url, QString::fromLatin1(WhereConnected));
    if (!opens) {
        QVERIFY(!reached.opened);
        QCOMPARE(reached.error.type(), QSqlError::ConnectionError);
        return;
    }
    QVERIFY2(reached.opened && reached.row.size() == 3, qPrintable(reached.error.text()));
    QCOMPARE(reached.row.at(0), user.isEmpty() ? qEnvironmentVariable("PGUSER") : fill(user));
    QCOMPARE(reached.row.at(1), database.isEmpty() ? qEnvironmentVariable("PGDATABASE") : database);
    if (!through.isEmpty())
        QCOMPARE(reached.row.at(2), through);
}

void TstStoreUrl::passwordsReachLibpq_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("opens");

    QTest::newRow("in the URL") << "url" << true;
    QTest::newRow("PGPASSWORD") << "env" << true;
    QTest::newRow("password file") << "pgpass" << true;
    QTest::newRow("password file others can read") << "pgpass-open" << false;
    QTest::newRow("none") << "none" << false;
    QTest::newRow("a wrong one in the URL over PGPASSWORD") << "wrong-url" << false;
}

bool TstStoreUrl::runAsAdmin(const QString& sql) {
    const QString name = QStringLiteral("tst_storeurl_admin");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setUserName(PgTestServer::adminUser());
        db.setDatabaseName(QStringLiteral("postgres"));
        QSqlQuery q(db);
        ok = db.open() && q.exec(sql);
        if (!ok)
            qWarning() << db.lastError().text() << q.lastError().text();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TstStoreUrl::passwordsReachLibpq() {
    VELMORA_REQUIRE_PG(m_server);
    QFETCH(QString, source);
    QFETCH(bool, opens);
    const QString password = QString::fromUtf8(TrickyPassword);
    if (m_passwordRole.isEmpty()) {
        const QString role = QStringLiteral("velmora_pw_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->bounded(1000000));
        QString literal = password;
        literal.replace(u'\'', QLatin1String("''"));
        QVERIFY(runAsAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE %3")
                               .arg(role, literal, PgTestServer::passwordGroup())));
        m_passwordRole = role;
    }
    const QString port = qEnvironmentVariable("PGPORT");
    QString text =
        QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres").arg(m_passwordRole, port);
    if (source == QLatin1String("url"))
        text = QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/postgres")
                   .arg(m_passwordRole, QString::fromUtf8(QUrl::toPercentEncoding(password)), port);
    if (source == QLatin1String("wrong-url"))
        text =
            QStringLiteral("postgresql://%1:wrong@127.0.0.1:%2/postgres").arg(m_passwordRole, port);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString passFile = home.filePath(QStringLiteral("pgpass"));
    if (source.startsWith(QLatin1String("pgpass"))) {
        // The password file escapes its own separator and the backslash.
        QString escaped = password;
        escaped.replace(u'\\', QLatin1String("\\\\")).replace(u':', QLatin1String("\\:"));
        QFile f(passFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(port, m_passwordRole, escaped).toUtf8());
        f.close();
        // libpq ignores a password file that others can read.
        QVERIFY(f.setPermissions(source == QLatin1String("pgpass")
                                     ? QFile::ReadOwner | QFile::WriteOwner
                                     : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    const bool viaEnv = source == QLatin1String("env") || source == QLatin1String("wrong-url");
    ScopedEnv pgpassword("PGPASSWORD",
                         viaEnv ? std::optional<QByteArray>(password.toUtf8()) : std::nullopt);
    ScopedEnv pgpassfile("PGPASSFILE", passFile.toLocal8Bit());

    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(text, &url, &error), qPrintable(error));
    QVERIFY(!velmora::describeStoreUrl(url).contains(password));
    const Reached reached = reach(url, QStringLiteral("SELECT current_user"));
    if (!opens) {
        QVERIFY(!reached.opened);
        QCOMPARE(reached.error.type(), QSqlError::ConnectionError);
        return;
    }
    QVERIFY2(reached.opened, qPrintable(reached.error.text()));
    QCOMPARE(reached.row, QStringList{m_passwordRole});
}

// Query keywords become libpq options; quotes, backslashes, blanks and "="
// in their values arrive unchanged.
void TstStoreUrl::optionsReachTheServer() {
    VELMORA_REQUIRE_PG(m_server);
    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(
                 QStringLiteral("postgresql:///?application_name=Velmora%20%27clinic%27%5Cx"
                                "&connect_timeout=5&options=-c%20statement_timeout%3D1234"),
                 &url, &error),
             qPrintable(error));
    const Reached reached = reach(url, QStringLiteral("SELECT current_setting('application_name'), "
                                                      "current_setting('statement_timeout')"));
    QVERIFY2(reached.opened, qPrintable(reached.error.text()));
    QCOMPARE(reached.row,
             (QStringList{QStringLiteral("Velmora 'clinic'\\x"), QStringLiteral("1234ms")}));
}

void TstStoreUrl::serviceFileFillsUnsetParts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("database");

    // libpq takes a service's settings over PGHOST and the other variables.
    QTest::newRow("service names the server") << "postgresql://?service=velmora_clinic"
                                              << "postgres";
    QTest::newRow("the URL's part over the service")
        << "postgresql:///velmora_test?service=velmora_clinic"
        << "velmora_test";
}

void TstStoreUrl::serviceFileFillsUnsetParts() {
    VELMORA_REQUIRE_PG(m_server);
    QFETCH(QString, text);
    QFETCH(QString, database);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString serviceFile = dir.filePath(QStringLiteral("pg_service.conf"));
    QFile f(serviceFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[velmora_clinic]\nhost=127.0.0.1\nport=%1\ndbname=postgres\n")
                .arg(qEnvironmentVariable("PGPORT"))
                .toUtf8());
    f.close();
    ScopedEnv services("PGSERVICEFILE", serviceFile.toLocal8Bit());
    ScopedEnv noDatabase("PGDATABASE", std::nullopt);

    StoreUrl url;
    QString error;
    QVERIFY2(velmora::parseStoreUrl(text, &url, &error), qPrintable(error));
    const Reached reached = reach(url, QString::fromLatin1(WhereConnected));
    QVERIFY2(reached.opened && reached.row.size() == 3, qPrintable(reached.error.text()));
    QCOMPARE(reached.row.at(1), database);
    QCOMPARE(reached.row.at(2), QStringLiteral("127.0.0.1"));
}

void TstStoreUrl::cleanupTestCase() {
    if (!m_passwordRole.isEmpty())
        runAsAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_passwordRole));
}

QTEST_MAIN(TstStoreUrl)
#include "tst_storeurl.moc"
