// The record of an apply on PostgreSQL, read on a second connection (SnapshotReader) while the run
// changes the tables on the first: what happens when that connection fails.

#include "support/RunFixture.h"

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

class TestSnapshotReader : public QObject, protected RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpBackends(); }
    void cleanupTestCase() { tearDownBackends(); }

    // An apply on PostgreSQL reads its record on a second connection while the first changes the
    // tables. Should that connection fail, or the run fail while it reads, nothing changes, the
    // record gets no row, and the second connection is gone.
    void recordConnectionFailures()
    {
        const model::Library before = library({{"7", "7"}, {"12", ""}, {"0012", "x"}, {"345", "y"}}, {"7", "7", "12", "9"});
        const QString connection = m_backends[QStringLiteral("pg")].connectionString;
        const QString database = selectRows(connection, QStringLiteral("select current_database()")).value(0).value(0);
        QVERIFY(!database.isEmpty());
        // A login of one connection at a time, whose tables these are (the server refuses it a
        // second connection).
        const QString role = QStringLiteral("norvel_one_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("one-connection");
        execSql(connection, {QStringLiteral("drop table if exists lib_fine, lib_card, lib_jieshu, lib_people cascade"),
                             QStringLiteral("drop function if exists boom() cascade"),
                             QStringLiteral("create role %1 login password '%2' connection limit 1").arg(role, password),
                             QStringLiteral("grant create on schema public to %1").arg(role)});
        Backend one = m_backends[QStringLiteral("pg")];
        one.connectionString = pgConnectionString(database, role, password);
        m_backends[QStringLiteral("pg-one-connection")] = one;
        const QStringList boom{
            QStringLiteral("drop function if exists boom() cascade"),
            QStringLiteral("create function boom() returns trigger language plpgsql as $$ begin "
                           "raise exception 'boom in the readers'' update'; end $$"),
            QStringLiteral("create trigger boom before update of pe_id on lib_people for each row execute function boom()")};
        struct Case
        {
            QString backend;
            QStringList sql;
            PaddingRun::Ending ending;
            QString error;   // empty: the run succeeds
        };
        const QList<Case> cases{
            {QStringLiteral("pg-one-connection"), {}, PaddingRun::Ending::Commit, QStringLiteral("为变更记录再打开一个数据库连接时出错")},
            // A preview has nothing to overlap its record with: it reads it on the run's connection.
            {QStringLiteral("pg-one-connection"), {}, PaddingRun::Ending::RollBack, QString()},
            // The second connection is set up before the first change: refused, it stops the run
            // before the update that would fail.
            {QStringLiteral("pg-one-connection"), boom, PaddingRun::Ending::Commit, QStringLiteral("为变更记录再打开一个数据库连接时出错")},
            {QStringLiteral("pg"), boom, PaddingRun::Ending::Commit, QStringLiteral("boom in the readers' update")},
        };
        for (const Case &c : cases) {
            CollectingSink sink;
            PaddingReport report(&sink);
            m_report = &report;
            m_ending = c.ending;
            const RunResult result = runOn(c.backend, before, QStringLiteral("4"), c.sql);
            m_report = nullptr;
            m_ending = PaddingRun::Ending::Commit;
            QVERIFY(!QSqlDatabase::contains(QStringLiteral("LibDB-record")));
            if (c.error.isEmpty()) {
                QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
                QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(before.readers));
                QVERIFY(!sink.cards.isEmpty());
                continue;
            }
            QVERIFY2(result.error.contains(c.error), qPrintable(result.error));
            checkNothingChanged(result, before);
            if (c.backend == QStringLiteral("pg-one-connection")) {
                QVERIFY(sink.cards.isEmpty());
                // Refused the second connection, the run stops before its first change.
                QVERIFY(!result.statements.isEmpty());
                for (const QString &statement : result.statements)
                    QVERIFY2(!statement.trimmed().startsWith(QStringLiteral("update"), Qt::CaseInsensitive), qPrintable(statement));
            }
        }
        m_backends.remove(QStringLiteral("pg-one-connection"));
        execSql(connection, {QStringLiteral("drop owned by %1 cascade").arg(role), QStringLiteral("drop role %1").arg(role)});
    }
};

QTEST_GUILESS_MAIN(TestSnapshotReader)
#include "tst_snapshotreader.moc"
