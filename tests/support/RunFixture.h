#pragma once

// What the tests of the padding run and of the units around it share: the backends (PostgreSQL in
// its own dialect and speaking the SQL Server texts, SQLite, over several column types and
// collations), a library put into a backend's two tables, a run on it as the window makes it, the
// tables read back, and the record's expected rows. A test class derives from RunFixture and
// calls setUpBackends() in its initTestCase().

#include "common/unGlobal.h"
#include "run/CheckStatements.h"
#include "run/AlsoColumn.h"
#include "run/PaddingRun.h"
#include "run/ReferenceScan.h"
#include "run/StatementRunner.h"
#include "run/SetStatements.h"
#include "platform/Exceptions.h"
#include "support/PaddingModel.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

// The window as the run sees it.
struct RecordingView : PaddingRunView
{
    QString length;
    bool progressVisible = false;
    QList<int> positions;
    QStringList lines;
    bool done = false;
    int finished = 0;
    // The query that carries the run's statements, and for each statement whether its cursor was
    // forward-only, and its concurrency read-only, once the server had it.
    LibQuery *query = nullptr;
    QList<bool> forwardOnly;
    QList<bool> readOnly;

    QString lengthText() const override { return length; }
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void setProgressPosition(int position) override { positions << position; }
    void addResultLine(const QString &line) override { lines << line; }
    void setDone() override
    {
        progressVisible = false;
        done = true;
    }
    void showFinished() override { ++finished; }
    void serverCallEnded() override
    {
        if (query) {
            forwardOnly << query->forwardOnly();
            readOnly << query->readOnlyConcurrency();
        }
    }
};

struct Backend
{
    QString connectionString;
    std::optional<Dialect> forced;
    model::Columns columns;   // readers' card numbers 20 characters, loans' 18, passwords 20 where bounded
    QString boundedType;      // the type of its columns of a given width: "varchar(%1)", "char(%1) collate ci", ...
    model::Fold fold = model::Fold::Binary;   // how its comparison folds card numbers
    // PostgreSQL and SQLite compute the run as a whole; these backends make them go pass by pass, as
    // on SQL Server, so that every case shows both ways give the same.
    bool passByPass = false;
};

inline model::Library library(const QList<model::Reader> &readers, const QStringList &loans = {})
{
    return {readers, loans};
}

struct CollectingSink : ChangeSink
{
    QList<ChangedCard> cards;
    void add(const ChangedCard &card) override { cards << card; }
};

