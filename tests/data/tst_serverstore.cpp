#include "data/DataControl.h"
#include "data/Database.h"
#include "data/ServerStore.h"
#include "data/StoreUrl.h"
#include "data/SubjectStore.h"
#include "support/CaseFolder.h"
#include "support/PgSession.h"
#include "support/PgTestServer.h"
#include "support/StoppableServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace velmora;

// The subject tables on a PostgreSQL server: the schema made and checked,
// foreign tables refused, two workstations at once, and a server that goes
// away and comes back. The server is this program's own, so that stopping it
// harms no other test program.
class TestServerStore : public QObject {
    Q_OBJECT
    StoppableServer m_case;
    std::unique_ptr<CaseFolder> m_folder;
    std::unique_ptr<QObject> m_window;

private slots:
    void initTestCase() { VELMORA_REQUIRE_PG(m_case.server); }

    void init() {
        m_folder = std::make_unique<CaseFolder>(false);
        m_window = std::make_unique<QObject>();
        m_case.begin();
    }
    void cleanup() {
        m_window.reset();
        m_case.end();
        m_folder.reset();
    }

    // A server that hangs (its processes stopped, its machine still
    // answering TCP) holds no step for long: the step fails within the bound
    // with a message naming the server, and once the server answers again the
    // same step succeeds on a new connection.
    void aServerThatStopsAnsweringHoldsNoStepForLong_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("an answer step") << "answer";
        QTest::newRow("a registration") << "registration";
        QTest::newRow("a backup") << "backup";
    }
    void aServerThatStopsAnsweringHoldsNoStepForLong() {
        QFETCH(QString, step);
        QString error;
        QVERIFY2(m_case.openStore(&error), qPrintable(error));
        PgSession other(m_case.database());
        other.run("INSERT INTO \"IDE\" (\"Code\") VALUES ('a')");
        other.run("INSERT INTO \"Answer\" (\"Code\") VALUES ('a')");
        DataControl answers("Answer", m_window.get(), "Adodc2");
        DataControl ide("IDE", m_window.get(), "Adodc3");
        QVERIFY(answers.setFilter("Code", "a"));
        answers.setReportFailures(false);
        ide.setReportFailures(false);
        const auto run = [&]() -> QString {
            if (step == QLatin1String("answer")) {
                answers.setField("1", "4");
                return answers.save() ? QString() : answers.lastError();
            }
            if (step == QLatin1String("registration")) {
                DataTransaction tx({&ide, &answers});
                if (!tx.begun())
                    return tx.lastError();
                ide.addNew();
                ide.setField("Code", "b");
                if (!ide.save())
                    return ide.lastError();
                return tx.commit() ? QString() : tx.lastError();
            }
            std::unique_ptr<StoreSnapshot> snapshot =
                SubjectStore::current().snapshot(m_folder->file("Back"), {}, &error);
            return snapshot ? QString() : error;
        };
        QVERIFY(m_case.server.freeze());
        QElapsedTimer clock;
        clock.start();
        const QString failure = run();
        const qint64 waited = clock.elapsed();
        QVERIFY(m_case.server.thaw());
        qInfo("%s ended after %lld ms", qPrintable(step), waited);
        QVERIFY2(!failure.isEmpty(), "the step claimed success on a server that did not answer");
        QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
        QVERIFY2(failure.contains(QString::number(ServerStore::CallSeconds)), qPrintable(failure));
        const QString shown = SubjectStore::current().failureMessage(failure);
        QVERIFY2(shown.contains(SubjectStore::current().displayName()), qPrintable(shown));
        // Nothing typed is lost, and the next try goes through.
        if (step == QLatin1String("answer"))
            QCOMPARE(answers.field("1"), QStringLiteral("4"));
        QVERIFY2(run().isEmpty(), qPrintable(error));
        if (step == QLatin1String("answer"))
            QCOMPARE(other.value("SELECT \"1\" FROM \"Answer\""), QStringLiteral("4"));
        if (step == QLatin1String("registration"))
            QCOMPARE(other.value("SELECT COUNT(*) FROM \"IDE\""), QStringLiteral("2"));
    }

    void anEmptyDatabaseGetsTheTablesAndTheirIndexes() {
        QString error;
        QVERIFY2(m_case.openStore(&error), qPrintable(error));
        PgSession other(m_case.database());
        for (const QString& table : Database::tables(DbFile::Subjects))
            QCOMPARE(other.value("SELECT COUNT(*) FROM information_schema.columns WHERE "
                                 "table_name = ?",
                                 {table}),
                     QString::number(Database::fields(table).size()));
        QCOMPARE(
            other.value("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM "
                        "pg_indexes WHERE schemaname = 'public' AND indexname NOT LIKE '%pkey'"),
            QString("Answer_Code,Audit_Code,Audit_Operator,Audit_Time,CodeKey_Key,History_Code,"
                    "IDE_Code,IDE_FName,IDE_FNameKey,IDE_Group,IDE_LName,IDE_LNameKey"));
        // The settings stay in the workstation's own file; no subject file is made.
        QVERIFY(QFileInfo::exists(Database::absoluteFileName(DbFile::Settings)));
        QVERIFY(!QFileInfo::exists(Database::absoluteFileName(DbFile::Subjects)));
        // A second start checks what is there and keeps the rows.
        CaseFolder::exec("DBM/DB.mdb", "SELECT 1"); // the settings file still opens
        other.run("INSERT INTO \"IDE\" (\"Code\") VALUES ('kept')");
        Database::closeAll();
        QVERIFY2(m_case.openStore(&error), qPrintable(error));
        QCOMPARE(other.value("SELECT \"Code\" FROM \"IDE\""), QString("kept"));
    }

    void aDatabaseThatIsNotOursIsRefusedAndLeftAlone_data() {
        QTest::addColumn<QString>("foreign");
        QTest::addColumn<QString>("table");
        QTest::newRow("IDE without Group") << "CREATE TABLE \"IDE\" (\"ID\" INT, \"Code\" TEXT)"
                                           << "IDE";
        QTest::newRow("names in lower case")
            << "CREATE TABLE IDE (ID INT, Code TEXT, FName TEXT, LName TEXT, Jens TEXT, Sen TEXT, "
               "Taahol TEXT, Tahsil TEXT, \"group\" TEXT, Date TEXT, Time TEXT)"
            << "ide";
        QTest::newRow("Answer with nine items")
            << "CREATE TABLE \"Answer\" (\"ID\" INT, \"Code\" TEXT, \"Group\" TEXT, \"1\" TEXT, "
               "\"2\" TEXT, \"3\" TEXT, \"4\" TEXT, \"5\" TEXT, \"6\" TEXT, \"7\" TEXT, \"8\" "
               "TEXT, "
               "\"9\" TEXT)"
            << "Answer";
    }
    void aDatabaseThatIsNotOursIsRefusedAndLeftAlone() {
        QFETCH(QString, foreign);
        QFETCH(QString, table);
        {
            PgSession other(m_case.database());
            other.run(foreign);
        }
        QString error;
        QVERIFY(!m_case.openStore(&error));
        QVERIFY2(error.contains("ولمورا نيست"), qPrintable(error));
        QVERIFY2(error.contains(SubjectStore::current().displayName()), qPrintable(error));
        PgSession other(m_case.database());
        QCOMPARE(other.value("SELECT string_agg(table_name, ',') FROM information_schema.tables "
                             "WHERE table_schema = 'public'"),
                 table);
        QCOMPARE(other.value("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = 'public'"),
                 QString("0"));
    }

    void anUnreachableServerIsNamedWithoutItsPasswordAndNothingLocalIsMade() {
        StoreUrl url;
        QString why;
        // A port nothing listens on (the server's own, while it is paused).
        QVERIFY(parseStoreUrl(QStringLiteral("postgresql://velmora_test:secret-word@127.0.0.1:%1/"
                                             "%2")
                                  .arg(qEnvironmentVariable("PGPORT"), m_case.database()),
                              &url, &why));
        QVERIFY(m_case.server.pause());
        SubjectStore::install(SubjectStore::server(url));
        QString error;
        const bool opened = Database::openAll(&error);
        QVERIFY(m_case.server.resume());
        QVERIFY(!opened);
        QVERIFY2(error.contains(describeStoreUrl(url)), qPrintable(error));
        QVERIFY2(!error.contains("secret-word"), qPrintable(error));
        QVERIFY(!QDir(m_folder->path()).exists("DBM"));
    }

    void keysComeFromTheInsertEvenAfterRowsWithTheirOwnKeys() {
        QVERIFY(m_case.openStore());
        PgSession other(m_case.database());
        // A restore inserts rows with their own keys; the sequence is moved past them.
        other.run("INSERT INTO \"IDE\" (\"ID\", \"Code\") VALUES (200, 'restored')");
        other.run("SELECT setval(pg_get_serial_sequence('\"IDE\"', 'ID'), 200)");
        DataControl answers("Answer", m_window.get(), "Adodc3");
        QVERIFY(answers.update()); // nothing pending
        answers.addNew();
        answers.setField("Code", "sheet");
        QVERIFY(answers.update());
        DataControl ide("IDE", m_window.get(), "Adodc2");
        ide.addNew();
        ide.setField("Code", "new");
        QVERIFY(ide.update());
        QCOMPARE(ide.currentId(), 201);
        QCOMPARE(other.value("SELECT \"Code\" FROM \"IDE\" WHERE \"ID\" = ?", {ide.currentId()}),
                 QString("new"));
        QCOMPARE(
            other.value("SELECT \"Code\" FROM \"Answer\" WHERE \"ID\" = ?", {answers.currentId()}),
            QString("sheet"));
    }

    void twoPgSessionsStoringOneCodeAtOnceKeepOne() {
        QVERIFY(m_case.openStore());
        DataControl ide("IDE", m_window.get(), "Adodc2");
        ide.setReportFailures(false);
        // The other workstation stores the same code in a transaction that is
        // still open when this one inserts: this insert waits for it and is
        // refused once it commits.
        std::promise<void> inserted;
        std::thread other([this, &inserted] {
            const QString name = QStringLiteral("racing-workstation");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
                db.setDatabaseName(m_case.database());
                db.open();
                QSqlQuery q(db);
                q.exec("BEGIN");
                q.exec("INSERT INTO \"IDE\" (\"Code\") VALUES ('same')");
                inserted.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                q.exec("COMMIT");
                q.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        inserted.get_future().wait();
        ide.addNew();
        ide.setField("Code", "same");
        const bool stored = ide.update();
        other.join();
        QVERIFY(!stored);
        QCOMPARE(ide.lastFailure(), StoreFailure::DuplicateKey);
        PgSession check(m_case.database());
        QCOMPARE(check.value("SELECT COUNT(*) FROM \"IDE\""), QString("1"));
        QVERIFY(ide.isAdding());
        QCOMPARE(ide.field("Code"), QString("same"));
    }

    void rowsAddedElsewhereAppearAtTheNextRefresh() {
        QVERIFY(m_case.openStore());
        PgSession other(m_case.database());
        DataControl ide("IDE", m_window.get(), "Adodc2");
        other.run("INSERT INTO \"IDE\" (\"Code\") VALUES ('elsewhere')");
        QVERIFY(ide.setFilter("Code", "elsewhere"));
        QVERIFY(ide.bof());
        QVERIFY(ide.refresh() && ide.setFilter("Code", "elsewhere"));
        QCOMPARE(ide.field("Code"), QString("elsewhere"));
    }

    void aLostServerIsReportedAndTheStepSucceedsWhenItIsBack() {
        QVERIFY(m_case.openStore());
        PgSession(m_case.database())
            .run("INSERT INTO \"Answer\" (\"Code\", \"1\") VALUES ('a', '3')");
        DataControl answers("Answer", m_window.get(), "Adodc3");
        QStringList messages;
        connect(&answers, &DataControl::failed, [&messages](const QString& m) { messages << m; });
        QVERIFY(answers.setFilter("Code", "a"));
        answers.setField("2", "5");
        QVERIFY(m_case.server.pause());
        QVERIFY(!answers.update());
        QCOMPARE(answers.lastFailure(), StoreFailure::ConnectionLost);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("ارتباط با سرور پايگاه داده قطع شد")),
                 qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(SubjectStore::current().displayName()),
                 qPrintable(messages.first()));
        // Still down: the same step fails the same way, and keeps what was typed.
        QVERIFY(!answers.update());
        QCOMPARE(answers.lastFailure(), StoreFailure::ConnectionLost);
        QVERIFY(answers.isDirty());
        QCOMPARE(answers.field("2"), QString("5"));
        QVERIFY(m_case.server.resume());
        QVERIFY2(answers.update(), qPrintable(answers.lastError()));
        PgSession other(m_case.database());
        QCOMPARE(other.value("SELECT \"1\" || ',' || \"2\" FROM \"Answer\" WHERE \"Code\" = 'a'"),
                 QString("3,5"));
    }

    void aLossInsideATransactionFailsItWhole() {
        QVERIFY(m_case.openStore());
        DataControl ide("IDE", m_window.get(), "Adodc2");
        DataControl answers("Answer", m_window.get(), "Adodc3");
        ide.setReportFailures(false);
        answers.setReportFailures(false);
        ide.addNew();
        ide.setField("Code", "half");
        answers.addNew();
        answers.setField("Code", "half");
        {
            DataTransaction tx({&ide, &answers});
            QVERIFY(tx.begun());
            QVERIFY(ide.update());
            QVERIFY(m_case.server.pause());
            QVERIFY(m_case.server.resume());
            // The server is back, but this transaction's session is gone: the
            // second row must not be stored in a new one.
            QVERIFY(!answers.update());
            QCOMPARE(answers.lastFailure(), StoreFailure::ConnectionLost);
            QVERIFY(!tx.commit());
        }
        QVERIFY(ide.isAdding() && answers.isAdding());
        PgSession other(m_case.database());
        QCOMPARE(other.value("SELECT COUNT(*) FROM \"IDE\""), QString("0"));
        QCOMPARE(other.value("SELECT COUNT(*) FROM \"Answer\""), QString("0"));
        // Repeated, the whole unit is stored.
        DataTransaction tx({&ide, &answers});
        QVERIFY2(tx.begun(), qPrintable(tx.lastError()));
        QVERIFY(ide.update() && answers.update());
        QVERIFY(tx.commit());
        QCOMPARE(other.value("SELECT COUNT(*) FROM \"IDE\" JOIN \"Answer\" USING (\"Code\")"),
                 QString("1"));
    }
};

VELMORA_DATA_TEST_MAIN(TestServerStore)
#include "tst_serverstore.moc"
