#include "undo/UndoStatements.h"

using Dialect = CardSql::Dialect;

QString UndoStatements::table() const
{
    switch (m_server) {
    case Dialect::SqlServer:
        return QStringLiteral("#norvel_undo");
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    return QStringLiteral("norvel_undo");
}

QString UndoStatements::planTable() const
{
    return table() + QStringLiteral("_plan");
}

QStringList UndoStatements::workingMemory() const
{
    switch (m_server) {
    case Dialect::PostgreSQL:
        // A session without a schema for temporary tables has had none (one made by this session
        // is there until it ends).
        return {QStringLiteral("select set_config('temp_buffers', '256MB', true) where pg_my_temp_schema() = 0")};
    case Dialect::SQLite:
    case Dialect::SqlServer:
        break;
    }
    return {};
}

QStringList UndoStatements::readersEstimate() const
{
    switch (m_server) {
    case Dialect::PostgreSQL:
        return {QStringLiteral("select cast(reltuples as bigint) from pg_class where oid = to_regclass('lib_people')")};
    case Dialect::SQLite:
    case Dialect::SqlServer:
        break;
    }
    return {};
}

QStringList UndoStatements::createTable() const
{
    switch (m_server) {
    case Dialect::PostgreSQL:
        // The numbers' columns take pe_id's collation (a cast keeps it), so that the record's numbers
        // group and compare as the card numbers do, under a case-insensitive collation too. The
        // counts are integers (a card's loans are far fewer than 2^31; a record that says otherwise
        // stops the insert): the plan's sums of bigints would keep a numeric per number.
        return {QStringLiteral("create temp table norvel_undo on commit drop as"),
                QStringLiteral("select cast(0 as integer) as seq, cast(p.pe_id as text) as old_number, cast(p.pe_id as text) as new_number,"),
                QStringLiteral("  cast('' as text) as kind, cast('' as text) as pw, cast(0 as integer) as loans, cast(0 as integer) as joined,"),
                QStringLiteral("  cast(0 as integer) as also_joined from lib_people p where 1 = 0")};
    case Dialect::SQLite:
        return {QStringLiteral("create temp table norvel_undo (seq integer, old_number text, new_number text, kind text, pw text,"),
                QStringLiteral("  loans integer, joined integer, also_joined integer)")};
    case Dialect::SqlServer:
        break;
    }
    // Compared with the library's columns in the library's collation, not tempdb's.
    return {QStringLiteral("create table #norvel_undo (seq int, old_number nvarchar(255) collate database_default,"),
            QStringLiteral("  new_number nvarchar(255) collate database_default, kind char(1), pw char(1), loans bigint, joined bigint,"),
            QStringLiteral("  also_joined bigint)")};
}

int UndoStatements::rowsPerInsert() const
{
    switch (m_sql.dialect()) {
    case Dialect::SqlServer:
        return 250;
    case Dialect::PostgreSQL:
        return 20000;
    case Dialect::SQLite:
        break;
    }
    return 1000;
}

bool UndoStatements::parametersByColumn() const
{
    switch (m_sql.dialect()) {
    case Dialect::PostgreSQL:
        return true;
    case Dialect::SQLite:
    case Dialect::SqlServer:
        break;
    }
    return false;
}

bool UndoStatements::countsBeforePlan() const
{
    switch (m_sql.dialect()) {
    case Dialect::SQLite:
        return true;
    case Dialect::PostgreSQL:
    case Dialect::SqlServer:
        break;
    }
    return false;
}

QString UndoStatements::arrayOf(const QStringList &values)
{
    QString array;
    array.reserve(values.size() * 12 + 2);
    array += u'{';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            array += u',';
        array += u'"';
        for (const QChar c : values[i]) {
            if (c == u'"' || c == u'\\')
                array += u'\\';
            array += c;
        }
        array += u'"';
    }
    array += u'}';
    return array;
}

