/*
 * Builds the SQL an undo runs: the record is staged in table(), a plan query classifies each of
 * its rows against lib_people and lib_jieshu as they are now into planTable(), queries read
 * figures, conflicts and row numbers from that plan, and updates move readers, passwords, loans
 * and padded columns back. Dialect differences come from m_tables (names, creating and dropping
 * the tables, where the plan's result goes), m_texts (insert shape, integer casts, joining rows
 * into one value, substrings) and m_sql (keys, password and card comparisons, concatenation).
 * Every update joins the plan and touches only the first row of each new number (rank_of_new = 1),
 * so a number shared by several rows moves once. Statements come back as lists of lines.
 */
#include "undo/UndoStatements.h"

#include <charconv>
#include <iterator>
#include <utility>

QString UndoStatements::table() const
{
    return m_tables.table();
}

// The plan table's name follows from the record table's, so both are dropped together by
// dropTables().
QString UndoStatements::planTable() const
{
    return table() + QStringLiteral("_plan");
}

QStringList UndoStatements::workingMemory() const
{
    return m_tables.workingMemory();
}

QStringList UndoStatements::readersEstimate() const
{
    return m_tables.readersEstimate();
}

QStringList UndoStatements::createTable() const
{
    return m_tables.createTable();
}

int UndoStatements::rowsPerInsert() const
{
    return m_texts.rowsPerInsert();
}

bool UndoStatements::parametersByColumn() const
{
    return m_texts.parametersByColumn();
}

bool UndoStatements::countsBeforePlan() const
{
    return m_texts.countsBeforePlan();
}

UndoStatements::ArrayText::ArrayText(qsizetype values)
{
    // About twelve characters per value plus the two braces, so most arrays are built without
    // growing.
    m_text.reserve(values * 12 + 2);
    m_text += u'{';
}

void UndoStatements::ArrayText::add(QStringView value)
{
    // std::exchange returns the old flag and sets it, so the comma goes before every value but the
    // first.
    if (std::exchange(m_any, true))
        m_text += u',';
    m_text += u'"';
    // Stretches without a quote or a backslash whole, each of those after a backslash.
    qsizetype from = 0;
    // Example: a"b copies a, adds a backslash, and starts the next stretch at the quote, giving
    // a\"b inside the quotes.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'"' || value[i] == u'\\') {
            m_text += value.sliced(from, i - from);
            m_text += u'\\';
            from = i;
        }
    }
    m_text += value.sliced(from);
    m_text += u'"';
}

void UndoStatements::ArrayText::add(qint64 value)
{
    // 24 chars hold any qint64: at most 19 digits and a sign.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    if (std::exchange(m_any, true))
        m_text += u',';
    m_text += u'"';
    m_text += QLatin1StringView(digits, end - digits);
    m_text += u'"';
}

// Closes the array and moves the text out, so take() is called once per array.
QString UndoStatements::ArrayText::take()
{
    m_text += u'}';
    return std::move(m_text);
}

QStringList UndoStatements::insertRows(int rows) const
{
    return m_texts.insertRows(table(), rows);
}

QStringList UndoStatements::planStatistics() const
{
    return m_texts.planStatistics(planTable());
}

QList<QStringList> UndoStatements::preparePlan() const
{
    return m_texts.preparePlan(m_sql, table());
}

// With countsBeforePlan() the reader and loan counts come from norvel_undo_readers and
// norvel_undo_loans made earlier; otherwise they are CTEs here. With `loansInPlan` false,
// loans_now is 0 throughout.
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
        // Readers::Every counts every reader grouped by key; otherwise only keys among the
        // record's old and new numbers (ids). Both give the same counts for those keys, since only
        // they are joined below.
        const bool every = readers == Readers::Every;
        if (!every) {
            ctes << QStringLiteral("ids as (select %1 as k from %2 union select %3 from %2)").arg(key(QStringLiteral("new_number")), T,
                                                                                                 key(QStringLiteral("old_number")));
        }
        // Per key: n readers, follows those whose password still compares equal to their card
        // number, empties those with an empty password.
        ctes << QStringLiteral("readers as (select %1 as k, count(*) as n,").arg(cardKey)
             << QStringLiteral("    sum(case when %1 then 1 else 0 end) as follows,").arg(stillTheRuns)
             << QStringLiteral("    sum(case when %1 then 1 else 0 end) as empties").arg(m_sql.emptyPassword(QStringLiteral("p.pe_passwd")))
             << (every ? QStringLiteral("  from lib_people p group by %1),").arg(cardKey)
                       : QStringLiteral("  from lib_people p where %1 in (select k from ids) group by %1),").arg(cardKey));
        // exactLoans takes the summed counts from CardSql::loanCounts(); otherwise each lib_jieshu
        // row counts as one loan. Only the record's new numbers are counted.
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
    // expected, via padded, counts the reader rows whose number the run changed, so under_new
    // above it means readers the run did not put there.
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
    // Codes are tested in order, the first that holds wins: no reader under the new number is no
    // conflict (gone); then old number taken (O), more readers than expected (M), joined loans
    // (J), joined other values (K), readers not told apart (D), and for L or A rows any reader
    // under either number (L). Example for D: sf = 1, se = 0, follows = 3, so follows > sf + se.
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
    // action: C for a conflict, N for a gone reader, P when only the password goes back (same
    // number), R for what moves; anything else is N.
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
    // Any text m_tables needs before the query (such as a create) comes first.
    QStringList lines;
    if (const QString before = m_tables.planTableBefore(); !before.isEmpty())
        lines << before;
    lines << QStringLiteral("with ") + ctes.first();
    // ", " joins two CTEs only when the next piece starts a new one and the one before did not
    // already end with a comma; lines starting with a space continue the CTE above.
    for (qsizetype i = 1; i < ctes.size(); ++i)
        lines << (ctes[i].startsWith(u' ') || ctes[i - 1].endsWith(u',') ? QString() : QStringLiteral(", ")) + ctes[i];
    // The select line and its middle columns, then any clause m_tables puts between them and the
    // final "from c".
    lines << columns.first() << columns.mid(1, columns.size() - 2);
    if (const QString into = m_tables.planTableInto(); !into.isEmpty())
        lines << into;
    lines << columns.last();
    return lines;
}

