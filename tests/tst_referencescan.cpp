// The scan before a run (ReferenceScan) for columns of other tables that hold the card numbers the
// run pads, on PostgreSQL and SQLite, and with a login that may not read all of them.

#include "support/RunFixture.h"

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

class TestReferenceScan : public QObject, protected RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpBackends(); }
    void cleanupTestCase() { tearDownBackends(); }

    // Before a run, the columns of other tables that hold card numbers the run pads are named, with
    // how many rows and numbers; the scan stops when its time is up and says what it left.
    void referenceScan_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("pg") << "pg";
        QTest::newRow("pg-ci") << "pg-ci";
        QTest::newRow("sqlite") << "sqlite";
    }
    void referenceScan()
    {
        QFETCH(QString, backend);
        const Backend &b = m_backends[backend];
        const bool pg = b.connectionString.contains(pgDriver());
        const QString text = pg ? b.boundedType.arg(20) : QStringLiteral("varchar(20)");
        QSqlDatabase db = prepare(b, library({{"7", "7"}, {"AB1", "x"}, {"123456789", "y"}}, {"7"}),
                                  {QStringLiteral("drop table if exists lib_fine"), QStringLiteral("drop table if exists \"odd \"\"name\"\"\""),
                                   QStringLiteral("create table lib_fine (fi_id integer, fi_card %1, fi_note %1)").arg(text),
                                   QStringLiteral("insert into lib_fine values (1, '7', 'x'), (2, '7 ', 'y'), (3, 'ab1', 'z'), (4, '123456789', '7')"),
                                   QStringLiteral("create table \"odd \"\"name\"\"\" (\"the card\" %1, n integer)").arg(text),
                                   QStringLiteral("insert into \"odd \"\"name\"\"\" values ('AB1', 7)")});
        QStringList found;
        ReferenceScan::Result result;
        {
            LibQuery query(db);
            RecordingView view;
            StatementRunner sql(query, view);
            CardSql cards(pg ? Dialect::PostgreSQL : Dialect::SQLite);
            result = ReferenceScan(sql, cards).scan(9, 60);
            for (const ReferenceScan::Column &column : std::as_const(result.found))
                found << QStringLiteral("%1.%2 %3/%4").arg(column.table, column.column).arg(column.rows).arg(column.numbers);
            // No time at all: the three character columns of the other tables are left, and said to be.
            QCOMPARE(ReferenceScan(sql, cards).scan(9, 0).notScanned.size(), 3);
        }
        db = QSqlDatabase();
        closeLibDB();
        // 7 (twice, one with a blank) and, where the server ignores case, ab1 are short readers'
        // numbers; 123456789 is not short; the odd table's AB1 is one.
        const bool folds = b.fold != model::Fold::Binary;
        QStringList expected{QStringLiteral("lib_fine.fi_card %1/%2").arg(folds ? 3 : 2).arg(folds ? 2 : 1),
                             QStringLiteral("lib_fine.fi_note 1/1"), QStringLiteral("odd \"name\".the card 1/1")};
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        QVERIFY(result.notScanned.isEmpty());
        QVERIFY(result.unreadable.isEmpty());
        if (pg)
            m_pg->exec({QStringLiteral("drop table lib_fine"), QStringLiteral("drop table \"odd \"\"name\"\"\"")});
    }

    // PostgreSQL's information_schema shows a login only the columns it holds some right on. With
    // the login the README asks for (rights on the two tables only), the scan still names every
    // character column of the other tables that it may not read, whole tables and single columns
    // alike, and counts the ones it may.
    void referenceScanNamesWhatTheLoginMayNotRead()
    {
        const Backend &b = m_backends[QStringLiteral("pg")];
        const QString database = selectRows(b.connectionString, QStringLiteral("select current_database()")).value(0).value(0);
        QVERIFY(!database.isEmpty());
        const QString role = QStringLiteral("norvel_two_tables_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("two-tables");
        {
            QSqlDatabase db = prepare(b, library({{"7", "7"}, {"12", "x"}, {"123456789", "y"}}, {"7"}),
                                      {QStringLiteral("drop table if exists lib_hold, lib_open"),
                                       QStringLiteral("create table lib_fine (fi_id integer, fi_card varchar(20), fi_note text)"),
                                       QStringLiteral("insert into lib_fine values (1, '7', '12'), (2, '12', 'x')"),
                                       QStringLiteral("create table lib_hold (ho_card char(20))"),
                                       QStringLiteral("insert into lib_hold values ('12')"),
                                       QStringLiteral("create table lib_open (op_card varchar(20))"),
                                       QStringLiteral("insert into lib_open values ('7'), ('123456789')")});
            db = QSqlDatabase();
            closeLibDB();
        }
        m_pg->exec({QStringLiteral("create role %1 login password '%2'").arg(role, password),
                    QStringLiteral("grant usage on schema public to %1").arg(role),
                    QStringLiteral("grant select, update on lib_people, lib_jieshu to %1").arg(role),
                    // One column of the fines, and one table besides, the login may read.
                    QStringLiteral("grant select (fi_id, fi_note) on lib_fine to %1").arg(role),
                    QStringLiteral("grant select on lib_open to %1").arg(role)});
        QStringList found;
        ReferenceScan::Result result;
        {
            Backend restricted = b;
            restricted.connectionString = pgConnectionString(database, role, password);
            QSqlDatabase db = openLibDB(restricted);
            {
                LibQuery query(db);
                RecordingView view;
                StatementRunner sql(query, view);
                const CardSql cards(Dialect::PostgreSQL);
                result = ReferenceScan(sql, cards).scan(9, 60);
            }
            db = QSqlDatabase();
            closeLibDB();
        }
        m_pg->exec({QStringLiteral("drop table lib_fine, lib_hold, lib_open"), QStringLiteral("drop owned by %1").arg(role),
                    QStringLiteral("drop role %1").arg(role)});
        for (const ReferenceScan::Column &column : std::as_const(result.found))
            found << QStringLiteral("%1 %2/%3").arg(column.name()).arg(column.rows).arg(column.numbers);
        QCOMPARE(found, (QStringList{"public.lib_fine.fi_note 1/1", "public.lib_open.op_card 1/1"}));
        QCOMPARE(result.forbidden, (QStringList{"public.lib_fine.fi_card", "public.lib_hold.ho_card"}));
        QVERIFY(result.unreadable.isEmpty());
        QVERIFY(result.notScanned.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReferenceScan)
#include "tst_referencescan.moc"
