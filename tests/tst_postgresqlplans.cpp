// The plans PostgreSQL makes for the run's statements (joins, never a subplan per row or a nested
// loop over the loans, whatever work_mem is), the settings the run turns off for one statement and
// back, and the loans counted in their index's order.

#include "support/RunFixture.h"

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

class TestPostgresqlPlans : public QObject, protected RunFixture
{
    Q_OBJECT

    // 30,000 readers (a third with a trailing blank) and 60,000 loans on PostgreSQL, with
    // statistics: enough for the server to choose among its plans as on a real library.
    QSqlDatabase prepareLargeLibrary()
    {
        return prepare(m_backends[QStringLiteral("pg")], library({}),
                       {QStringLiteral("insert into lib_people select i::text || case when i % 3 = 0 then ' ' else '' end, "
                                       "i::text, 'x' from generate_series(1, 30000) i"),
                        QStringLiteral("insert into lib_jieshu select i, (i % 40000)::text, 'b' from generate_series(1, 60000) i"),
                        QStringLiteral("analyze lib_people"), QStringLiteral("analyze lib_jieshu")});
    }

private slots:
    void initTestCase() { setUpBackends(); }
    void cleanupTestCase() { tearDownBackends(); }

    // PostgreSQL runs every test against the reader table as a join, never as a subplan run once
    // per row, whatever work_mem is: the trimmed numbers on both sides still hash, and so do the
    // numbers as they stand where no reader's number has a trailing blank.
    void postgresqlPlansJoins()
    {
        {
            QSqlDatabase db = prepareLargeLibrary();
            QStringList statements;
            for (const bool trimmed : {true, false}) {
                PaddingStatements sql(Dialect::PostgreSQL);
                CardSql::Columns columns;
                columns.untrimmedCards = trimmed;
                columns.untrimmedPasswords = trimmed;
                sql.setColumns(columns);
                for (const int n : {1, 4}) {
                    const QString zeros = PaddingRun::padZeros(9, n);
                    statements << PaddingStatements::text(sql.collisionScan(n, zeros))
                               << PaddingStatements::text(sql.padLoans(n, zeros))
                               << PaddingStatements::text(sql.padReaders(n, zeros));
                }
            }
            QSqlQuery query(db);
            for (const char *workMem : {"64kB", "4MB", "64MB"}) {
                QVERIFY(query.exec(QStringLiteral("set work_mem = '%1'").arg(QLatin1String(workMem))));
                for (const QString &statement : std::as_const(statements)) {
                    QVERIFY2(query.exec(QStringLiteral("explain ") + statement), qPrintable(query.lastError().text()));
                    QString plan;
                    while (query.next())
                        plan += query.value(0).toString() + u'\n';
                    const QString where = QStringLiteral("work_mem %1:\n%2\n%3").arg(QLatin1String(workMem), statement, plan);
                    QVERIFY2(plan.contains(QStringLiteral(" Join")), qPrintable(where));
                    QVERIFY2(!plan.contains(QStringLiteral("SubPlan")), qPrintable(where));
                    QVERIFY2(!plan.contains(QStringLiteral("Nested Loop")), qPrintable(where));
                }
            }
        }
        closeLibDB();
    }