// kept example: sf + se + sx = 3, under_new = 2, restores = 1 gives min(2, 3) - 1 = 1 password
// changed since.
QStringList UndoStatements::planFigures() const
{
    // On the first row of each number: its readers, the passwords going back, the loans; and the
    // run's passwords there that changed since (those of its fates, as far as readers are left,
    // less the ones going back).
    const QString first = QStringLiteral("case when rank_of_new = 1 then %1 else 0 end");
    const QString fates = QStringLiteral("(sf + se + sx)");
    const QString kept = QStringLiteral("(case when under_new < %1 then under_new else %1 end) - restores").arg(fates);
    // Counts are per (action, reason), with number-wide figures taken from each number's first row
    // only, so shared numbers are not counted twice.
    return {QStringLiteral("select action, reason, count(*), sum(%1), sum(%2),").arg(first.arg(QStringLiteral("under_new")),
                                                                                       first.arg(QStringLiteral("restores"))),
            QStringLiteral("       sum(%1), sum(%2)").arg(first.arg(QStringLiteral("loans_now")), first.arg(kept)),
            QStringLiteral("from %1 group by action, reason").arg(planTable())};
}

QStringList UndoStatements::conflicts() const
{
    return {QStringLiteral("select seq, reason from %1 where action = 'C' order by seq").arg(planTable())};
}

// Readers with a changed number that the plan left alone: those whose new number has no reader
// now.
QStringList UndoStatements::leftAsTheyAre() const
{
    return {QStringLiteral("select seq from %1 where action = 'N' and kind = 'R' and old_number <> new_number order by seq")
                .arg(planTable())};
}

// Only R and P rows; the order of these nine values is what the caller splits each value into.
QStringList UndoStatements::takenBack() const
{
    // The row's numbers as one text, separated by commas: one value to fetch per row instead of nine.
    const QStringList numbers{QStringLiteral("seq"), QStringLiteral("rank_of_new"), QStringLiteral("under_new"), QStringLiteral("follows"),
                              QStringLiteral("empties"), QStringLiteral("sf + se"), QStringLiteral("sx"),
                              QStringLiteral("case when rank_of_new = 1 and action = 'R' then loans_now else 0 end"),
                              QStringLiteral("first_of_new")};
    const QString integer = m_texts.integerText();
    QStringList texts;
    for (const QString &number : numbers)
        texts << QStringLiteral("cast(%1 as %2)").arg(number, integer);
    const QString comma = m_sql.concatOperator() + QStringLiteral("','") + m_sql.concatOperator();
    const QString line = texts.mid(0, 5).join(comma) + comma + u'\n' + QStringLiteral("       ") + texts.mid(5).join(comma);
    const QString where = QStringLiteral("from %1 where action in ('R', 'P')").arg(planTable());
    // When the dialect can join rows, LinesPerValue rows go into one value by grouping on seq /
    // LinesPerValue; otherwise one row per value, ordered by seq.
    if (const QString joined = m_texts.joinedLines(line); !joined.isEmpty())
        return {QStringLiteral("select ") + joined, where + QStringLiteral(" group by seq / %1").arg(LinesPerValue)};
    return {QStringLiteral("select ") + line, where + QStringLiteral(" order by seq")};
}

bool UndoStatements::loansCountedByUpdate() const
{
    return m_texts.loansCountedByUpdate();
}

