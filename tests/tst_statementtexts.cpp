// What each server receives, written down: the statement classes write their texts from fixed
// inputs, per server and per feature (the checks, the run pass by pass, its report, the run computed
// as a whole in one representative setting of the columns per way it is built, the undo), and the
// test compares them line for line with the files in tests/golden/. A change to what a server gets
// is then a diff of those files that a reviewer reads.
//
// After a deliberate change: NORVEL_UPDATE_GOLDEN=1 tst_statementtexts rewrites the files (and
// fails, so that the run that rewrote them is never taken for a pass); review and commit the diff.
//
// Each line of a statement goes to the server followed by CR LF (PaddingStatements::text()); the
// files hold the lines with plain line ends. A statement's parameters are its question marks.
#include "run/AlsoColumn.h"
#include "run/CardSql.h"
#include "run/CheckStatements.h"
#include "run/PaddingStatements.h"
#include "run/ReportDialect.h"
#include "run/ReportStatements.h"
#include "run/SetStatements.h"
#include "undo/UndoStatements.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

using Dialect = CardSql::Dialect;
using Columns = CardSql::Columns;

// The statements of one file, each under a comment naming where it comes from.
class Texts
{
public:
    void add(const QString &name, const QStringList &lines)
    {
        m_text += QStringLiteral("-- ") + name + u'\n';
        if (lines.isEmpty())
            m_text += QStringLiteral("-- (nothing on this server)\n");
        for (const QString &line : lines)
            m_text += line + u'\n';
        m_text += u'\n';
    }
    void add(const QString &name, const QList<QStringList> &statements)
    {
        if (statements.isEmpty())
            add(name, QStringList{});
        for (qsizetype i = 0; i < statements.size(); ++i)
            add(QStringLiteral("%1 [%2]").arg(name).arg(i + 1), statements[i]);
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

const AlsoColumn Fines{QString(), QStringLiteral("lib_fine"), QStringLiteral("fi_card")};

QString serverName(Dialect dialect)
{
    switch (dialect) {
    case Dialect::SqlServer:
        return QStringLiteral("sqlserver");
    case Dialect::PostgreSQL:
        return QStringLiteral("postgresql");
    case Dialect::SQLite:
        break;
    }
    return QStringLiteral("sqlite");
}

// The columns as the checks find them on a usual library of each server: card numbers and passwords
// without trailing blanks, compared as the column's collation compares them.
Columns usualColumns(Dialect dialect)
{
    Columns columns;
    switch (dialect) {
    case Dialect::SqlServer:
        break;   // the checks ask SQL Server nothing: the defaults
    case Dialect::PostgreSQL:
        columns.untrimmedCards = false;
        columns.untrimmedPasswords = false;
        columns.caseSensitiveCards = true;
        columns.exactLoans = true;
        columns.loansIndexed = true;
        break;
    case Dialect::SQLite:
        columns.untrimmedCards = false;
        columns.untrimmedPasswords = false;
        columns.caseSensitiveCards = true;
        break;
    }
    return columns;
}

CardSql cardSql(Dialect dialect, const Columns &columns)
{
    CardSql sql(dialect);
    sql.setColumns(columns);
    return sql;
}

QString checks(Dialect dialect)
{
    const CardSql sql = cardSql(dialect, usualColumns(dialect));
    const CheckStatements c(sql);
    Texts t;
    if (dialect != Dialect::SqlServer)
        t.add(QStringLiteral("untrimmedValues"), c.untrimmedValues());
    t.add(QStringLiteral("countReadersWithoutNumber"), c.countReadersWithoutNumber());
    t.add(QStringLiteral("anyCardToPad lib_people.pe_id 9"), c.anyCardToPad(QStringLiteral("lib_people"), QStringLiteral("pe_id"), 9));
    t.add(QStringLiteral("anyCardToPad lib_jieshu.js_libcard 9"),
          c.anyCardToPad(QStringLiteral("lib_jieshu"), QStringLiteral("js_libcard"), 9));
    t.add(QStringLiteral("anyValueToPad lib_fine.fi_card 9"),
          c.anyValueToPad(Fines.tableIdentifier(dialect), Fines.columnIdentifier(dialect), 9));
    t.add(QStringLiteral("longestPasswordSet 9"), c.longestPasswordSet(9));
    if (dialect != Dialect::SqlServer) {
        t.add(QStringLiteral("uniqueKeys"), c.uniqueKeys());
        t.add(QStringLiteral("sameCardStoredTwice lib_people.pe_id 9"),
              c.sameCardStoredTwice(QStringLiteral("lib_people"), QStringLiteral("pe_id"), CardSql::Role::Card, 9));
        t.add(QStringLiteral("sameCardStoredTwice lib_jieshu.js_libcard 9"),
              c.sameCardStoredTwice(QStringLiteral("lib_jieshu"), QStringLiteral("js_libcard"), CardSql::Role::Loan, 9));
    }
    t.add(QStringLiteral("foreignKeys"), c.foreignKeys());
    if (dialect == Dialect::PostgreSQL) {
        t.add(QStringLiteral("postgresqlColumns"), c.postgresqlColumns());
        t.add(QStringLiteral("postgresqlColumn"), c.postgresqlColumn());
    }
    if (dialect == Dialect::SQLite) {
        t.add(QStringLiteral("sqliteDeclaredTypes lib_people"), c.sqliteDeclaredTypes(QStringLiteral("lib_people")));
        t.add(QStringLiteral("sqliteSchema"), c.sqliteSchema());
        t.add(QStringLiteral("sqliteColumn"), c.sqliteColumn());
        t.add(QStringLiteral("sqliteReaderTable"), c.sqliteReaderTable());
        t.add(QStringLiteral("sqliteForeignKeysEnforced"), c.sqliteForeignKeysEnforced());
    }
    return t.text();
}

// The run pass by pass at length 9 over numbers of lengths 1 and 8, and at 20 over length 1 (a
// first pass of twelve zeros), with lib_fine.fi_card padded with the loans.
QString passes(Dialect dialect)
{
    PaddingStatements s(dialect);
    s.setColumns(usualColumns(dialect));
    s.setAlsoColumns({Fines});
    PaddingStatements::Constraints constraints;
    constraints.defer = true;
    s.setConstraints(constraints);
    Texts t;
    t.add(QStringLiteral("transactionSettings"), s.transactionSettings());
    t.add(QStringLiteral("lockTables"), PaddingStatements::lockTables(dialect));
    t.add(QStringLiteral("deferConstraints"), s.deferConstraints());
    t.add(QStringLiteral("consistentReading"), s.consistentReading());
    t.add(QStringLiteral("cardLengths 9"), s.cardLengths(9));
    t.add(QStringLiteral("markPasswords"), s.markPasswords());
    for (const auto &[length, n] : {std::pair{9, 1}, std::pair{9, 8}, std::pair{20, 1}}) {
        const QString zeros = PaddingStatements::padZeros(length, n);
        const QString pass = QStringLiteral(" L=%1 n=%2").arg(length).arg(n);
        t.add(QStringLiteral("collisionScan") + pass, s.collisionScan(n, zeros));
        t.add(QStringLiteral("padLoans") + pass, s.padLoans(n, zeros));
        t.add(QStringLiteral("padAlso lib_fine.fi_card") + pass, s.padAlso(Fines, n, zeros));
        t.add(QStringLiteral("padReaders") + pass, s.padReaders(n, zeros));
    }
    t.add(QStringLiteral("restorePasswords"), s.restorePasswords());
    t.add(QStringLiteral("checkDeferredConstraints"), s.checkDeferredConstraints());
    return t.text();
}

QString report(Dialect dialect)
{
    const CardSql sql = cardSql(dialect, usualColumns(dialect));
    const ReportStatements r(sql);
    const QString zeros = PaddingStatements::padZeros(9, 1);
    Texts t;
    t.add(QStringLiteral("passwordFigures"), r.passwordFigures());
    t.add(QStringLiteral("readersWithEmptyPassword"), r.readersWithEmptyPassword());
    t.add(QStringLiteral("readersToPad n=1"), r.readersToPad(1, zeros));
    t.add(QStringLiteral("loanOnlyCards n=1"), r.loanOnlyCards(1, zeros));
    t.add(QStringLiteral("alsoValues lib_fine.fi_card n=1"), r.alsoValues(Fines, 1, zeros));
    t.add(QStringLiteral("alsoJoined lib_fine.fi_card n=1"), r.alsoJoined(Fines, 1, zeros));
    if (ReportDialect::of(dialect).looksForCaseTwins())
        t.add(QStringLiteral("caseTwins 9"), r.caseTwins(9, !r.databaseEncoding().isEmpty()));
    if (!r.databaseEncoding().isEmpty())
        t.add(QStringLiteral("databaseEncoding"), r.databaseEncoding());
    return t.text();
}

QString undo(Dialect dialect)
{
    const CardSql sql = cardSql(dialect, usualColumns(dialect));
    const UndoStatements u(sql);
    Texts t;
    t.add(QStringLiteral("createTable"), u.createTable());
    t.add(QStringLiteral("insertRows 2"), u.insertRows(2));
    t.add(QStringLiteral("preparePlan"), u.preparePlan());
    t.add(QStringLiteral("plan, the loans counted in it"), u.plan(true));
    if (u.loansCountedByUpdate())
        t.add(QStringLiteral("plan, the loans counted by their update"), u.plan(false));
    t.add(QStringLiteral("workingMemory"), u.workingMemory());
    t.add(QStringLiteral("readersEstimate"), u.readersEstimate());
    if (!u.readersEstimate().isEmpty())
        t.add(QStringLiteral("plan, every reader"), u.plan(!u.loansCountedByUpdate(), UndoStatements::Readers::Every));
    t.add(QStringLiteral("planStatistics"), u.planStatistics());
    t.add(QStringLiteral("planFigures"), u.planFigures());
    t.add(QStringLiteral("conflicts"), u.conflicts());
    t.add(QStringLiteral("leftAsTheyAre"), u.leftAsTheyAre());
    t.add(QStringLiteral("takenBack"), u.takenBack());
    t.add(QStringLiteral("alsoValues lib_fine.fi_card"), u.alsoValues(Fines));
    t.add(QStringLiteral("moveLoansBack"), u.moveLoansBack());
    t.add(QStringLiteral("alsoBack lib_fine.fi_card"), u.alsoBack(Fines));
    t.add(QStringLiteral("passwordsBack"), u.passwordsBack());
    t.add(QStringLiteral("readersBack"), u.readersBack());
    t.add(QStringLiteral("dropTable"), u.dropTable());
    return t.text();
}

// The run computed as a whole (PostgreSQL, SQLite) in one setting of the columns and one length.
QString wholeRun(Dialect dialect, const Columns &columns, int length)
{
    const CardSql sql = cardSql(dialect, columns);
    const SetStatements s(sql, length, {Fines});
    Texts t;
    // In the order the run makes them, with the planner settings around them.
    t.add(QStringLiteral("workingTables"), s.workingTables());
    t.add(QStringLiteral("presentLengths"), s.presentLengths());
    t.add(QStringLiteral("collisions"), s.collisions());
    t.add(QStringLiteral("passwordsToSettle, counted"), s.passwordsToSettle(true));
    t.add(QStringLiteral("passwordsToSettle"), s.passwordsToSettle(false));
    t.add(QStringLiteral("padLoans"), s.padLoans());
    t.add(QStringLiteral("padAlso lib_fine.fi_card"), s.padAlso(Fines));
    t.add(QStringLiteral("padReaders"), s.padReaders());
    t.add(QStringLiteral("recordAlso lib_fine.fi_card"), s.recordAlso(Fines));
    t.add(QStringLiteral("recordAlsoJoined lib_fine.fi_card"), s.recordAlsoJoined(Fines));
    t.add(QStringLiteral("joinedLoans"), s.joinedLoans());
    t.add(QStringLiteral("figures, with the joined loans"), s.figures(true));
    t.add(QStringLiteral("emptyPasswordsFilled"), s.emptyPasswordsFilled());
    t.add(QStringLiteral("recordReaders"), s.recordReaders());
    t.add(QStringLiteral("recordLoanOnly"), s.recordLoanOnly());
    t.add(QStringLiteral("recordEmptyPasswords, after the outcome"), s.recordEmptyPasswords(true));
    t.add(QStringLiteral("dropWorkingTables"), s.dropWorkingTables());
    if (dialect == Dialect::PostgreSQL) {
        t.add(QStringLiteral("exportSnapshot"), SetStatements::exportSnapshot());
        t.add(QStringLiteral("snapshotImport"), SetStatements::snapshotImport(QStringLiteral("00000003-0000001B-1")));
        t.add(QStringLiteral("recordSetup"), SetStatements::recordSetup());
    }
    return t.text();
}

QString goldenDir()
{
    return QStringLiteral(NORVEL_TEST_SOURCE_DIR "/golden");
}

} // namespace

class TestStatementTexts : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::function<QString()>>("write");
        for (const Dialect dialect : {Dialect::SqlServer, Dialect::PostgreSQL, Dialect::SQLite}) {
            const QString server = serverName(dialect);
            const auto row = [&](const QString &feature, std::function<QString()> write) {
                const QString file = server + u'-' + feature + QStringLiteral(".sql");
                QTest::newRow(qPrintable(file)) << file << write;
            };
            row(QStringLiteral("checks"), [dialect] { return checks(dialect); });
            row(QStringLiteral("run"), [dialect] { return passes(dialect); });
            row(QStringLiteral("report"), [dialect] { return report(dialect); });
            row(QStringLiteral("undo"), [dialect] { return undo(dialect); });
        }
        // The run computed as a whole: one setting per way its statements are built. PostgreSQL:
        // numbers compared as texts (the outcome finds the claims; loans counted per number as stored,
        // in their index's order), under a case-insensitive collation (claims of their own), as citext,
        // and with trailing blanks kept at a length above 13 (steps, norvel_blocked). SQLite: binary,
        // and nocase above 13.
        Columns text = usualColumns(Dialect::PostgreSQL);
        Columns ci = text;
        ci.caseSensitiveCards = false;
        ci.exactLoans = false;
        ci.loansIndexed = false;
        Columns citext = ci;
        citext.citextCards = citext.citextLoans = citext.citextPasswords = true;
        Columns untrimmed = text;
        untrimmed.untrimmedCards = untrimmed.untrimmedPasswords = true;
        Columns sqlite = usualColumns(Dialect::SQLite);
        Columns nocase = sqlite;
        nocase.caseSensitiveCards = false;
        nocase.sqliteCollation = Columns::Collation::NoCase;
        const QList<std::tuple<QString, Dialect, Columns, int>> settings{
            {QStringLiteral("postgresql-whole-text-9.sql"), Dialect::PostgreSQL, text, 9},
            {QStringLiteral("postgresql-whole-ci-9.sql"), Dialect::PostgreSQL, ci, 9},
            {QStringLiteral("postgresql-whole-citext-9.sql"), Dialect::PostgreSQL, citext, 9},
            {QStringLiteral("postgresql-whole-untrimmed-20.sql"), Dialect::PostgreSQL, untrimmed, 20},
            {QStringLiteral("sqlite-whole-binary-9.sql"), Dialect::SQLite, sqlite, 9},
            {QStringLiteral("sqlite-whole-nocase-20.sql"), Dialect::SQLite, nocase, 20}};
        for (const auto &[file, dialect, columns, length] : settings) {
            QTest::newRow(qPrintable(file)) << file << std::function<QString()>([dialect, columns, length] {
                return wholeRun(dialect, columns, length);
            });
        }
    }

    void texts()
    {
        QFETCH(QString, file);
        QFETCH(std::function<QString()>, write);
        const QString written = write();
        const QString path = goldenDir() + u'/' + file;
        if (qEnvironmentVariableIntValue("NORVEL_UPDATE_GOLDEN") == 1) {
            QDir().mkpath(goldenDir());
            QFile out(path);
            QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(out.errorString()));
            out.write(written.toUtf8());
            QFAIL(qPrintable(QStringLiteral("rewrote %1: review its diff, then run again without NORVEL_UPDATE_GOLDEN").arg(path)));
        }
        QFile in(path);
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("%1: %2").arg(path, in.errorString())));
        const QStringList expected = QString::fromUtf8(in.readAll()).split(u'\n');
        const QStringList actual = written.split(u'\n');
        // The first line that differs, with the statement it belongs to.
        for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
            const QString want = expected.value(i, QStringLiteral("<end of file>"));
            const QString got = actual.value(i, QStringLiteral("<end of the statements>"));
            if (want == got)
                continue;
            QString statement;
            for (qsizetype j = std::min(i, actual.size() - 1); j >= 0; --j) {
                if (actual[j].startsWith(QStringLiteral("-- "))) {
                    statement = actual[j];
                    break;
                }
            }
            QFAIL(qPrintable(QStringLiteral("%1, line %2 (%3):\n  file:       \"%4\"\n  statements: \"%5\"\n"
                                            "After a deliberate change: NORVEL_UPDATE_GOLDEN=1 rewrites the file.")
                                 .arg(file)
                                 .arg(i + 1)
                                 .arg(statement, want, got)));
        }
    }
};

QTEST_GUILESS_MAIN(TestStatementTexts)
#include "tst_statementtexts.moc"