QStringList UndoStatements::insertRows(int rows) const
{
    if (parametersByColumn()) {
        return {QStringLiteral("insert into %1 (seq, old_number, new_number, kind, pw, loans, joined, also_joined)").arg(table()),
                QStringLiteral("select * from unnest(cast(? as integer[]), cast(? as text[]), cast(? as text[]), cast(? as text[]),"),
                QStringLiteral("  cast(? as text[]), cast(? as integer[]), cast(? as integer[]), cast(? as integer[]))")};
    }
    QStringList values;
    QString integer;
    switch (m_sql.dialect()) {
    case Dialect::SqlServer:
        integer = QStringLiteral("int");
        break;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        integer = QStringLiteral("integer");
        break;
    }
    for (int i = 0; i < rows; ++i)
        values << QStringLiteral("(cast(? as %1), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint))").arg(integer);
    return {QStringLiteral("insert into %1 (seq, old_number, new_number, kind, pw, loans, joined, also_joined) values").arg(table()),
            values.join(QStringLiteral(",\n"))};
}

QStringList UndoStatements::planStatistics() const
{
    switch (m_sql.dialect()) {
    case Dialect::PostgreSQL:
        return {QStringLiteral("analyze norvel_undo_plan")};
    case Dialect::SQLite:
    case Dialect::SqlServer:
        break;
    }
    return {};
}

QList<QStringList> UndoStatements::preparePlan() const
{
    switch (m_sql.dialect()) {
    case Dialect::PostgreSQL:
        return {{QStringLiteral("set local default_statistics_target = 10")}, {QStringLiteral("analyze ") + table()},
                {QStringLiteral("set local jit = off")}};
    case Dialect::SqlServer:
        return {};
    case Dialect::SQLite:
        break;
    }
    const QString T = table();
    const QString cardKey = key(QStringLiteral("rtrim(p.pe_id)"));
    const QString loanKey = key(QStringLiteral("rtrim(j.js_libcard)"));
    const QString stillTheRuns = m_sql.comparedPassword(QStringLiteral("p.pe_passwd")) + u'=' + m_sql.comparedCard(QStringLiteral("p.pe_id"));
    // The key column compares as the card numbers do: its declared collation is theirs.
    const QString keyColumn = m_sql.comparedExpression(QStringLiteral("k text")).remove(u'(').remove(u')');
    return {{QStringLiteral("create temp table norvel_undo_readers (%1, n integer, follows integer, empties integer)").arg(keyColumn)},
            {QStringLiteral("insert into norvel_undo_readers"),
             QStringLiteral("select %1, count(*), sum(case when %2 then 1 else 0 end), sum(case when %3 then 1 else 0 end)")
                 .arg(cardKey, stillTheRuns, m_sql.emptyPassword(QStringLiteral("p.pe_passwd"))),
             QStringLiteral("from lib_people p where %1 in (select %2 from %3 union select %4 from %3) group by %1")
                 .arg(cardKey, key(QStringLiteral("new_number")), T, key(QStringLiteral("old_number")))},
            {QStringLiteral("create index temp.norvel_undo_readers_k on norvel_undo_readers (k)")},
            {QStringLiteral("create temp table norvel_undo_loans (%1, n integer)").arg(keyColumn)},
            {QStringLiteral("insert into norvel_undo_loans"),
             QStringLiteral("select %1, count(*) from lib_jieshu j where %1 in (select %2 from %3) group by %1")
                 .arg(loanKey, key(QStringLiteral("new_number")), T)},
            {QStringLiteral("create index temp.norvel_undo_loans_k on norvel_undo_loans (k)")}};
}

