// Taking a committed run back from its record, after days of lending: on PostgreSQL (a plain and a
// case-insensitive collation) and SQLite (binary and nocase). The run pads a library; then the desk
// lends under the new numbers, takes a loan back, a reader changes a password, a reader is deleted
// and a new reader gets an old number; the undo must leave what the rules say: every card it can
// take back back, with every loan made since, the password back where it is still the run's, no
// card number held twice, no loan lost; a conflict refuses it all unless partial.

#include "db/LibQuery.h"
#include "platform/Exceptions.h"
#include "records/ChangeRecord.h"
#include "run/PaddingRun.h"
#include "records/RecordReader.h"
#include "support/PaddingModel.h"
#include "support/TestEnvironment.h"
#include "undo/UndoRun.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace testenv;

namespace {

struct QuietView : PaddingRunView
{
    QString length;
    QString lengthText() const override { return length; }
    void setProgressVisible(bool) override {}
    void setProgressPosition(int) override {}
    void addResultLine(const QString &) override {}
    void setDone() override {}
    void showFinished() override {}
};

struct CollectingSink : ChangeSink
{
    QList<ChangedCard> cards;
    void add(const ChangedCard &card) override { cards << card; }
};

struct Backend
{
    QString connectionString;
    model::Columns columns;
    model::Fold fold;
    // The statements of another server's dialect (SQL Server's on a stand-in that compares as it does).
    std::optional<CardSql::Dialect> forced = std::nullopt;
};

template <typename Run> void useDialect(const Backend &backend, Run &run)
{
    if (backend.forced)
        run.forceDialect(*backend.forced);
}

char passwordCode(PasswordChange change)
{
    switch (change) {
    case PasswordChange::FollowsCard:
        return 'F';
    case PasswordChange::WasEmpty:
        return 'E';
    case PasswordChange::Emptied:
        return 'X';
    case PasswordChange::Unchanged:
        break;
    }
    return 'U';
}

// The record as the undo reads it back.
QList<UndoCard> undoCards(const QList<ChangedCard> &record)
{
    QList<UndoCard> cards;
    for (const ChangedCard &c : record) {
        if (c.leftAlone)
            continue;   // left alone by the run: nothing to take back
        UndoCard card{c.oldNumber, c.newNumber, c.reader ? UndoCard::Kind::Reader : UndoCard::Kind::LoanOnly,
                      passwordCode(c.password), c.loans, c.joinedLoans, {}, {}};
        cards << card;
    }
    return cards;
}

// The record as the undo reads it back from its file.
QList<UndoCard> throughRecord(const QList<ChangedCard> &record)
{
    QByteArray bytes = ChangeRecord::signature();
    for (const ChangedCard &card : record) {
        for (const QStringList &row : ChangeRecord::rowsFor(card)) {
            QStringList fields;
            for (const QString &cell : row)
                fields << ChangeRecord::field(cell);
            bytes += fields.join(u',').toUtf8() + "\r\n";
        }
    }
    QString why;
    const std::optional<RecordReader::Result> read = RecordReader::parse(bytes, &why);
    if (!read)
        qFatal("the record does not read back: %s", qPrintable(why));
    return read->cards;
}

// What the model's undo changed, as the undo's figures count it.
struct ModelFigures
{
    qint64 readersBack = 0;
    qint64 passwordsBack = 0;
    qint64 loansBack = 0;
    bool conflicts = false;
};

// The undo's rules written down a second time, on the library as it is now. Returns the library the
// undo leaves, or nothing when it must refuse (a conflict without `partial`, or nothing to change).
// The readers of one new number are one group: their fates are the record's rows of that number;
// they are told apart by their passwords (the card number: F or E; empty: X) unless both F and E
// are there, or more readers have such a password than the fates account for.
std::optional<model::Library> undone(model::Library now, const QList<UndoCard> &cards, model::Fold fold, bool partial,
                                     ModelFigures *figures = nullptr)
{
    const auto key = [fold](const QString &v) { return model::key(v, fold); };
    const auto readersWith = [&](const model::Library &lib, const QString &number) {
        QList<qsizetype> at;
        for (qsizetype i = 0; i < lib.readers.size(); ++i) {
            if (!lib.readers[i].id.isNull() && key(lib.readers[i].id) == key(number))
                at << i;
        }
        return at;
    };
    const auto stillTheRuns = [&](const model::Reader &r) { return !r.password.isNull() && key(r.password) == key(r.id); };
    const auto empty = [&](const model::Reader &r) { return !r.password.isNull() && key(r.password).isEmpty(); };
    enum Action { Back, PasswordOnly, Nothing, Conflict };
    struct Group
    {
        qint64 padded = 0, sf = 0, se = 0, sx = 0, joined = 0, alsoJoined = 0;
    };
    const auto groupOf = [&](const QString &number) {
        Group g;
        for (const UndoCard &other : cards) {
            if (other.kind != UndoCard::Kind::Reader || key(other.newNumber) != key(number))
                continue;
            g.padded += other.oldNumber != other.newNumber;
            g.sf += other.password == 'F';
            g.se += other.password == 'E';
            g.sx += other.password == 'X';
            g.joined += other.joinedLoans;
            for (const auto &joined : other.alsoJoined)
                g.alsoJoined += joined.second;
        }
        return g;
    };
    QList<Action> actions;
    for (const UndoCard &card : cards) {
        const QList<qsizetype> under = readersWith(now, card.newNumber);
        const qsizetype underNew = under.size();
        const qsizetype underOld = readersWith(now, card.oldNumber).size();
        const bool padded = card.oldNumber != card.newNumber;
        if (card.kind == UndoCard::Kind::Reader) {
            const Group g = groupOf(card.newNumber);
            qint64 follows = 0;
            qint64 empties = 0;
            for (const qsizetype i : under) {
                follows += stillTheRuns(now.readers[i]);
                empties += empty(now.readers[i]);
            }
            const bool apart = !((g.sf > 0 && g.se > 0 && follows > 0) || (g.sf + g.se > 0 && follows > g.sf + g.se)
                                 || (g.sx > 0 && empties > g.sx));
            if (underNew == 0)
                actions << Nothing;
            else if (padded && (underOld > 0 || underNew > g.padded || g.joined > 0 || g.alsoJoined > 0))
                actions << Conflict;
            else if (!apart)
                actions << Conflict;
            else
                actions << (padded ? Back : PasswordOnly);
        } else {
            qsizetype loans = 0;
            for (const QString &loan : now.loans)
                loans += !loan.isNull() && key(loan) == key(card.newNumber);
            actions << (underNew > 0 || underOld > 0                     ? Conflict
                        : card.kind == UndoCard::Kind::AlsoOnly || loans > 0 ? Back
                                                                           : Nothing);
        }
    }
    ModelFigures counted;
    counted.conflicts = actions.contains(Conflict);
    if (figures)
        *figures = counted;
    if (!partial && counted.conflicts)
        return std::nullopt;
    model::Library after = now;
    QSet<QString> done;
    for (qsizetype c = 0; c < cards.size(); ++c) {
        const UndoCard &card = cards[c];
        if ((actions[c] != Back && actions[c] != PasswordOnly) || done.contains(key(card.newNumber)))
            continue;
        done.insert(key(card.newNumber));   // the first row of a number stands for it
        if (actions[c] == Back) {
            for (QString &loan : after.loans) {
                if (!loan.isNull() && key(loan) == key(card.newNumber)) {
                    loan = card.oldNumber;
                    ++counted.loansBack;
                }
            }
        }
        if (card.kind != UndoCard::Kind::Reader)
            continue;
        const Group g = groupOf(card.newNumber);
        for (const qsizetype i : readersWith(now, card.newNumber)) {
            model::Reader &r = after.readers[i];
            // Each reader its own number back: without the zeros the run put in front, with the
            // trailing blanks of the row's old number (a twin in case keeps its case).
            const QString current = model::rtrim(r.id);
            const QString newNumber = model::rtrim(card.newNumber);
            const QString old = model::rtrim(card.oldNumber);
            // (A redo puts the zeros back instead.)
            const QString ownText = old.size() >= newNumber.size() ? old.left(old.size() - newNumber.size()) + current
                                                                   : current.mid(newNumber.size() - old.size());
            const QString own = current.size() == newNumber.size() ? ownText + card.oldNumber.mid(old.size()) : card.oldNumber;
            if (g.sf + g.se > 0 && stillTheRuns(r)) {
                r.password = g.sf > 0 ? own : QStringLiteral("");
                ++counted.passwordsBack;
            } else if (g.sx > 0 && empty(r)) {
                r.password = own;
                ++counted.passwordsBack;
            }
            if (actions[c] == Back) {
                r.id = own;
                ++counted.readersBack;
            }
        }
    }
    if (figures)
        *figures = counted;
    if (counted.readersBack == 0 && counted.passwordsBack == 0 && counted.loansBack == 0)
        return std::nullopt;   // nothing to change: refused as such
    return after;
}

} // namespace