QStringList UndoStatements::moveLoansBack() const
{
    // Keys compare trimmed numbers, so trailing spaces in js_libcard do not stop a loan from
    // moving.
    const QStringList update{QStringLiteral("update lib_jieshu set js_libcard = u.old_number"), QStringLiteral("from %1 u").arg(planTable()),
                             QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 and ")
                                 + key(QStringLiteral("rtrim(lib_jieshu.js_libcard)")) + u'=' + key(QStringLiteral("u.new_number"))};
    // Without counting by the server the plain update is returned; its changed-row count is all
    // the caller gets.
    if (!loansCountedByUpdate())
        return update;
    // The loans each card's update moved, as the server counts them while it moves them.
    const QString integer = m_texts.integerText();
    const QString line = QStringLiteral("cast(seq as %1)%2','%2cast(count(*) as %1)").arg(integer, m_sql.concatOperator());
    // The update moves the loans inside a CTE and returns the plan row seq of each moved loan;
    // counting those per seq gives each card's loans as moved.
    QStringList counted{QStringLiteral("with moved as (")};
    counted << update << QStringLiteral("returning u.seq)");
    // The inner select names each seq's text "line", which joinedLines() then gathers
    // LinesPerValue rows at a time.
    if (const QString joined = m_texts.joinedLines(QStringLiteral("line")); !joined.isEmpty()) {
        counted << QStringLiteral("select %1 from (select seq, %2 as line from moved group by seq) m").arg(joined, line)
                << QStringLiteral("group by seq / %1").arg(LinesPerValue);
    } else {
        counted << QStringLiteral("select %1 from moved group by seq").arg(line);
    }
    return counted;
}

QStringList UndoStatements::alsoValues(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = QStringLiteral("a.") + also.columnIdentifier(m_sql.dialect());
    // The values of the padded column that each moving number's first row will change, counted per
    // seq by the same trimmed key as alsoBack().
    return {QStringLiteral("select u.seq, count(*) from %1 u join %2 a on %3 = %4").arg(planTable(), table, key(m_sql.trimmed(column)),
                                                                                         key(QStringLiteral("u.new_number"))),
            QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 group by u.seq")};
}

QStringList UndoStatements::alsoBack(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    // The column identifiers come from the AlsoColumn for the connected dialect.
    return {QStringLiteral("update %1 set %2 = u.old_number").arg(table, also.columnIdentifier(m_sql.dialect())),
            QStringLiteral("from %1 u").arg(planTable()),
            QStringLiteral("where u.action = 'R' and u.rank_of_new = 1 and ") + key(m_sql.trimmed(column)) + u'='
                + key(QStringLiteral("u.new_number"))};
}

// Yields the reader's old number as a text: when the stored id is as long as the new number, it is
// built from the current id; any other length gets the record's old number.
QString UndoStatements::ownOldNumber() const
{
    const QString concat = m_sql.concatOperator();
    const QString current = QStringLiteral("rtrim(lib_people.pe_id)");
    const QString newLength = m_sql.len(QStringLiteral("u.new_number"));
    const QString oldLength = m_sql.len(QStringLiteral("u.old_number"));
    // An undo takes the zeros off the front; a redo (the undo of an undo) puts the old number's
    // zeros back in front.
    const QString zerosBack = m_texts.part(QStringLiteral("u.old_number"), QStringLiteral("1"), oldLength + QStringLiteral(" - ") + newLength)
        + concat + current;
    // An undo drops the leading new length − old length characters of the current id.
    const QString zerosOff = m_texts.rest(current, newLength + QStringLiteral(" - ") + oldLength + QStringLiteral(" + 1"));
    const QString own = QStringLiteral("case when %1 >= %2 then %3 else %4 end").arg(oldLength, newLength, zerosBack, zerosOff) + concat
        + m_texts.rest(QStringLiteral("u.old_number"), oldLength + QStringLiteral(" + 1"));
    return QStringLiteral("case when %1 = %2 then %3 else u.old_number end").arg(m_sql.len(QStringLiteral("lib_people.pe_id")), newLength, own);
}

QStringList UndoStatements::passwordsBack() const
{
    // Readers were already told apart by the plan (conflict D otherwise), so per number at most
    // one of F and E applies.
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

// P rows are excluded: their number did not change, only their password goes back.
QStringList UndoStatements::readersBack() const
{
    return {QStringLiteral("update lib_people set pe_id = ") + ownOldNumber(),
            QStringLiteral("from %1 u").arg(planTable()),
            QStringLiteral("where u.action = 'R' and u.kind = 'R' and u.rank_of_new = 1 and ") + key(QStringLiteral("rtrim(lib_people.pe_id)"))
                + u'=' + key(QStringLiteral("u.new_number"))};
}

// Drops what m_tables created, the plan table included.
QStringList UndoStatements::dropTable() const
{
    return m_tables.dropTables();
}