QStringList UndoStatements::plan(bool loansInPlan, Readers readers) const
{
    const QString T = table();
    const QString cardKey = key(QStringLiteral("rtrim(p.pe_id)"));
    const QString loanKey = key(QStringLiteral("rtrim(j.js_libcard)"));
    const QString stillTheRuns = m_sql.comparedPassword(QStringLiteral("p.pe_passwd")) + u'=' + m_sql.comparedCard(QStringLiteral("p.pe_id"));
    const bool countedBefore = countsBeforePlan();
    const QString readersTable = countedBefore ? QStringLiteral("norvel_undo_readers") : QStringLiteral("readers");
    const QString loansTable = countedBefore ? QStringLiteral("norvel_undo_loans") : QStringLiteral("loans");
    QStringList ctes;
    if (!countedBefore) {
        const bool every = readers == Readers::Every;
        if (!every) {
            ctes << QStringLiteral("ids as (select %1 as k from %2 union select %3 from %2)").arg(key(QStringLiteral("new_number")), T,
                                                                                                 key(QStringLiteral("old_number")));
        }
        ctes << QStringLiteral("readers as (select %1 as k, count(*) as n,").arg(cardKey)
             << QStringLiteral("    sum(case when %1 then 1 else 0 end) as follows,").arg(stillTheRuns)
             << QStringLiteral("    sum(case when %1 then 1 else 0 end) as empties").arg(m_sql.emptyPassword(QStringLiteral("p.pe_passwd")))
             << (every ? QStringLiteral("  from lib_people p group by %1),").arg(cardKey)
                       : QStringLiteral("  from lib_people p where %1 in (select k from ids) group by %1),").arg(cardKey));
        if (loansInPlan) {
            ctes << (m_sql.columns().exactLoans
                         ? QStringLiteral("loans as (select %1 as k, sum(j.loans) as n from %2 j").arg(loanKey, CardSql::loanCounts())
                         : QStringLiteral("loans as (select %1 as k, count(*) as n from lib_jieshu j").arg(loanKey))
                 << QStringLiteral("  where %1 in (select %2 from %3) group by %1),").arg(loanKey, key(QStringLiteral("new_number")), T);
        }
    }
    // Each new number of the record: its first row (which stands for it in the updates), and of its
    // readers how many the run padded there and their password fates (F the card number, E empty,
    // X emptied by an undo). Grouped, not ranked: a window over the record would sort it.
    const QString ofReaders = QStringLiteral("sum(case when kind = 'R' and %1 then %2 else 0 end) as %3");
    ctes << QStringLiteral("grp as (select %1 as k, min(seq) as first,").arg(key(QStringLiteral("new_number")))
         << QStringLiteral("    ") + ofReaders.arg(QStringLiteral("old_number <> new_number"), QStringLiteral("1"), QStringLiteral("padded")) + u','
         << QStringLiteral("    ") + ofReaders.arg(QStringLiteral("pw = 'F'"), QStringLiteral("1"), QStringLiteral("sf")) + QStringLiteral(", ")
                + ofReaders.arg(QStringLiteral("pw = 'E'"), QStringLiteral("1"), QStringLiteral("se")) + u','
         << QStringLiteral("    ") + ofReaders.arg(QStringLiteral("pw = 'X'"), QStringLiteral("1"), QStringLiteral("sx")) + QStringLiteral(", ")
                + ofReaders.arg(QStringLiteral("1 = 1"), QStringLiteral("joined"), QStringLiteral("joined")) + u','
         << QStringLiteral("    ") + ofReaders.arg(QStringLiteral("1 = 1"), QStringLiteral("also_joined"), QStringLiteral("also_joined"))
         << QStringLiteral("  from %1 group by %2),").arg(T, key(QStringLiteral("new_number")))
         << QStringLiteral("f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,")
         << QStringLiteral("    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,")
         << QStringLiteral("    coalesce(rn.empties, 0) as empties, %1 as loans_now, coalesce(g.padded, 0) as expected,")
                .arg(loansInPlan ? QStringLiteral("coalesce(ln.n, 0)") : QStringLiteral("0"))
         << QStringLiteral("    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,")
         << QStringLiteral("    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,")
         << QStringLiteral("    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new")
         << QStringLiteral("  from %1 u").arg(T)
         << QStringLiteral("  left join %1 rn on rn.k = %2").arg(readersTable, key(QStringLiteral("u.new_number")))
         << QStringLiteral("  left join %1 ro on ro.k = %2").arg(readersTable, key(QStringLiteral("u.old_number")));
    if (loansInPlan)
        ctes << QStringLiteral("  left join %1 ln on ln.k = %2").arg(loansTable, key(QStringLiteral("u.new_number")));
    ctes << QStringLiteral("  left join grp g on g.k = %1),").arg(key(QStringLiteral("u.new_number")))
         // Every conflict and its reason, once. Readers of one number are told apart by their
         // passwords: those still the card number (follows) came from F or E, the empty ones
         // (empties) from X. They cannot be told apart when both F and E are there, or when more
         // readers than those have such a password (a reader whose password the run did not set).
         << QStringLiteral("c as (select f.*,")
         << QStringLiteral("  case when f.kind = 'R' and f.under_new = 0 then ''")
         << QStringLiteral("       when f.kind = 'R' and f.old_number <> f.new_number and f.under_old > 0 then 'O'")
         << QStringLiteral("       when f.kind = 'R' and f.old_number <> f.new_number and f.under_new > f.expected then 'M'")
         << QStringLiteral("       when f.kind = 'R' and f.old_number <> f.new_number and f.joined > 0 then 'J'")
         << QStringLiteral("       when f.kind = 'R' and f.old_number <> f.new_number and f.also_joined > 0 then 'K'")
         << QStringLiteral("       when f.kind = 'R' and ((f.sf > 0 and f.se > 0 and f.follows > 0) or (f.sf + f.se > 0 and f.follows > f.sf + f.se)")
         << QStringLiteral("                              or (f.sx > 0 and f.empties > f.sx)) then 'D'")
         << QStringLiteral("       when f.kind in ('L', 'A') and (f.under_new > 0 or f.under_old > 0) then 'L'")
         << QStringLiteral("       else '' end as reason")
         << QStringLiteral("  from f)");
    const QStringList columns{
        QStringLiteral("select c.*,"),
        QStringLiteral("  case when c.reason <> '' then 'C'"),
        QStringLiteral("       when c.kind = 'R' and c.under_new = 0 then 'N'"),
        QStringLiteral("       when c.kind = 'R' and c.old_number = c.new_number then 'P'"),
        QStringLiteral("       when c.kind = 'R' then 'R'"),
        // A number found only in loans whose loans are gone needs nothing; where the loans are
        // counted by their update, one with none moves nothing there.
        loansInPlan ? QStringLiteral("       when c.kind = 'L' and c.loans_now > 0 then 'R'") : QStringLiteral("       when c.kind = 'L' then 'R'"),
        QStringLiteral("       when c.kind = 'A' then 'R'"),
        QStringLiteral("       else 'N' end as action,"),
        // The passwords that go back (see passwordsBack()), on every row of the number.
        QStringLiteral("  case when c.kind = 'R' and c.reason = '' and c.under_new > 0"),
        QStringLiteral("       then (case when c.sf + c.se > 0 then c.follows else 0 end) + (case when c.sx > 0 then c.empties else 0 end)"),
        QStringLiteral("       else 0 end as restores"),
        QStringLiteral("from c")};
    QStringList lines;
    switch (m_server) {
    case Dialect::PostgreSQL:
        lines << QStringLiteral("create temp table norvel_undo_plan on commit drop as");
        break;
    case Dialect::SQLite:
        lines << QStringLiteral("create temp table norvel_undo_plan as");
        break;
    case Dialect::SqlServer:
        break;
    }
    lines << QStringLiteral("with ") + ctes.first();
    for (qsizetype i = 1; i < ctes.size(); ++i)
        lines << (ctes[i].startsWith(u' ') || ctes[i - 1].endsWith(u',') ? QString() : QStringLiteral(", ")) + ctes[i];
    lines << columns.first() << columns.mid(1, columns.size() - 2);
    switch (m_server) {
    case Dialect::SqlServer:
        lines << QStringLiteral("into #norvel_undo_plan");
        break;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    lines << columns.last();
    return lines;
}

QStringList UndoStatements::planFigures() const
{
    // On the first row of each number: its readers, the passwords going back, the loans; and the
    // run's passwords there that changed since (those of its fates, as far as readers are left,
    // less the ones going back).
    const QString first = QStringLiteral("case when rank_of_new = 1 then %1 else 0 end");
    const QString fates = QStringLiteral("(sf + se + sx)");
    const QString kept = QStringLiteral("(case when under_new < %1 then under_new else %1 end) - restores").arg(fates);
    return {QStringLiteral("select action, reason, count(*), sum(%1), sum(%2),").arg(first.arg(QStringLiteral("under_new")),
                                                                                       first.arg(QStringLiteral("restores"))),
            QStringLiteral("       sum(%1), sum(%2)").arg(first.arg(QStringLiteral("loans_now")), first.arg(kept)),
            QStringLiteral("from %1 group by action, reason").arg(planTable())};
}

QStringList UndoStatements::conflicts() const
{
    return {QStringLiteral("select seq, reason from %1 where action = 'C' order by seq").arg(planTable())};
}

QStringList UndoStatements::leftAsTheyAre() const
{
    return {QStringLiteral("select seq from %1 where action = 'N' and kind = 'R' and old_number <> new_number order by seq")
                .arg(planTable())};
}

QStringList UndoStatements::takenBack() const
{
    // The row's numbers as one text, separated by commas: one value to fetch per row instead of nine.
    const QStringList numbers{QStringLiteral("seq"), QStringLiteral("rank_of_new"), QStringLiteral("under_new"), QStringLiteral("follows"),
                              QStringLiteral("empties"), QStringLiteral("sf + se"), QStringLiteral("sx"),
                              QStringLiteral("case when rank_of_new = 1 and action = 'R' then loans_now else 0 end"),
                              QStringLiteral("first_of_new")};
    QString integer;
    switch (m_sql.dialect()) {
    case Dialect::SqlServer:
        integer = QStringLiteral("varchar(20)");
        break;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        integer = QStringLiteral("text");
        break;
    }
    QStringList texts;
    for (const QString &number : numbers)
        texts << QStringLiteral("cast(%1 as %2)").arg(number, integer);
    const QString comma = m_sql.concatOperator() + QStringLiteral("','") + m_sql.concatOperator();
    return {QStringLiteral("select ") + texts.mid(0, 5).join(comma) + comma,
            QStringLiteral("       ") + texts.mid(5).join(comma),
            QStringLiteral("from %1 where action in ('R', 'P') order by seq").arg(planTable())};
}

bool UndoStatements::loansCountedByUpdate() const
{
    switch (m_sql.dialect()) {
    case Dialect::PostgreSQL:
        return true;
    case Dialect::SQLite:
    case Dialect::SqlServer:
        break;
    }
    return false;
}

QStringList UndoStatements::moveLoansBack() const
{
    const QStringList update{QStringLiteral("update lib_jieshu set js_libcard = u.old_number"), QStringLiteral("from %1 u").arg(planTable()),
                             QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 and ")
                                 + key(QStringLiteral("rtrim(lib_jieshu.js_libcard)")) + u'=' + key(QStringLiteral("u.new_number"))};
    if (!loansCountedByUpdate())
        return update;
    // The loans each card's update moved, as the server counts them while it moves them.
    return QStringList{QStringLiteral("with moved as (")} + update
        + QStringList{QStringLiteral("returning u.seq)"), QStringLiteral("select seq, count(*) from moved group by seq")};
}

QStringList UndoStatements::alsoValues(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = QStringLiteral("a.") + also.columnIdentifier(m_sql.dialect());
    return {QStringLiteral("select u.seq, count(*) from %1 u join %2 a on %3 = %4").arg(planTable(), table, key(m_sql.trimmed(column)),
                                                                                         key(QStringLiteral("u.new_number"))),
            QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 group by u.seq")};
}

QStringList UndoStatements::alsoBack(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    return {QStringLiteral("update %1 set %2 = u.old_number").arg(table, also.columnIdentifier(m_sql.dialect())),
            QStringLiteral("from %1 u").arg(planTable()),
            QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 and ") + key(m_sql.trimmed(column)) + u'='
                + key(QStringLiteral("u.new_number"))};
}

QString UndoStatements::ownOldNumber() const
{
    QString part;   // the characters of a text from a position on, so many or all
    QString rest;
    switch (m_sql.dialect()) {
    case Dialect::SqlServer:
        part = QStringLiteral("substring(%1, %2, %3)");
        rest = QStringLiteral("substring(%1, %2, 4000)");
        break;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        part = QStringLiteral("substr(%1, %2, %3)");
        rest = QStringLiteral("substr(%1, %2)");
        break;
    }
    const QString concat = m_sql.concatOperator();
    const QString current = QStringLiteral("rtrim(lib_people.pe_id)");
    const QString newLength = m_sql.len(QStringLiteral("u.new_number"));
    const QString oldLength = m_sql.len(QStringLiteral("u.old_number"));
    // An undo takes the zeros off the front; a redo (the undo of an undo) puts the old number's
    // zeros back in front.
    const QString zerosBack = part.arg(QStringLiteral("u.old_number"), QStringLiteral("1"), oldLength + QStringLiteral(" - ") + newLength)
        + concat + current;
    const QString zerosOff = rest.arg(current, newLength + QStringLiteral(" - ") + oldLength + QStringLiteral(" + 1"));
    const QString own = QStringLiteral("case when %1 >= %2 then %3 else %4 end").arg(oldLength, newLength, zerosBack, zerosOff) + concat
        + rest.arg(QStringLiteral("u.old_number"), oldLength + QStringLiteral(" + 1"));
    return QStringLiteral("case when %1 = %2 then %3 else u.old_number end").arg(m_sql.len(QStringLiteral("lib_people.pe_id")), newLength, own);
}

QStringList UndoStatements::passwordsBack() const
{
    const QString stillTheRuns = m_sql.comparedPassword(QStringLiteral("lib_people.pe_passwd")) + u'='
        + m_sql.comparedCard(QStringLiteral("lib_people.pe_id"));
    const QString empty = m_sql.emptyPassword(QStringLiteral("lib_people.pe_passwd"));
    const QString own = ownOldNumber();
    // A number's readers were told apart by the plan: a password still the card number goes back
    // as its F (the reader's old number) or its E (empty), never both; an empty one as its X.
    return {QStringLiteral("update lib_people set pe_passwd = case when u.sf + u.se > 0 and %1 then").arg(stillTheRuns),
            QStringLiteral("    case when u.sf > 0 then %1 else '' end else %1 end").arg(own),
            QStringLiteral("from %1 u").arg(planTable()),
            QStringLiteral("where u.action in ('R', 'P') and u.rank_of_new = 1 and ") + key(QStringLiteral("rtrim(lib_people.pe_id)"))
                + u'=' + key(QStringLiteral("u.new_number")),
            QStringLiteral("  and ((u.sf + u.se > 0 and %1) or (u.sx > 0 and %2))").arg(stillTheRuns, empty)};
}

QStringList UndoStatements::readersBack() const
{
    return {QStringLiteral("update lib_people set pe_id = ") + ownOldNumber(),
            QStringLiteral("from %1 u").arg(planTable()),
            QStringLiteral("where u.action = 'R' and u.kind = 'R' and u.rank_of_new = 1 and ") + key(QStringLiteral("rtrim(lib_people.pe_id)"))
                + u'=' + key(QStringLiteral("u.new_number"))};
}

QStringList UndoStatements::dropTable() const
{
    switch (m_server) {
    case Dialect::SQLite:
        return {QStringLiteral("drop table if exists temp.norvel_undo_plan"), QStringLiteral("drop table if exists temp.norvel_undo_loans"),
                QStringLiteral("drop table if exists temp.norvel_undo_readers"), QStringLiteral("drop table if exists temp.norvel_undo")};
    case Dialect::SqlServer:
        return {QStringLiteral("drop table #norvel_undo_plan"), QStringLiteral("drop table #norvel_undo")};
    case Dialect::PostgreSQL:
        break;
    }
    return {};
}