inline QString trimmedText(const QString &value)
{
    QString text = model::shown(value);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// A row of the record: old|new|password (the PasswordChange, -1 for a number found only in
// loans)|loans moved.
inline QString reportRow(const QString &oldNumber, const QString &newNumber, int password, qint64 loans)
{
    return QStringLiteral("%1|%2|%3|%4").arg(oldNumber, newNumber).arg(password).arg(loans);
}

// Rows in a form that does not depend on their order: readers that are one card by the server's
// comparison share its loans, and which of them the record puts them on is the database's order; a
// number found only in loans is recorded in one of its forms (the one the server picks).
inline QStringList canonicalRows(const QStringList &rows, model::Fold fold)
{
    QStringList out;
    QMap<QString, qint64> loans;
    for (const QString &row : rows) {
        const QStringList f = row.split(u'|');
        const bool loanOnly = f[2] == QStringLiteral("-1");
        const QString oldKey = model::key(f[0], fold);
        const QString newKey = model::key(f[1], fold);
        out << (loanOnly ? QStringList{oldKey, newKey, f[2]} : QStringList{f[0], f[1], f[2]}).join(u'|');
        loans[QStringList{oldKey, newKey, loanOnly ? f[2] : QString()}.join(u'|')] += f[3].toLongLong();
    }
    for (auto it = loans.cbegin(); it != loans.cend(); ++it)
        out << it.key() + QStringLiteral(" loans ") + QString::number(it.value());
    std::sort(out.begin(), out.end());
    return out;
}

struct ExpectedReport
{
    QStringList rows;
    PassFigures totals;
    qint64 emptyPasswordsFilled = 0;
};

// What the report must say: the difference of the tables before and after, with a loan belonging
// to the reader whose card number it equals by the server's comparison. A password that the run
// rewrites in another case (it equalled the card number) has not changed, to that server.
inline ExpectedReport expectedReport(const model::Library &before, const model::Outcome &outcome, model::Fold fold)
{
    ExpectedReport e;
    QMap<std::pair<QString, QString>, qint64> moved;
    for (qsizetype i = 0; i < before.loans.size(); ++i) {
        const QString &was = before.loans[i];
        if (!was.isNull() && trimmedText(was) != trimmedText(outcome.after.loans[i])) {
            ++moved[{model::key(was, fold), model::key(outcome.after.loans[i], fold)}];
            ++e.totals.loansPadded;
        }
    }
    for (qsizetype i = 0; i < before.readers.size(); ++i) {
        const model::Reader &was = before.readers[i];
        const model::Reader &is = outcome.after.readers[i];
        const bool emptyBefore = !was.password.isNull() && trimmedText(was.password).isEmpty();
        if (emptyBefore && !was.id.isNull() && !trimmedText(was.id).isEmpty())
            ++e.emptyPasswordsFilled;
        if (trimmedText(was.id) == trimmedText(is.id) && model::key(was.password, fold) == model::key(is.password, fold))
            continue;
        PasswordChange password = PasswordChange::Unchanged;
        if (emptyBefore)
            password = PasswordChange::WasEmpty;
        else if (!was.password.isNull() && model::key(was.password, fold) == model::key(was.id, fold))
            password = PasswordChange::FollowsCard;
        if (trimmedText(was.id) != trimmedText(is.id)) {
            ++e.totals.readersPadded;
            if (password == PasswordChange::FollowsCard)
                ++e.totals.passwordsFollowing;
        }
        e.rows << reportRow(trimmedText(was.id), trimmedText(is.id), int(password),
                            moved.take({model::key(was.id, fold), model::key(is.id, fold)}));
    }
    // Loans that end under a padded reader's number without having been that card's before: once per
    // card, however many readers share it.
    QSet<QString> padded;
    for (qsizetype i = 0; i < before.readers.size(); ++i) {
        const model::Reader &was = before.readers[i];
        const model::Reader &is = outcome.after.readers[i];
        if (!was.id.isNull() && trimmedText(was.id) != trimmedText(is.id))
            padded.insert(model::key(is.id, fold) + u'|' + model::key(was.id, fold));
    }
    for (const QString &card : std::as_const(padded)) {
        const QString newKey = card.section(u'|', 0, 0);
        const QString oldKey = card.section(u'|', 1);
        for (qsizetype i = 0; i < before.loans.size(); ++i) {
            if (!before.loans[i].isNull() && model::key(outcome.after.loans[i], fold) == newKey
                && model::key(before.loans[i], fold) != oldKey)
                ++e.totals.loansJoined;
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        e.rows << reportRow(it.key().first, it.key().second, -1, it.value());
    return e;
}


class RunFixture
{
protected:
    std::unique_ptr<PgDatabase> m_pg;
    std::unique_ptr<PgDatabase> m_pgSqlServer;
    QTemporaryDir m_sqliteDir;
    QMap<QString, Backend> m_backends;
    // The report the next runs fill, if any, and how they end.
    PaddingReport *m_report = nullptr;
    PaddingRun::Ending m_ending = PaddingRun::Ending::Commit;

    // Opens "LibDB" on the backend with the two tables holding `lib` (in the backend's columns
    // unless others are given).
    static QSqlDatabase openLibDB(const Backend &backend) { return testenv::openLibDB(backend.connectionString); }

    QSqlDatabase prepare(const Backend &backend, const model::Library &lib, const QStringList &extraSql = {},
                         const std::optional<model::Columns> &columns = std::nullopt)
    {
        QSqlDatabase db = openLibDB(backend);
        // Tables an earlier case left with keys on the two (a fines table, say) go first.
        QStringList sql{QStringLiteral("drop table if exists lib_fine")};
        if (backend.connectionString.contains(pgDriver()))
            sql = {QStringLiteral("drop table if exists lib_fine, lib_card, lib_jieshu, lib_people cascade")};
        else if (backend.connectionString.contains(sqliteDriver()))
            sql.prepend(QStringLiteral("pragma foreign_keys = off"));
        sql += model::tableStatements(lib, columns.value_or(backend.columns)) + extraSql;
        QSqlQuery q(db);
        for (const QString &s : std::as_const(sql)) {
            if (!q.exec(s))
                throw std::runtime_error((q.lastError().text() + u'\n' + s).toStdString());
        }
        return db;
    }

    static model::Library readBack(const QSqlDatabase &db)
    {
        model::Library lib;
        QSqlQuery q(db);
        // As text: the SQLite driver types a column without a declared type by its first value, and
        // would read the text "007" after an integer as a number.
        q.exec(QStringLiteral("select cast(pe_id as text), cast(pe_passwd as text) from lib_people"));
        while (q.next())
            lib.readers << model::Reader{q.isNull(0) ? QString() : q.value(0).toString(),
                                         q.isNull(1) ? QString() : q.value(1).toString()};
        q.exec(QStringLiteral("select cast(js_libcard as text) from lib_jieshu"));
        while (q.next())
            lib.loans << (q.isNull(0) ? QString() : q.value(0).toString());
        return lib;
    }

    static void closeLibDB()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("LibDB"), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("LibDB"));
    }

    struct RunResult
    {
        RecordingView view;
        QStringList statements;
        QList<int> passes;
        model::Library after;
        QString error;
        QString workMemAfter;   // PostgreSQL: the session's work_mem once the run is over
        QStringList probed;     // the first column of m_probe's rows, once the run is over
    };
    // A select to read back after the next runs (a table of the test's own).
    QString m_probe;
    // Given to the next runs; with m_keepTables they run on the tables as they are.
    QList<AlsoColumn> m_also;
    int m_lockTimeout = 0;
    bool m_keepTables = false;
    std::function<void()> m_beforeCommit;

    RunResult runOn(const QString &backendName, const model::Library &lib, const QString &length,
                    const QStringList &extraSql = {}, const std::optional<model::Columns> &columns = std::nullopt)
    {
        RunResult result;
        const Backend &backend = m_backends[backendName];
        {
            QSqlDatabase db = m_keepTables ? openLibDB(backend) : prepare(backend, lib, extraSql, columns);
            LibQuery qrTmp(db);
            result.view.length = length;
            result.view.query = &qrTmp;
            PaddingRun run(qrTmp, result.view);
            if (backend.forced)
                run.forceDialect(*backend.forced);
            if (backend.passByPass)
                run.setMethod(PaddingRun::Method::PassByPass);
            run.setAlsoColumns(m_also);
            run.setStatementObserver([&](const QString &text) { result.statements << text; });
            run.setReport(m_report);
            run.setLockTimeout(m_lockTimeout);
            if (m_beforeCommit)
                run.setBeforeCommit(m_beforeCommit);
            try {
                run.execute(m_ending);
            } catch (const NorvelError &error) {
                result.error = error.message();
            }
            result.passes = run.passesRun();
            result.view.query = nullptr;
            result.after = readBack(db);
            if (!m_probe.isEmpty()) {
                QSqlQuery probe(db);
                if (!probe.exec(m_probe))
                    result.probed << QStringLiteral("probe failed: ") + probe.lastError().text();
                while (probe.next())
                    result.probed << probe.value(0).toString().trimmed();
            }
            if (backendName.startsWith(QStringLiteral("pg"))) {
                QSqlQuery show(db);
                if (show.exec(QStringLiteral("show work_mem")) && show.next())
                    result.workMemAfter = show.value(0).toString();
            }
        }
        closeLibDB();
        return result;
    }

    // A run that stopped: both tables, passwords included, as before it, and the window as it was
    // when the error arose (progress bar showing, not done, nothing in the memo, no final message).
    static void checkNothingChanged(const RunResult &result, const model::Library &before)
    {
        QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(before.readers));
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(before.loans));
        checkWindowAsAtTheError(result);
    }
    static void checkWindowAsAtTheError(const RunResult &result)
    {
        QVERIFY(result.view.progressVisible);
        QVERIFY(!result.view.done);
        QVERIFY(result.view.lines.isEmpty());
        QCOMPARE(result.view.finished, 0);
    }

    // The memo's collision line split into card numbers.
    static QStringList collisionsShown(const RecordingView &view)
    {
        if (view.lines.size() != 2)
            return {};
        return view.lines[1].split(u' ', Qt::SkipEmptyParts);
    }

    // The collisions shown, checked to come pass by pass (a collision of pass n has n characters)
    // and sorted within a pass: the order of the rows within a pass is the server's.
    static QStringList passByPass(const RecordingView &view)
    {
        QStringList numbers = collisionsShown(view);
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            if (numbers[i - 1].size() > numbers[i].size())
                return {QStringLiteral("out of pass order: ") + view.lines.value(1)};
        }
        return passByPass(numbers);
    }
    static QStringList passByPass(QStringList numbers)
    {
        std::sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return numbers;
    }

    void addBackendRows(const char *caseName, const std::function<void(QTestData &)> &fill)
    {
        addBackendRows(caseName, [&fill](QTestData &row, const Backend &) { fill(row); });
    }
    // Whether the cases that run on every backend run on this one: on all of them, unless
    // NORVEL_TEST_BACKENDS names some (separated by commas; the sanitizer stage of scripts/test
    // names one backend per column type, driver and way of running).
    static bool inMatrix(const QString &backend)
    {
        const QString only = qEnvironmentVariable("NORVEL_TEST_BACKENDS");
        return only.isEmpty() || only.split(u',').contains(backend);
    }

    void addBackendRows(const char *caseName, const std::function<void(QTestData &, const Backend &)> &fill)
    {
        for (auto it = m_backends.cbegin(); it != m_backends.cend(); ++it) {
            if (!inMatrix(it.key()))
                continue;
            QTestData &row = QTest::newRow(qPrintable(it.key() + QStringLiteral(": ") + QLatin1String(caseName)));
            row << it.key();
            fill(row, it.value());
        }
    }

    // A preview and an apply with a record on the library: the tables as the rules say, and the
    // figures and every record row the difference of the tables before and after.
    void checkReport(const QString &backend, const model::Library &before, int length, const QStringList &extraSql = {},
                     const std::optional<model::Columns> &columns = std::nullopt)
    {
        const model::Fold fold = m_backends[backend].fold;
        const model::Outcome predicted = model::run(before, length, fold);
        const ExpectedReport expected = expectedReport(before, predicted, fold);
        for (const PaddingRun::Ending ending : {PaddingRun::Ending::RollBack, PaddingRun::Ending::Commit}) {
            CollectingSink sink;
            PaddingReport report(&sink);
            m_report = &report;
            m_ending = ending;
            const RunResult result = runOn(backend, before, QString::number(length), extraSql, columns);
            m_report = nullptr;
            m_ending = PaddingRun::Ending::Commit;
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            const model::Library &after = ending == PaddingRun::Ending::Commit ? predicted.after : before;
            QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(after.readers));
            QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(after.loans));

            const PassFigures totals = report.totals();
            QCOMPARE(totals.readersPadded, expected.totals.readersPadded);
            QCOMPARE(totals.passwordsFollowing, expected.totals.passwordsFollowing);
            QCOMPARE(totals.loansPadded, expected.totals.loansPadded);
            QCOMPARE(totals.readersLeftAlone, qint64(predicted.collisions().size()));
            QCOMPARE(report.emptyPasswordsFilled, expected.emptyPasswordsFilled);
            QStringList rows;
            QStringList leftAlone;
            qint64 joined = 0;
            for (const ChangedCard &card : std::as_const(sink.cards)) {
                if (card.leftAlone) {
                    leftAlone << card.oldNumber;
                    continue;
                }
                joined += card.joinedLoans;
                rows << reportRow(card.oldNumber, card.newNumber, card.reader ? int(card.password) : -1, card.loans);
            }
            QCOMPARE(canonicalRows(rows, fold), canonicalRows(expected.rows, fold));
            // The readers left alone are in the record too, as the collision list names them.
            QCOMPARE(passByPass(leftAlone), passByPass(predicted.collisions()));
            // Loans under a padded reader's new number before the run that are under it now.
            if (length <= 13) {
                QCOMPARE(joined, expected.totals.loansJoined);
                QCOMPARE(totals.loansJoined, expected.totals.loansJoined);
            }
        }
    }

    // A random library of 40 readers and 60 loans with short numbers, padded twins, unknown cards,
    // trailing blanks, blank passwords and integers, numbers with letters and full-width digits and
    // the same numbers in another case or width, and a length from 1 to 9 (or 14 to 18).
    static std::pair<model::Library, int> randomLibrary(int seed)
    {
        QRandomGenerator random(static_cast<quint32>(seed));
        const QString others = QStringLiteral("aAbB\uFF11\uFF12");
        const auto number = [&random, &others] {
            const int digits = random.bounded(0, 8);
            QString s = QStringLiteral("");   // empty, not NULL
            for (int i = 0; i < digits; ++i)
                s += QChar(u'0' + random.bounded(0, 10));
            if (!s.isEmpty() && random.bounded(0, 4) == 0)
                s[random.bounded(0, int(s.size()))] = others[random.bounded(0, int(others.size()))];
            // Some numbers start with zeros: padded twins of shorter ones.
            if (random.bounded(0, 4) == 0)
                s.prepend(QString(random.bounded(1, 4), u'0'));
            s.truncate(8);
            // Some are integers, some have trailing blanks.
            const int form = random.bounded(0, 6);
            bool digitsOnly = !s.isEmpty() && !s.startsWith(u'0');
            for (const QChar c : std::as_const(s))
                digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
            if (form == 0 && digitsOnly)
                return model::integer(s.toLongLong());
            if (form == 1)
                s += QString(random.bounded(1, 3), u' ');
            return s;
        };
        // The same number in another form: with or without trailing blanks, as an integer or text, in
        // the other case or width (the same card where the server folds them).
        const auto sameNumber = [&random](const QString &id) {
            QString digits = model::shown(id);
            while (digits.endsWith(u' '))
                digits.chop(1);
            bool plain = !digits.isEmpty() && !digits.startsWith(u'0');
            for (const QChar c : std::as_const(digits))
                plain = plain && c >= u'0' && c <= u'9';
            switch (random.bounded(0, 4)) {
            case 0:
                return id;
            case 1:
                return digits + u' ';
            case 2: {
                QString other = digits;
                for (QChar &c : other) {
                    if (c.isLower())
                        c = c.toUpper();
                    else if (c.isUpper())
                        c = c.toLower();
                    else if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
                        c = QChar(c.unicode() - 0xFF10 + u'0');
                    else if (c == u'1' || c == u'2')
                        c = QChar(c.unicode() - u'0' + 0xFF10);
                }
                return other;
            }
            default:
                return plain ? model::integer(digits.toLongLong()) : digits;
            }
        };
        model::Library before;
        for (int i = 0; i < 40; ++i) {
            const QString id = number();
            const int kind = random.bounded(0, 5);
            before.readers << model::Reader{id, kind == 0 ? sameNumber(id)
                                                : kind == 1 ? QString("")
                                                : kind == 2 ? QString()
                                                : kind == 3 ? QString(random.bounded(1, 3), u' ')
                                                            : QString("pw")};
        }
        for (int i = 0; i < 60; ++i)
            before.loans << (random.bounded(0, 3) == 0 ? number() : sameNumber(before.readers[random.bounded(0, 40)].id));
        // Seeds above 6 take a length from 14 to 18, where numbers are padded in two passes.
        return {before, seed > 6 ? random.bounded(14, 19) : random.bounded(1, 10)};
    }

    // The backends: two databases on the private server (one of them with enough of SQL Server's
    // dialect for its texts) and an SQLite file; with NORVEL_TEST_MSSQL_DSN, a real SQL Server.
    void setUpBackends()
    {
        QString why;
        if (!haveDatabaseServer(&why))
            QFAIL(qPrintable(why));
        m_pg = std::make_unique<PgDatabase>();
        m_pgSqlServer = std::make_unique<PgDatabase>();
        // A case- and width-insensitive collation, as SQL Server's Chinese_PRC_CI_AS, and citext.
        m_pg->exec({caseInsensitiveCollation(), QStringLiteral("create extension citext")});
        m_pgSqlServer->exec(sqlServerStandIn());
        const auto sized = [](const QString &type) {
            return model::Columns{type.arg(20), type.arg(18), type.arg(20)};
        };
        const QString varchar = QStringLiteral("varchar(%1)");
        const QString sqlite = sqliteConnectionString(m_sqliteDir.filePath(QStringLiteral("lib.db")));
        using model::Fold;
        m_backends[QStringLiteral("pg")] = {m_pg->connectionString(), std::nullopt, sized(varchar), varchar};
        m_backends[QStringLiteral("pg-text-char")] = {
            m_pg->connectionString(), std::nullopt,
            {QStringLiteral("text"), QStringLiteral("char(18)"), QStringLiteral("text")}, varchar};
        m_backends[QStringLiteral("pg-sqlserver-texts")] = {m_pgSqlServer->connectionString(), Dialect::SqlServer,
                                                            sized(QStringLiteral("char(%1)")), QStringLiteral("char(%1)")};
        // SQL Server's usual collation: the SQL Server texts on columns of a case- and width-insensitive
        // collation; PostgreSQL's own dialect on such columns and on citext.
        const QString ci = QStringLiteral("varchar(%1) collate ci");
        const QString ciChar = QStringLiteral("char(%1) collate ci");
        m_backends[QStringLiteral("pg-ci-sqlserver-texts")] = {m_pgSqlServer->connectionString(), Dialect::SqlServer,
                                                               sized(ciChar), ciChar, Fold::CaseAndWidth};
        m_backends[QStringLiteral("pg-ci")] = {m_pg->connectionString(), std::nullopt, sized(ci), ci, Fold::CaseAndWidth};
        m_backends[QStringLiteral("pg-citext")] = {
            m_pg->connectionString(), std::nullopt,
            {QStringLiteral("citext"), QStringLiteral("citext"), QStringLiteral("citext")}, varchar, Fold::UnicodeCase};
        m_backends[QStringLiteral("sqlite")] = {sqlite, std::nullopt, sized(varchar), varchar};
        m_backends[QStringLiteral("sqlite-untyped")] = {sqlite, std::nullopt, {QString(), QString(), QString()}, varchar};
        const QString nocase = QStringLiteral("varchar(%1) collate nocase");
        m_backends[QStringLiteral("sqlite-nocase")] = {sqlite, std::nullopt, sized(nocase), nocase, Fold::AsciiCase};
        for (const char *name : {"pg", "pg-ci", "sqlite-untyped", "sqlite-nocase"}) {
            Backend passes = m_backends[QLatin1String(name)];
            passes.passByPass = true;
            m_backends[QLatin1String(name) + QStringLiteral("-passes")] = passes;
        }
        // A real SQL Server, where one is at hand: NORVEL_TEST_MSSQL_DSN names its data source
        // (NORVEL_TEST_MSSQL_USER and NORVEL_TEST_MSSQL_PASSWORD its login), on a database whose
        // collation ignores case and width unless NORVEL_TEST_MSSQL_FOLD=binary says otherwise.
        if (const QString dsn = qEnvironmentVariable("NORVEL_TEST_MSSQL_DSN"); !dsn.isEmpty()) {
            const QString connection = QStringLiteral("DSN=%1;UID={%2};PWD={%3}")
                                           .arg(dsn, qEnvironmentVariable("NORVEL_TEST_MSSQL_USER"),
                                                qEnvironmentVariable("NORVEL_TEST_MSSQL_PASSWORD"));
            const Fold fold = qEnvironmentVariable("NORVEL_TEST_MSSQL_FOLD") == QStringLiteral("binary") ? Fold::Binary
                                                                                                       : Fold::CaseAndWidth;
            m_backends[QStringLiteral("mssql")] = {connection, std::nullopt, sized(varchar), varchar, fold};
        }
        // A name that is no backend would quietly leave cases out.
        for (const QString &name : qEnvironmentVariable("NORVEL_TEST_BACKENDS").split(u',', Qt::SkipEmptyParts)) {
            if (!m_backends.contains(name))
                QFAIL(qPrintable(QStringLiteral("NORVEL_TEST_BACKENDS names %1, which is no backend").arg(name)));
        }
    }

    void tearDownBackends()
    {
        m_pg.reset();
        m_pgSqlServer.reset();
    }
};