Q_DECLARE_METATYPE(model::Library)

class TestUndo : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgDatabase> m_pg;
    std::unique_ptr<PgDatabase> m_pgSqlServer;
    QTemporaryDir m_dir;
    QMap<QString, Backend> m_backends;

    static QSqlDatabase open(const Backend &backend) { return openLibDB(backend.connectionString); }
    static void close()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("LibDB"), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("LibDB"));
    }
    static void exec(const QSqlDatabase &db, const QStringList &statements)
    {
        QSqlQuery q(db);
        for (const QString &s : statements) {
            if (!q.exec(s))
                throw std::runtime_error((q.lastError().text() + u'\n' + s).toStdString());
        }
    }
    static model::Library readBack(const QSqlDatabase &db)
    {
        model::Library lib;
        QSqlQuery q(db);
        q.exec(QStringLiteral("select cast(pe_id as text), cast(pe_passwd as text) from lib_people"));
        while (q.next())
            lib.readers << model::Reader{q.isNull(0) ? QString() : q.value(0).toString(), q.isNull(1) ? QString() : q.value(1).toString()};
        q.exec(QStringLiteral("select cast(js_libcard as text) from lib_jieshu order by js_id"));
        while (q.next())
            lib.loans << (q.isNull(0) ? QString() : q.value(0).toString());
        return lib;
    }
    static QString literal(const QString &value)
    {
        QString escaped = value;
        escaped.replace(u'\'', QStringLiteral("''"));
        return u'\'' + escaped + u'\'';
    }

    // Takes `cards` back on the backend, and reads the tables after it.
    // `readers`: the readers the plan looks at, where not the undo's own choice.
    static std::pair<UndoPlan, model::Library> undoOn(const Backend &b, const QList<UndoCard> &cards, bool partial,
                                                      UndoRun::Ending ending, ChangeSink *record = nullptr,
                                                      std::optional<UndoStatements::Readers> readers = {})
    {
        UndoPlan plan;
        model::Library after;
        {
            QSqlDatabase db = open(b);
            LibQuery query(db);
            QuietView view;
            UndoRun undo(query, view, cards);
            useDialect(b, undo);
            if (readers)
                undo.forceReaders(*readers);
            undo.setPartial(partial);
            undo.setRecord(record);
            undo.execute(ending);
            plan = undo.plan();
            after = readBack(db);
        }
        close();
        return {plan, after};
    }

    // A committed run on `before`, and its record.
    static QList<ChangedCard> committedRun(const Backend &b, const model::Library &before, int length)
    {
        CollectingSink record;
        {
            QSqlDatabase db = open(b);
            exec(db, model::tableStatements(before, b.columns));
            LibQuery qrTmp(db);
            QuietView view;
            view.length = QString::number(length);
            PaddingRun run(qrTmp, view);
            useDialect(b, run);
            PaddingReport report(&record);
            run.setReport(&report);
            run.execute();
        }
        close();
        return record.cards;
    }
    // A committed run with its record, read back as the undo reads it.
    static QList<UndoCard> runWithRecord(const Backend &b, const model::Library &before, int length)
    {
        return throughRecord(committedRun(b, before, length));
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!haveDatabaseServer(&why))
            QFAIL(qPrintable(why));
        m_pg = std::make_unique<PgDatabase>();
        m_pg->exec({caseInsensitiveCollation()});
        const auto sized = [](const QString &type) { return model::Columns{type.arg(20), type.arg(20), type.arg(20)}; };
        const QString sqlite = sqliteConnectionString(m_dir.filePath(QStringLiteral("lib.db")));
        m_backends[QStringLiteral("pg")] = {m_pg->connectionString(), sized(QStringLiteral("varchar(%1)")), model::Fold::Binary};
        m_backends[QStringLiteral("pg-ci")] = {m_pg->connectionString(), sized(QStringLiteral("varchar(%1) collate ci")),
                                               model::Fold::CaseAndWidth};
        // The SQL Server texts on PostgreSQL: SQL Server's len() and + for texts, its usual collation
        // (case- and width-insensitive) as a stand-in; the working tables are the server's own.
        m_pgSqlServer = std::make_unique<PgDatabase>();
        m_pgSqlServer->exec(sqlServerStandIn());
        m_backends[QStringLiteral("pg-sqlserver-texts")] = {m_pgSqlServer->connectionString(), sized(QStringLiteral("varchar(%1)")),
                                                            model::Fold::Binary, CardSql::Dialect::SqlServer};
        m_backends[QStringLiteral("pg-ci-sqlserver-texts")] = {m_pgSqlServer->connectionString(),
                                                               sized(QStringLiteral("varchar(%1) collate ci")),
                                                               model::Fold::CaseAndWidth, CardSql::Dialect::SqlServer};
        m_backends[QStringLiteral("sqlite")] = {sqlite, sized(QStringLiteral("varchar(%1)")), model::Fold::Binary};
        m_backends[QStringLiteral("sqlite-nocase")] = {sqlite, sized(QStringLiteral("varchar(%1) collate nocase")),
                                                       model::Fold::AsciiCase};
    }
    void cleanupTestCase()
    {
        m_pg.reset();
        m_pgSqlServer.reset();
    }

    // A run, days of lending, the undo: with a new reader under an old number the undo refuses
    // everything, unless partial; without it, everything goes back.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("newReaderUnderAnOldNumber");
        QTest::addColumn<bool>("partial");
        for (const char *backend : {"pg", "pg-ci", "pg-sqlserver-texts", "pg-ci-sqlserver-texts", "sqlite", "sqlite-nocase"}) {
            QTest::addRow("%s: lending since", backend) << backend << false << false;
            QTest::addRow("%s: an old number taken, refused", backend) << backend << true << false;
            QTest::addRow("%s: an old number taken, partial", backend) << backend << true << true;
        }
    }
    void roundTrip()
    {
        QFETCH(QString, backend);
        QFETCH(bool, newReaderUnderAnOldNumber);
        QFETCH(bool, partial);
        const Backend &b = m_backends[backend];
        const int length = 6;
        const model::Library before{
            {{"7", "7"}, {"12", ""}, {"123", "pw"}, {"1234", "1234"}, {"55", "55"}, {"0055", "x"}, {"ab9", "AB9"},
             {"99", ""}, {"123456", ""}, {"66", "66"}, {"\"\\,{", "\"\\,{"}},
            {"7", "7", "12", "123", "1234", "55", "ab9", "AB9", "888", "888", "123456", "66", "\"\\,{"}};

        // The run, committed, with its record.
        const QList<ChangedCard> record = committedRun(b, before, length);
        const model::Library afterRun = model::run(before, length, b.fold).after;

        // Days of lending, on the database and on the model alike.
        model::Library now = afterRun;
        QStringList lending{
            // Two new loans under a padded reader's number, one under another's.
            QStringLiteral("insert into lib_jieshu values (101, '000007', 'new')"),
            QStringLiteral("insert into lib_jieshu values (102, '000007', 'new')"),
            QStringLiteral("insert into lib_jieshu values (103, '001234', 'new')"),
            // One with a trailing blank, which never counts.
            QStringLiteral("insert into lib_jieshu values (104, '000007 ', 'new')"),
            // A loan returned, and both loans of the number found only in loans.
            QStringLiteral("delete from lib_jieshu where js_id = 4"),
            QStringLiteral("delete from lib_jieshu where js_id in (9, 10)"),
            // A password changed by its reader.
            QStringLiteral("update lib_people set pe_passwd = 'mine' where pe_id = '001234'"),
            // A reader deleted.
            QStringLiteral("delete from lib_people where pe_id = '000066'")};
        now.loans << QStringLiteral("000007") << QStringLiteral("000007") << QStringLiteral("001234") << QStringLiteral("000007 ");
        now.loans[3] = QString();   // js_id 4: returned (read back without it)
        now.loans[8] = now.loans[9] = QString();   // 000888: gone
        for (model::Reader &r : now.readers) {
            if (r.id == QStringLiteral("001234"))
                r.password = QStringLiteral("mine");
        }
        now.readers.removeIf([](const model::Reader &r) { return r.id == QStringLiteral("000066"); });
        if (newReaderUnderAnOldNumber) {
            lending << QStringLiteral("insert into lib_people values ('123', 'new', 'x')");
            now.readers << model::Reader{QStringLiteral("123"), QStringLiteral("new")};
        }
        now.loans.removeAll(QString());
        {
            QSqlDatabase db = open(b);
            exec(db, lending);
        }
        close();

        const QList<UndoCard> cards = undoCards(record);
        QVERIFY(!cards.isEmpty());
        const std::optional<model::Library> expected = undone(now, cards, b.fold, partial);

        for (const UndoRun::Ending ending : {UndoRun::Ending::RollBack, UndoRun::Ending::Commit}) {
            const auto [plan, after] = undoOn(b, cards, partial, ending);
            const bool changes = expected.has_value() && ending == UndoRun::Ending::Commit;
            const model::Library &want = changes ? *expected : now;
            QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(want.readers));
            QCOMPARE(model::canonicalLoans(after.loans), model::canonicalLoans(want.loans));
            QCOMPARE(plan.refused, !expected.has_value());
            QCOMPARE(!plan.conflicts.isEmpty(), newReaderUnderAnOldNumber);
            // The deleted reader's card needs nothing; every loan under a number taken back moves,
            // the four made since among them (one under the number with a trailing blank).
            QCOMPARE(plan.gone.size(), 1);
            if (expected)
                QCOMPARE(plan.loansSince, 4);
            // The number found only in loans whose loans are all gone takes nothing back.
            for (const UndoPlan::Back &back : plan.back)
                QVERIFY2(cards.at(back.card).oldNumber != QStringLiteral("888"), "888 has no loans left to move");
            if (!changes)
                continue;
            // No card number held twice that was not twice before, no loan lost.
            QCOMPARE(after.loans.size(), now.loans.size());
        }
    }

    // Random libraries without a unique key on the card number: readers sharing a number with
    // different password fates (the card number, empty, another password), readers of the full
    // length whose empty password the run fills, loans; the run with its record, then lending
    // (loans made and returned, passwords changed, readers deleted, a reader under an old number),
    // then the undo, against the model on every backend: the tables, the figures, the refusal.
    void randomRoundTrip_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("seed");
        for (const char *backend : {"pg", "pg-ci", "pg-sqlserver-texts", "pg-ci-sqlserver-texts", "sqlite", "sqlite-nocase"}) {
            for (int seed = 1; seed <= 8; ++seed)
                QTest::addRow("%s: %d", backend, seed) << backend << seed;
        }
    }
    void randomRoundTrip()
    {
        QFETCH(QString, backend);
        QFETCH(int, seed);
        const Backend &b = m_backends[backend];
        QRandomGenerator random(static_cast<quint32>(seed * 7919 + int(qHash(backend))));
        const int length = random.bounded(5, 8);
        // Numbers of digits, and a few with letters, which some backends compare without case.
        QStringList pool;
        for (int i = 0; i < 10; ++i)
            pool << (i < 3 ? QStringLiteral("ab%1").arg(random.bounded(1, 100)) : QString::number(random.bounded(1, 10000)));
        model::Library before;
        for (int i = 0; i < 28; ++i) {
            QString id = pool[random.bounded(0, int(pool.size()))];
            const int form = random.bounded(0, 8);
            if (form == 0)
                id = QString(length - id.size(), u'0') + id;   // already padded: a twin, or a password to fill
            else if (form == 1)
                id = id.toUpper();   // in capitals: a twin of the number where case is ignored
            const int pw = random.bounded(0, 5);
            const QString password = pw <= 1 ? id : pw == 2 ? QStringLiteral("") : pw == 3 ? QStringLiteral("pw%1").arg(i) : QString();
            before.readers << model::Reader{id, password};
        }
        for (int i = 0; i < 30; ++i)
            before.loans << (random.bounded(0, 6) == 0 ? QString::number(random.bounded(1, 100)) : pool[random.bounded(0, int(pool.size()))]);

        const QList<ChangedCard> record = committedRun(b, before, length);
        const model::Library afterRun = model::run(before, length, b.fold).after;

        // Lending, on the database and the model alike (a number's readers all alike: the tables
        // have nothing else to tell them apart by).
        model::Library now = afterRun;
        QStringList lending;
        const auto anyReader = [&] { return now.readers[random.bounded(0, int(now.readers.size()))].id; };
        for (int i = 0; i < 4; ++i) {
            const QString card = anyReader();
            lending << QStringLiteral("insert into lib_jieshu values (%1, %2, 'new')").arg(1000 + i).arg(literal(card));
            now.loans << card;
        }
        for (int i = 0; i < 3; ++i) {
            const int id = random.bounded(1, int(before.loans.size()) + 1);
            lending << QStringLiteral("delete from lib_jieshu where js_id = %1").arg(id);
            now.loans[id - 1] = QString();
        }
        for (int i = 0; i < 3; ++i) {
            const QString card = anyReader();
            const int change = random.bounded(0, 3);
            const QString password = change == 0 ? QStringLiteral("mine") : change == 1 ? QStringLiteral("") : card;
            lending << QStringLiteral("update lib_people set pe_passwd = %1 where pe_id = %2").arg(literal(password), literal(card));
            // Every reader the server finds under that number (its twins in case, where case is ignored).
            for (model::Reader &r : now.readers) {
                if (model::key(r.id, b.fold) == model::key(card, b.fold))
                    r.password = password;
            }
        }
        if (random.bounded(0, 3) == 0) {
            const QString card = anyReader();
            lending << QStringLiteral("delete from lib_people where pe_id = %1").arg(literal(card));
            now.readers.removeIf([&](const model::Reader &r) { return model::key(r.id, b.fold) == model::key(card, b.fold); });
        }
        if (random.bounded(0, 3) == 0) {
            const QString old = pool[random.bounded(0, int(pool.size()))];
            lending << QStringLiteral("insert into lib_people values (%1, 'new', 'x')").arg(literal(old));
            now.readers << model::Reader{old, QStringLiteral("new")};
        }
        now.loans.removeAll(QString());
        {
            QSqlDatabase db = open(b);
            QCOMPARE(model::canonicalReaders(readBack(db).readers), model::canonicalReaders(afterRun.readers));
            exec(db, lending);
        }
        close();

        const QList<UndoCard> cards = throughRecord(record);
        for (const bool partial : {false, true}) {
            ModelFigures figures;
            const std::optional<model::Library> expected = undone(now, cards, b.fold, partial, &figures);
            for (const UndoRun::Ending ending : {UndoRun::Ending::RollBack, UndoRun::Ending::Commit}) {
                // The plan looks at the readers under the record's numbers, or at every reader.
                const auto readers = random.bounded(0, 2) == 0 ? UndoStatements::Readers::OfTheRecord : UndoStatements::Readers::Every;
                const auto [plan, after] = undoOn(b, cards, partial, ending, nullptr, readers);
                const bool changes = expected.has_value() && ending == UndoRun::Ending::Commit;
                const model::Library &want = changes ? *expected : now;
                QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(want.readers));
                QCOMPARE(model::canonicalLoans(after.loans), model::canonicalLoans(want.loans));
                QCOMPARE(plan.refused, !expected.has_value());
                QCOMPARE(!plan.conflicts.isEmpty(), figures.conflicts);
                if (!expected)
                    continue;
                QCOMPARE(plan.readersBack, figures.readersBack);
                QCOMPARE(plan.passwordsBack, figures.passwordsBack);
                QCOMPARE(plan.loansBack, figures.loansBack);
                // The cards listed as going back (a number once, however many rows it has) add up
                // to the server's figures.
                qint64 listedReaders = 0;
                qint64 listedLoans = 0;
                for (const UndoPlan::Back &back : plan.back) {
                    listedReaders += back.readers;
                    listedLoans += back.loans;
                }
                QCOMPARE(listedReaders, plan.readersBack);
                QCOMPARE(listedLoans, plan.loansBack);
                if (changes)
                    return;   // taken back: the database is not as it was for the next round
            }
        }
    }

    // Readers sharing a number: told apart by their passwords where these differ as the run left
    // them, a conflict listed with its reason where nothing tells them apart (partial leaves it).
    void sameNumberReaders_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<model::Library>("before");
        QTest::addColumn<bool>("apart");
        QTest::addColumn<int>("passwordsBack");
        for (const char *backend : {"pg", "pg-sqlserver-texts", "sqlite"}) {
            QTest::addRow("%s: card number and empty", backend) << backend << model::Library{{{"8", "8"}, {"8", ""}, {"5", "5"}}, {"8"}}
                                                                << false << 1;
            QTest::addRow("%s: full length, untouched and filled", backend)
                << backend << model::Library{{{"123456789", "123456789"}, {"123456789", ""}, {"5", "5"}}, {}} << false << 1;
            QTest::addRow("%s: card number and another", backend) << backend << model::Library{{{"8", "8"}, {"8", "x"}, {"5", "5"}}, {"8"}}
                                                                  << true << 2;
            QTest::addRow("%s: full length, another and filled", backend)
                << backend << model::Library{{{"123456789", "abc"}, {"123456789", ""}, {"5", "5"}}, {}} << true << 2;
        }
        // Numbers that differ only in case, under a collation that ignores it: one card to the run,
        // taken back together, each reader to its own text and password.
        for (const char *backend : {"pg-ci", "pg-ci-sqlserver-texts", "sqlite-nocase"}) {
            QTest::addRow("%s: case twins", backend) << backend << model::Library{{{"ab", "ab"}, {"AB", "AB"}, {"5", "5"}}, {"ab"}}
                                                     << true << 3;
        }
    }
    void sameNumberReaders()
    {
        QFETCH(QString, backend);
        QFETCH(model::Library, before);
        QFETCH(bool, apart);
        QFETCH(int, passwordsBack);
        const Backend &b = m_backends[backend];
        const QList<UndoCard> cards = runWithRecord(b, before, 9);
        for (const bool partial : {false, true}) {
            UndoPlan plan;
            model::Library after;
            {
                QSqlDatabase db = open(b);
                LibQuery query(db);
                QuietView view;
                UndoRun undo(query, view, cards);
                useDialect(b, undo);
                undo.setPartial(partial);
                undo.execute(UndoRun::Ending::RollBack);
                plan = undo.plan();
            }
            close();
            if (apart) {
                QVERIFY(plan.conflicts.isEmpty());
                break;
            }
            QVERIFY(!plan.conflicts.isEmpty());
            for (const auto &[card, why] : plan.conflicts) {
                QCOMPARE(why, UndoPlan::Conflict::SameNumberReaders);
                QCOMPARE(withoutTrailingBlanks(cards.at(card).oldNumber), before.readers.first().id);
            }
            QCOMPARE(plan.refused, !partial);
        }
        CollectingSink undoRecord;
        const auto [plan, after] = undoOn(b, cards, true, UndoRun::Ending::Commit, &undoRecord);
        // Told apart: every reader as before the run; otherwise that number stays as the run left it.
        const model::Library run = model::run(before, 9, b.fold).after;
        model::Library want = before;
        if (!apart) {
            want.readers = run.readers.mid(0, 2) + before.readers.mid(2);
            want.loans = run.loans;
        }
        QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(want.readers));
        QCOMPARE(model::canonicalLoans(after.loans), model::canonicalLoans(want.loans));
        QCOMPARE(plan.passwordsBack, passwordsBack);

        // The undo taken back in turn (a redo): the tables as the run left them.
        const auto [redo, again] = undoOn(b, throughRecord(undoRecord.cards), false, UndoRun::Ending::Commit);
        QVERIFY(!redo.refused);
        QCOMPARE(model::canonicalReaders(again.readers), model::canonicalReaders(run.readers));
        QCOMPARE(model::canonicalLoans(again.loans), model::canonicalLoans(run.loans));
    }

    // An undo that would change nothing is refused as such: on a database where the run never
    // happened, and once the run is taken back.
    void nothingToTakeBack()
    {
        const Backend &b = m_backends[QStringLiteral("pg")];
        const model::Library before{{{"7", "7"}, {"12", ""}, {"123456789", ""}, {"55", "x"}}, {"7", "12", "55"}};
        const QList<UndoCard> cards = runWithRecord(b, before, 9);
        const auto undo = [&](UndoRun::Ending ending) { return undoOn(b, cards, false, ending); };
        const auto [first, undone] = undo(UndoRun::Ending::Commit);
        QVERIFY(!first.refused);
        QCOMPARE(first.readersBack, 3);
        QCOMPARE(first.passwordsBack, 3);   // 7 back to 7, 12 and 123456789 back to empty
        QCOMPARE(model::canonicalReaders(undone.readers), model::canonicalReaders(before.readers));
        for (const bool neverRun : {false, true}) {
            if (neverRun) {
                QSqlDatabase db = open(b);
                exec(db, model::tableStatements(before, b.columns));
                close();
            }
            const auto [plan, after] = undo(UndoRun::Ending::Commit);
            QVERIFY(plan.nothingToUndo);
            QVERIFY(plan.refused);
            QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(before.readers));
            QCOMPARE(model::canonicalLoans(after.loans), model::canonicalLoans(before.loans));
        }
    }

    // The undo's working tables get room in the session's buffers only where the session has had
    // no temporary table (the server refuses the setting after one): on a session that has, the
    // undo goes on as it is and takes the run back all the same.
    void sessionWithTemporaryTables()
    {
        const Backend &b = m_backends[QStringLiteral("pg")];
        const model::Library before{{{"7", "7"}, {"12", ""}, {"55", "x"}}, {"7", "12", "55", "55"}};
        for (const bool hadOne : {false, true}) {
            const QList<UndoCard> cards = runWithRecord(b, before, 9);
            UndoPlan plan;
            QString buffers;
            model::Library after;
            {
                QSqlDatabase db = open(b);
                if (hadOne)
                    exec(db, {QStringLiteral("create temp table before_the_undo (x integer)"),
                              QStringLiteral("insert into before_the_undo values (1)"), QStringLiteral("drop table before_the_undo")});
                LibQuery query(db);
                QuietView view;
                UndoRun undo(query, view, cards);
                undo.setBeforeCommit([&] {
                    QSqlQuery q(db);
                    QVERIFY(q.exec(QStringLiteral("show temp_buffers")) && q.next());
                    buffers = q.value(0).toString();
                });
                undo.execute(UndoRun::Ending::Commit);
                plan = undo.plan();
                after = readBack(db);
            }
            close();
            QCOMPARE(buffers, hadOne ? QStringLiteral("8MB") : QStringLiteral("256MB"));
            QVERIFY(!plan.refused);
            QCOMPARE(plan.readersBack, 3);
            QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(before.readers));
            QCOMPARE(model::canonicalLoans(after.loans), model::canonicalLoans(before.loans));
        }
    }

    // Another column padded with the loans: a value that held the padded number before the run
    // stays, and so does its card (a conflict, as for loans); the values the run moved go back, and
    // the undo counts and records them. A column gone since is left with partial, listed.
    void alsoColumn_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("heldBefore");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("passByPass");
        for (const char *backend : {"pg", "pg-sqlserver-texts", "sqlite"}) {
            for (const bool passByPass : {false, true}) {
                const char *method = passByPass ? "pass by pass" : "as a whole";
                QTest::addRow("%s, %s: moved values", backend, method) << backend << false << false << passByPass;
                QTest::addRow("%s, %s: a value that held the padded number", backend, method) << backend << true << false << passByPass;
                QTest::addRow("%s, %s: the table dropped since", backend, method) << backend << false << true << passByPass;
            }
        }
    }
    void alsoColumn()
    {
        QFETCH(QString, backend);
        QFETCH(bool, heldBefore);
        QFETCH(bool, dropped);
        QFETCH(bool, passByPass);
        const Backend &b = m_backends[backend];
        const model::Library before{{{"7", "7"}, {"12", "x"}}, {"7", "12"}};
        const AlsoColumn fines{QString(), QStringLiteral("lib_fine"), QStringLiteral("fi_card")};
        QStringList fineStatements{QStringLiteral("drop table if exists lib_fine"),
                                   QStringLiteral("create table lib_fine (fi_id integer, fi_card varchar(20))"),
                                   QStringLiteral("insert into lib_fine values (1, '7'), (2, '12'), (3, '12')")};
        if (heldBefore)
            fineStatements << QStringLiteral("insert into lib_fine values (4, '000000007')");
        CollectingSink record;
        {
            QSqlDatabase db = open(b);
            exec(db, model::tableStatements(before, b.columns) + fineStatements);
            LibQuery qrTmp(db);
            QuietView view;
            view.length = QStringLiteral("9");
            PaddingRun run(qrTmp, view);
            useDialect(b, run);
            // Both ways of computing the run record the values that held a padded number.
            run.setMethod(passByPass ? PaddingRun::Method::PassByPass : PaddingRun::Method::AsAWhole);
            run.setAlsoColumns({fines});
            PaddingReport report(&record);
            run.setReport(&report);
            run.execute();
            if (dropped)
                exec(db, {QStringLiteral("drop table lib_fine")});
        }
        close();
        const QList<UndoCard> cards = throughRecord(record.cards);
        for (const bool partial : {false, true}) {
            CollectingSink back;
            UndoPlan plan;
            model::Library after;
            QList<QStringList> finesAfter;
            {
                QSqlDatabase db = open(b);
                LibQuery query(db);
                QuietView view;
                UndoRun undo(query, view, cards);
                useDialect(b, undo);
                undo.setPartial(partial);
                undo.setAlsoColumns({fines});
                undo.setRecord(&back);
                undo.execute(UndoRun::Ending::Commit);
                plan = undo.plan();
                after = readBack(db);
                if (!dropped) {
                    QSqlQuery q(db);
                    QVERIFY(q.exec(QStringLiteral("select fi_card from lib_fine order by fi_id")));
                    while (q.next())
                        finesAfter << QStringList{q.value(0).toString()};
                }
            }
            close();
            if (!partial && (heldBefore || dropped)) {
                QVERIFY(plan.refused);
                QCOMPARE(after.readers.size(), 2);
                QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(model::run(before, 9).after.readers));
                continue;
            }
            QVERIFY(!plan.refused);
            if (dropped) {
                QCOMPARE(plan.alsoMissing, QStringList{fines.name()});
                QCOMPARE(model::canonicalReaders(after.readers), model::canonicalReaders(before.readers));
                QVERIFY(plan.alsoBack.isEmpty());
                return;
            }
            // 12's two fines go back; 7's too unless a fine held 000000007 before the run.
            QCOMPARE(plan.alsoBack.size(), 1);
            QCOMPARE(plan.alsoBack.first().values, heldBefore ? 2 : 3);
            if (heldBefore) {
                QCOMPARE(plan.conflicts.size(), 1);
                QCOMPARE(plan.conflicts.first().second, UndoPlan::Conflict::JoinedAlso);
                QCOMPARE(finesAfter, (QList<QStringList>{{"000000007"}, {"12"}, {"12"}, {"000000007"}}));
            } else {
                QCOMPARE(finesAfter, (QList<QStringList>{{"7"}, {"12"}, {"12"}}));
            }
            qint64 recorded = 0;
            for (const ChangedCard &card : back.cards) {
                if (card.also == fines.name())
                    recorded += card.loans;
            }
            QCOMPARE(recorded, plan.alsoBack.first().values);
            return;
        }
    }
};

QTEST_GUILESS_MAIN(TestUndo)
#include "tst_undo.moc"