    // The cards are grouped with sorting off, the loans counted in their index's order with hashing
    // off, and the outcome that groups the cards itself made without compiling; afterwards each
    // setting is as the session had it, not as the server's configuration has it.
    void postgresqlTurnsSettingsBackAfterTheirStatement_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("session");
        for (const char *setting : {"enable_sort", "enable_hashagg", "jit"}) {
            for (const char *session : {"on", "off"})
                QTest::addRow("%s %s", setting, session) << QString::fromLatin1(setting) << QString::fromLatin1(session);
        }
    }

    void postgresqlTurnsSettingsBackAfterTheirStatement()
    {
        QFETCH(QString, setting);
        QFETCH(QString, session);
        {
            QSqlDatabase db = prepare(m_backends[QStringLiteral("pg")], library({}), {});
            QSqlQuery query(db);
            CardSql sql(Dialect::PostgreSQL);
            CardSql::Columns columns;
            columns.exactLoans = true;
            columns.loansIndexed = true;
            columns.caseSensitiveCards = true;
            sql.setColumns(columns);
            const SetStatements set(sql, 9);
            // Each setting with the statements it is turned off for.
            QStringList off, back;
            QList<QStringList> statements;
            if (setting == QStringLiteral("enable_sort")) {
                off = set.sortsOff(), back = set.sortsBack(), statements = {set.loanCounts(), set.cards()};
            } else if (setting == QStringLiteral("enable_hashagg")) {
                off = set.hashesOff(), back = set.hashesBack(), statements = {set.loanCounts()};
            } else {
                off = set.compilingOff(), back = set.compilingBack(), statements = {set.loanCounts(), set.outcome()};
            }
            const auto current = [&] {
                return query.exec(QStringLiteral("show ") + setting) && query.next() ? query.value(0).toString() : QString();
            };
            QVERIFY(query.exec(QStringLiteral("set %1 = %2").arg(setting, session)));
            QVERIFY(db.transaction());
            QVERIFY2(query.exec(PaddingStatements::text(off)), qPrintable(query.lastError().text()));
            QCOMPARE(current(), QStringLiteral("off"));
            for (const QStringList &statement : statements)
                QVERIFY2(query.exec(PaddingStatements::text(statement)), qPrintable(query.lastError().text()));
            QVERIFY2(query.exec(PaddingStatements::text(back)), qPrintable(query.lastError().text()));
            QCOMPARE(current(), session);
            QVERIFY(db.rollback());
            QVERIFY(query.exec(QStringLiteral("reset ") + setting));
        }
        closeLibDB();
    }

    // The loans are counted in the order of an index that gives their card numbers in the
    // comparison's order, and hashed where no index does; the run leaves the same tables and
    // reports the same either way.
    void postgresqlCountsLoansInTheirIndexsOrder_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("inOrder");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("on the number") << QStringLiteral("(js_libcard)") << true;
        QTest::newRow("number first of two") << QStringLiteral("(js_libcard, js_id)") << true;
        QTest::newRow("number second of two") << QStringLiteral("(js_id, js_libcard)") << false;
        QTest::newRow("partial") << QStringLiteral("(js_libcard) where js_id > 0") << false;
        QTest::newRow("another collation") << QStringLiteral("(js_libcard collate \"C\")") << false;
        QTest::newRow("hash") << QStringLiteral("using hash (js_libcard)") << false;
    }

    void postgresqlCountsLoansInTheirIndexsOrder()
    {
        QFETCH(QString, index);
        QFETCH(bool, inOrder);
        const auto [before, length] = randomLibrary(5);
        const QStringList extra{index.isEmpty() ? QStringLiteral("select 1") : QStringLiteral("create index on lib_jieshu ") + index};
        checkReport(QStringLiteral("pg"), before, length, extra);
        const RunResult result = runOn(QStringLiteral("pg"), before, QString::number(length), extra);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        const QRegularExpression counting(QStringLiteral("^create temp table norvel_loans "), QRegularExpression::MultilineOption);
        const auto counts = std::find_if(result.statements.cbegin(), result.statements.cend(),
                                         [&](const QString &statement) { return counting.match(statement).hasMatch(); });
        QVERIFY(counts != result.statements.cend() && counts != result.statements.cbegin());
        const qsizetype counted = counts - result.statements.cbegin();
        const bool hashesOff = result.statements[counted - 1].contains(QStringLiteral("set_config('enable_hashagg', 'off', true)"));
        QCOMPARE(hashesOff, inOrder);
        QCOMPARE(result.statements.value(counted + 1).contains(QStringLiteral("current_setting('norvel.enable_hashagg')")), inOrder);
    }

    // Computed as a whole, no statement runs a nested loop over the loans, nor a subplan per row,
    // whatever work_mem is: the working tables and the loans are joined by hashing (or sorting).
    void postgresqlPlansTheWholeRunWithoutLoopsOverTheLoans()
    {
        {
            QSqlDatabase db = prepareLargeLibrary();
            QSqlQuery query(db);
            for (const int length : {9, 20}) {
                for (const char *workMem : {"64kB", "4MB", "64MB"}) {
                    CardSql sql(Dialect::PostgreSQL);
                    // Where card numbers compare as texts (at 4MB), the loans are counted per number
                    // first (in an index's order, with hashing off: here no index has it, and the
                    // server sorts) and the readers' padded numbers found with the claims; otherwise
                    // the loans are counted one by one and the padded numbers looked up among the
                    // readers.
                    CardSql::Columns columns;
                    columns.exactLoans = QLatin1String(workMem) == QLatin1String("4MB");
                    columns.caseSensitiveCards = columns.exactLoans;
                    columns.loansIndexed = columns.exactLoans;
                    sql.setColumns(columns);
                    const SetStatements set(sql, length);
                    QList<QStringList> steps = set.workingTables();
                    steps << set.collisions() << set.joinedLoans()
                          << set.figures(true) << set.recordReaders() << set.recordLoanOnly() << set.recordEmptyPasswords(true)
                          << set.passwordsToSettle(false) << set.padLoans() << set.padReaders();
                    QVERIFY(db.transaction());
                    QVERIFY(query.exec(QStringLiteral("set local work_mem = '%1'").arg(QLatin1String(workMem))));
                    for (const QStringList &step : std::as_const(steps)) {
                        const QString statement = PaddingStatements::text(step);
                        if (step.value(0).startsWith(QStringLiteral("select set_config("))) {
                            QVERIFY(query.exec(statement));
                            continue;
                        }
                        QVERIFY2(query.exec(QStringLiteral("explain ") + statement), qPrintable(query.lastError().text()));
                        QStringList plan;
                        while (query.next())
                            plan << query.value(0).toString();
                        const QString where = QStringLiteral("length %1, work_mem %2:\n%3\n%4")
                                                  .arg(length)
                                                  .arg(QLatin1String(workMem), statement, plan.join(u'\n'));
                        QVERIFY2(!plan.join(u'\n').contains(QStringLiteral("SubPlan")), qPrintable(where));
                        // A nested loop may look readers up in their index, never go over the loans.
                        for (qsizetype i = 0; i < plan.size(); ++i) {
                            if (!plan[i].contains(QStringLiteral("Nested Loop")))
                                continue;
                            const qsizetype indent = plan[i].indexOf(QStringLiteral("Nested Loop"));
                            for (qsizetype k = i + 1; k < plan.size(); ++k) {
                                const qsizetype at = plan[k].indexOf(QStringLiteral("->"));
                                if (at >= 0 && at <= indent)
                                    break;
                                QVERIFY2(!plan[k].contains(QStringLiteral("lib_jieshu")), qPrintable(where));
                            }
                        }
                        // The working tables exist for the statements after.
                        if (statement.startsWith(QStringLiteral("create")))
                            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
                        if (const QStringList statistics = set.statisticsFor(step); !statistics.isEmpty())
                            QVERIFY(query.exec(PaddingStatements::text(statistics)));
                    }
                    QVERIFY(db.rollback());
                }
            }
        }
        closeLibDB();
    }
};

QTEST_GUILESS_MAIN(TestPostgresqlPlans)
#include "tst_postgresqlplans.moc"
