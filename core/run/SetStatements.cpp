#include "run/SetStatements.h"

#include "run/SetDialect.h"

namespace {

// A select as a subquery: its lines indented, between the lines that open and close it.
QStringList subquery(const QString &open, const QStringList &select, const QString &indent, const QString &close)
{
    QStringList lines{open};
    for (const QString &line : select)
        lines << indent + line;
    return lines << close;
}

} // namespace

const SetDialect &SetStatements::server() const
{
    return SetDialect::of(m_sql.dialect());
}

QString SetStatements::zeros(const QString &count) const
{
    return server().zeros(count, m_length);
}

QString SetStatements::keyColumn(const QString &column) const
{
    return server().workingTablesKeepTypes() ? column : m_sql.comparedExpression(column);
}

QString SetStatements::steps(const QString &n) const
{
    // The twelve-zero steps before the last one: while L - length > 12.
    return QStringLiteral("((%1 - %2 - 1) / 12)").arg(m_length).arg(n);
}

QString SetStatements::onCommitDrop() const
{
    return server().dropsWorkingTablesAtCommit() ? QStringLiteral(" on commit drop") : QString();
}

QStringList SetStatements::cards() const
{
    return QStringList{QStringLiteral("create temp table norvel_cards%1 as").arg(onCommitDrop())} << grouping();
}

QStringList SetStatements::grouping() const
{
    const QString shorter = QStringLiteral(" between 1 and ") + number(m_length - 1);
    const QString empty = m_sql.emptyPassword(QStringLiteral("pe_passwd"));
    // Where every number of a card is its key's text, the key gives its number and length, and each
    // group keeps two values less (less of a large grouping spills to disk).
    const QString numberAndLength = cardsAreTexts() ? QStringLiteral("K as v, length(K) as n") : QStringLiteral("min(V) as v, min(N) as n");
    QStringList lines{
        QStringLiteral("select K as key, ") + numberAndLength + QStringLiteral(", sum(R) as readers, sum(F) as follows,"),
        QStringLiteral("       sum(E) as empties, sum(L) as loans, sum(A) as also"),
        QStringLiteral("from ("),
        QStringLiteral("  select ") + key(QStringLiteral("rtrim(pe_id)")) + QStringLiteral(" as K, rtrim(pe_id) as V, ")
            + m_sql.len(QStringLiteral("pe_id")) + QStringLiteral(" as N, 1 as R,"),
        QStringLiteral("         case when ") + empty + QStringLiteral(" then 0 when ") + m_sql.comparedCard(QStringLiteral("pe_id"))
            + u'=' + m_sql.comparedPassword(QStringLiteral("pe_passwd")) + QStringLiteral(" then 1 else 0 end as F,"),
        QStringLiteral("         case when ") + empty + QStringLiteral(" then 1 else 0 end as E, 0 as L, 0 as A"),
        QStringLiteral("  from lib_people where ") + m_sql.len(QStringLiteral("pe_id")) + shorter,
        QStringLiteral("  union all")};
    if (m_sql.columns().exactLoans) {
        lines << QStringLiteral("  select ") + key(QStringLiteral("rtrim(js_libcard)")) + QStringLiteral(", rtrim(js_libcard), ")
                     + m_sql.len(QStringLiteral("js_libcard")) + QStringLiteral(", 0, 0, 0, loans, 0")
              << QStringLiteral("  from norvel_loans where ") + m_sql.len(QStringLiteral("js_libcard")) + shorter;
    } else {
        lines << QStringLiteral("  select ") + key(QStringLiteral("rtrim(js_libcard)")) + QStringLiteral(", rtrim(js_libcard), ")
                     + m_sql.len(QStringLiteral("js_libcard")) + QStringLiteral(", 0, 0, 0, 1, 0")
              << QStringLiteral("  from lib_jieshu where ") + m_sql.len(QStringLiteral("js_libcard")) + shorter;
    }
    // Columns padded with the loans: their values are cards as the loans' are.
    for (const AlsoColumn &also : m_also) {
        const QString column = also.columnIdentifier(m_sql.dialect());
        lines << QStringLiteral("  union all")
              << QStringLiteral("  select ") + key(m_sql.trimmed(column)) + QStringLiteral(", ") + m_sql.trimmed(column) + QStringLiteral(", ")
                     + m_sql.len(column) + QStringLiteral(", 0, 0, 0, 0, 1")
              << QStringLiteral("  from ") + also.tableIdentifier(m_sql.dialect()) + QStringLiteral(" where ") + m_sql.len(column) + shorter;
    }
    lines << QStringLiteral(") s") << QStringLiteral("group by ") + keyColumn(QStringLiteral("K"));
    return lines;
}

bool SetStatements::countsLoans() const
{
    return server().countsLoans(m_sql.columns());
}

QStringList SetStatements::loanCounts() const
{
    if (!countsLoans())
        return {};
    return {QStringLiteral("create temp table norvel_loans on commit drop as"),
            QStringLiteral("select js_libcard, cast(count(*) as integer) as loans from lib_jieshu group by js_libcard")};
}

QStringList SetStatements::turnedOff(const QString &setting)
{
    // The session's value is kept in a setting of the run's own, for the transaction only.
    return {QStringLiteral("select set_config('%1', 'off', true)").arg(setting),
            QStringLiteral("from (select set_config('norvel.%1', current_setting('%1'), true)) saved").arg(setting)};
}

QStringList SetStatements::turnedBack(const QString &setting)
{
    return {QStringLiteral("select set_config('%1', current_setting('norvel.%1'), true)").arg(setting)};
}

QStringList SetStatements::hashesOff() const
{
    if (!countsLoans() || !m_sql.columns().loansIndexed)
        return {};
    return turnedOff(QStringLiteral("enable_hashagg"));
}

QStringList SetStatements::hashesBack() const
{
    if (!countsLoans() || !m_sql.columns().loansIndexed)
        return {};
    return turnedBack(QStringLiteral("enable_hashagg"));
}

QStringList SetStatements::compilingOff() const
{
    if (!groupsIntoOutcome())
        return {};
    return turnedOff(QStringLiteral("jit"));
}

QStringList SetStatements::compilingBack() const
{
    if (!groupsIntoOutcome())
        return {};
    return turnedBack(QStringLiteral("jit"));
}

QStringList SetStatements::sortsOff() const
{
    if (!server().hasPlannerSettings())
        return {};
    return turnedOff(QStringLiteral("enable_sort"));
}

QStringList SetStatements::sortsBack() const
{
    if (!server().hasPlannerSettings())
        return {};
    return turnedBack(QStringLiteral("enable_sort"));
}

QStringList SetStatements::padAlso(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    return {QStringLiteral("update %1 set %2 = %3 || %4").arg(table, also.columnIdentifier(m_sql.dialect()), zeros(QStringLiteral("o.kl")),
                                                             m_sql.trimmed(column)),
            QStringLiteral("from norvel_outcome o"),
            QStringLiteral("where ") + m_sql.len(column) + QStringLiteral(" between 1 and ") + number(m_length - 1) + QStringLiteral(" and o.kl > 0"),
            QStringLiteral("  and ") + key(m_sql.trimmed(column)) + u'=' + keyColumn(QStringLiteral("o.key"))};
}

QStringList SetStatements::recordAlso(const AlsoColumn &also) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    return {QStringLiteral("select min(%1), o.kl, count(*)").arg(m_sql.trimmed(column)),
            QStringLiteral("from %1 join norvel_outcome o on %2 = %3").arg(table, key(m_sql.trimmed(column)), keyColumn(QStringLiteral("o.key"))),
            QStringLiteral("where ") + m_sql.len(column) + QStringLiteral(" between 1 and ") + number(m_length - 1) + QStringLiteral(" and o.kl > 0"),
            QStringLiteral("group by o.key, o.kl"),
            QStringLiteral("order by 1")};
}

QStringList SetStatements::recordAlsoJoined(const AlsoColumn &also) const
{
    const QString L = number(m_length);
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    const QString value = key(m_sql.trimmed(column));
    return {QStringLiteral("select o.v, o.kr, a.vals"),
            QStringLiteral("from norvel_outcome o"),
            QStringLiteral("join (select ") + value + QStringLiteral(" as w, count(*) as vals from ") + table + QStringLiteral(" where ")
                + m_sql.len(column) + u'=' + L + QStringLiteral(" group by ") + value + QStringLiteral(") a on ")
                + keyColumn(QStringLiteral("a.w")) + u'=' + keyColumn(QStringLiteral("o.w")),
            QStringLiteral("where o.readers > 0 and o.kr = %1 - o.n").arg(L),
            QStringLiteral("order by 1")};
}

QStringList SetStatements::blocked() const
{
    const QString step = QStringLiteral("g.j <= ") + steps(QStringLiteral("c.n"));
    const QString taken = QStringLiteral("where ") + m_sql.readerHas(key(zeros(QStringLiteral("12 * g.j")) + QStringLiteral(" || c.key")));
    QStringList lines{QStringLiteral("create temp table norvel_blocked%1 as").arg(onCommitDrop())};
    if (const QString steps = server().stepsDefinition(maxSteps()); !steps.isEmpty())
        lines << steps;
    return lines << QStringLiteral("select c.key, min(g.j) as j")
                 << QStringLiteral("from norvel_cards c join %1 on ").arg(server().stepsTable(maxSteps())) + step << taken
                 << QStringLiteral("group by c.key");
}

QStringList SetStatements::fates() const
{
    return QStringList{QStringLiteral("create temp table norvel_fates%1 as").arg(onCommitDrop())} << fatesSelect();
}

QStringList SetStatements::fatesSelect() const
{
    const QString L = number(m_length);
    const QString blockedColumn = hasSteps() ? QStringLiteral("b.j") : QStringLiteral("cast(null as integer)");
    QStringList lines{
        QStringLiteral("select c.key, c.v, c.n, c.readers, c.follows, c.empties, c.loans, c.also, %1 as blocked,").arg(blockedColumn),
        QStringLiteral("       case when %1 is null then c.n + 12 * %2 else c.n + 12 * (%1 - 1) end as q,")
            .arg(blockedColumn, steps(QStringLiteral("c.n"))),
        QStringLiteral("       %1 as w").arg(key(zeros(L + QStringLiteral(" - c.n")) + QStringLiteral(" || c.key")))};
    if (hasSteps()) {
        lines << QStringLiteral("from norvel_cards c") << QStringLiteral("left join norvel_blocked b on b.key = c.key");
    } else {
        // Nothing else needs the cards by themselves: grouped here, they are written once.
        lines << subquery(QStringLiteral("from ("), grouping(), QStringLiteral("  "), QStringLiteral(") c"));
    }
    return lines;
}

bool SetStatements::groupsIntoOutcome() const
{
    return cardsAreTexts() && !hasSteps();
}

bool SetStatements::cardsAreTexts() const
{
    return server().cardsAreTexts(m_sql.columns()) && m_also.isEmpty();
}

QList<QStringList> SetStatements::workingTables() const
{
    QList<QStringList> statements{hashesOff(), loanCounts(), hashesBack()};
    if (hasSteps())
        statements << sortsOff() << cards() << sortsBack() << blocked() << fates() << claims() << outcome();
    else if (groupsIntoOutcome())
        statements << sortsOff() << compilingOff() << outcome() << compilingBack() << sortsBack();
    else
        statements << sortsOff() << fates() << sortsBack() << claims() << outcome();
    statements.removeAll(QStringList());
    return statements;
}

QStringList SetStatements::claims() const
{
    // Where card numbers compare as texts, the outcome finds the claims itself.
    if (cardsAreTexts())
        return {};
    return {QStringLiteral("create temp table norvel_claims%1 as").arg(onCommitDrop()),
            QStringLiteral("select w, min(q) as mq from norvel_fates where blocked is null and readers > 0 group by ")
                + keyColumn(QStringLiteral("w"))};
}

QStringList SetStatements::outcome() const
{
    const QString L = number(m_length);
    const bool withClaims = cardsAreTexts();
    const QString notTaken = withClaims ? QStringLiteral("f.taken = 0") : QStringLiteral("t.w is null");
    const QString stepsDone = QStringLiteral("12 * ") + steps(QStringLiteral("f.n"));
    const QString mq = withClaims ? QStringLiteral("f.mq") : QStringLiteral("cl.mq");
    QStringList lines{QStringLiteral("create temp table norvel_outcome%1 as").arg(onCommitDrop())};
    if (!withClaims) {
        lines << QStringLiteral("with taken as (") << QStringLiteral("  select w from norvel_fates g where blocked is null")
              << QStringLiteral("    and ") + m_sql.readerHas(keyColumn(QStringLiteral("g.w")))
              << QStringLiteral("  group by ") + keyColumn(QStringLiteral("w")) << QStringLiteral(")");
    }
    lines << QStringLiteral("select f.key, f.v, f.n, f.readers, f.follows, f.empties, f.loans, f.also, f.q, f.w,")
          << QStringLiteral("  case when f.blocked is not null then 12 * (f.blocked - 1)")
          << QStringLiteral("       when %1 and f.q = %4 then %2 - f.n else %3 end as kr,").arg(notTaken, L, stepsDone, mq)
          << QStringLiteral("  case when f.blocked is not null then 12 * (f.blocked - 1)")
          << QStringLiteral("       when %1 and (%4 is null or %4 >= f.q) then %2 - f.n else %3 end as kl,").arg(notTaken, L, stepsDone, mq)
          << QStringLiteral("  case when f.readers = 0 then null")
          << QStringLiteral("       when f.blocked is not null then f.n + 12 * (f.blocked - 1)")
          << QStringLiteral("       when %1 and f.q = %2 then null else f.q end as cp").arg(notTaken, mq);
    if (withClaims) {
        // The claims on each padded number, with the readers that have it from before the run, in
        // one pass over the cards and the readers' numbers of length L, sorted by the number as
        // bytes: where numbers compare as texts, the same number is the same bytes.
        lines << QStringLiteral("from (")
              << QStringLiteral("  select u.*, min(case when readers > 0 and blocked is null then q end) over c as mq, max(t) over c as taken");
        const QString cards = QStringLiteral("  from (select key, v, n, readers, follows, empties, loans, also, q, w, blocked, 0 as t from ");
        if (groupsIntoOutcome()) {
            // The cards grouped here: nothing else needs them by themselves.
            lines << subquery(cards + u'(', fatesSelect(), QStringLiteral("          "), QStringLiteral("        ) g"));
        } else {
            lines << cards + QStringLiteral("norvel_fates");
        }
        lines << QStringLiteral("        union all")
              << QStringLiteral("        select null, null, null, null, null, null, null, null, null, ") + m_sql.comparedCard(QStringLiteral("pe_id"))
                     + QStringLiteral(", null, 1")
              << QStringLiteral("        from lib_people where ") + m_sql.len(QStringLiteral("pe_id")) + u'=' + number(m_length) + QStringLiteral(") u")
              << QStringLiteral("  window c as (partition by cast(w as text) collate \"C\")")
              << QStringLiteral(") f where f.t = 0");
        return lines;
    }
    lines << QStringLiteral("from norvel_fates f")
          << QStringLiteral("left join norvel_claims cl on ") + keyColumn(QStringLiteral("cl.w")) + u'=' + keyColumn(QStringLiteral("f.w"))
          << QStringLiteral("left join taken t on ") + keyColumn(QStringLiteral("t.w")) + u'=' + keyColumn(QStringLiteral("f.w"));
    return lines;
}

QStringList SetStatements::statisticsFor(const QStringList &creation) const
{
    // The cards and the blocked steps are only read whole; the others are joined.
    static const QStringList joined{QStringLiteral("norvel_fates"), QStringLiteral("norvel_claims"), QStringLiteral("norvel_outcome"),
                                    QStringLiteral("norvel_joined")};
    const QString first = creation.value(0);
    const QString table = first.section(u' ', 3, 3);
    if (!first.startsWith(QStringLiteral("create temp table ")) || !joined.contains(table))
        return {};
    return server().analyze(table);
}

QStringList SetStatements::presentLengths() const
{
    return {QStringLiteral("select distinct n from norvel_outcome")};
}

QStringList SetStatements::collisions() const
{
    return {QStringLiteral("select ")
                + m_sql.asText(QStringLiteral("case when o.kr > 0 then %1 || rtrim(p.pe_id) else p.pe_id end").arg(zeros(QStringLiteral("o.kr"))))
                + QStringLiteral(", o.cp"),
            QStringLiteral("from lib_people p join norvel_outcome o on ") + key(QStringLiteral("rtrim(p.pe_id)")) + u'='
                + keyColumn(QStringLiteral("o.key")),
            QStringLiteral("where ") + m_sql.len(QStringLiteral("p.pe_id")) + QStringLiteral(" between 1 and ") + number(m_length - 1)
                + QStringLiteral(" and o.cp is not null"),
            QStringLiteral("order by o.cp, ") + m_sql.asText(QStringLiteral("p.pe_id"))};
}

QString SetStatements::passwordHoldsCard(const QString &table) const
{
    // Trimmed on both sides: the password column may keep blanks that the card-number column drops,
    // or the other way round (char(n) beside varchar).
    return server().passwordHoldsCard(table + QStringLiteral(".pe_passwd"), table + QStringLiteral(".pe_id"));
}

QStringList SetStatements::passwordsToSettle(bool count) const
{
    const QString differs = server().passwordDiffersFromCard();
    return {count ? QStringLiteral("select count(*) from lib_people") : QStringLiteral("update lib_people set pe_passwd = pe_id"),
            QStringLiteral("where (") + m_sql.comparedCard(QStringLiteral("pe_id")) + u'=' + m_sql.comparedPassword(QStringLiteral("pe_passwd"))
                + QStringLiteral(" or ") + m_sql.emptyPassword(QStringLiteral("pe_passwd")) + u')',
            QStringLiteral("  and ") + differs};
}

QStringList SetStatements::padLoans() const
{
    const QString shortLoan = m_sql.len(QStringLiteral("lib_jieshu.js_libcard")) + QStringLiteral(" between 1 and ") + number(m_length - 1);
    // SQLite goes through the loans in the order they are stored, not in the order of the index on
    // their card numbers that it would otherwise pick: the rows it rewrites are then next to each other.
    return {QStringLiteral("update lib_jieshu%1 set js_libcard = %2 || rtrim(lib_jieshu.js_libcard)")
                .arg(server().inStoredOrder(), zeros(QStringLiteral("o.kl"))),
            QStringLiteral("from norvel_outcome o"),
            QStringLiteral("where ") + shortLoan + QStringLiteral(" and o.kl > 0"),
            QStringLiteral("  and ") + key(QStringLiteral("rtrim(lib_jieshu.js_libcard)")) + u'=' + keyColumn(QStringLiteral("o.key"))};
}

QStringList SetStatements::padReaders() const
{
    const QString padded = zeros(QStringLiteral("o.kr")) + QStringLiteral(" || rtrim(lib_people.pe_id)");
    // The passwords are settled by now: a password that follows its card holds the card number as
    // stored, trailing blanks included, also where no password had them before the run (and the
    // statements would compare passwords as they stand). Compared by what they hold, trimmed, it is
    // told from every other: a password the card number but for blanks or case was settled too.
    return {QStringLiteral("update lib_people%1 set pe_id = ").arg(server().inStoredOrder()) + padded + u',',
            QStringLiteral("  pe_passwd = case when ") + passwordHoldsCard(QStringLiteral("lib_people"))
                + QStringLiteral(" then ") + padded + QStringLiteral(" else lib_people.pe_passwd end"),
            QStringLiteral("from norvel_outcome o"),
            QStringLiteral("where ") + m_sql.len(QStringLiteral("lib_people.pe_id")) + QStringLiteral(" between 1 and ")
                + number(m_length - 1) + QStringLiteral(" and o.kr > 0"),
            QStringLiteral("  and ") + key(QStringLiteral("rtrim(lib_people.pe_id)")) + u'='
                + keyColumn(QStringLiteral("o.key"))};
}

QStringList SetStatements::dropWorkingTables() const
{
    if (server().dropsWorkingTablesAtCommit())
        return {};
    QStringList drops;
    for (const char *table : {"norvel_joined", "norvel_outcome", "norvel_claims", "norvel_fates", "norvel_blocked", "norvel_cards"})
        drops << QStringLiteral("drop table if exists temp.%1").arg(QLatin1String(table));
    return drops;
}

QStringList SetStatements::exportSnapshot()
{
    return {QStringLiteral("select pg_export_snapshot()")};
}

QList<QStringList> SetStatements::snapshotImport(const QString &snapshot)
{
    return {{QStringLiteral("set transaction isolation level repeatable read")},
            {QStringLiteral("set transaction snapshot '%1'").arg(snapshot)}};
}

QList<QStringList> SetStatements::recordSetup()
{
    // The run's updates keep one processor busy; the reading takes no more than the other one.
    return {{QStringLiteral("set local lock_timeout = '30s'")},
            {QStringLiteral("set local max_parallel_workers_per_gather = 0")},
            {QStringLiteral("lock table lib_people, lib_jieshu in access share mode")}};
}

QStringList SetStatements::joinedLoans() const
{
    const QString L = number(m_length);
    // Two joins on the new number: the cards whose loans get it in an earlier pass, and the loans
    // that have it from before the run. Only the cards that have such loans are in the table, so
    // that the joins with it stay small. A card that gets the number in an earlier pass has no
    // readers (they would have got it first), which keeps the first join's other side small too.
    const QString padded = QStringLiteral("o.readers > 0 and o.kr = %1 - o.n").arg(L);
    return {QStringLiteral("create temp table norvel_joined%1 as").arg(onCommitDrop()),
            QStringLiteral("select key, sum(loans) as joined from ("),
            QStringLiteral("  select o.key, e.loans from norvel_outcome o join norvel_outcome e on ") + keyColumn(QStringLiteral("e.w")) + u'='
                + keyColumn(QStringLiteral("o.w")),
            QStringLiteral("  where %1 and e.readers = 0 and e.q < o.q and e.kl = %2 - e.n and e.loans > 0").arg(padded, L),
            QStringLiteral("  union all"),
            QStringLiteral("  select o.key, a.loans from norvel_outcome o"),
            QStringLiteral("  join (select ") + key(QStringLiteral("rtrim(js_libcard)")) + QStringLiteral(" as w, ")
                + (countsLoans() ? QStringLiteral("sum(loans)") : QStringLiteral("count(*)")) + QStringLiteral(" as loans"),
            QStringLiteral("        from ") + (countsLoans() ? QStringLiteral("norvel_loans") : QStringLiteral("lib_jieshu")) + QStringLiteral(" where ")
                + m_sql.len(QStringLiteral("js_libcard")) + u'=' + L,
            QStringLiteral("        group by ") + key(QStringLiteral("rtrim(js_libcard)")) + QStringLiteral(") a on ")
                + keyColumn(QStringLiteral("a.w")) + u'=' + keyColumn(QStringLiteral("o.w")),
            QStringLiteral("  where ") + padded,
            QStringLiteral(") j group by ") + keyColumn(QStringLiteral("key"))};
}

QStringList SetStatements::figures(bool withJoined) const
{
    if (!withJoined) {
        return {QStringLiteral("select o.n, o.q, o.cp, o.kr, o.kl, sum(o.readers), sum(o.loans), sum(o.follows), sum(o.also)"),
                QStringLiteral("from norvel_outcome o"), QStringLiteral("group by o.n, o.q, o.cp, o.kr, o.kl")};
    }
    const QString padded = QStringLiteral("o.readers > 0 and o.kr = %1 - o.n").arg(m_length);
    return {QStringLiteral("select o.n, o.q, o.cp, o.kr, o.kl, sum(o.readers), sum(o.loans), sum(o.follows), sum(o.also),"),
            QStringLiteral("       sum(case when %1 then coalesce(j.joined, 0) else 0 end)").arg(padded),
            QStringLiteral("from norvel_outcome o left join norvel_joined j on j.key = o.key"),
            QStringLiteral("group by o.n, o.q, o.cp, o.kr, o.kl")};
}

QStringList SetStatements::emptyPasswordsFilled() const
{
    return {QStringLiteral("select count(*) from lib_people"),
            QStringLiteral("where ") + m_sql.emptyPassword(QStringLiteral("pe_passwd")) + QStringLiteral(" and ")
                + m_sql.len(QStringLiteral("pe_id")) + QStringLiteral(">0")};
}

QStringList SetStatements::recordReaders() const
{
    const QString L = number(m_length);
    // The card is its outcome row: its key is one value, so the partitions may compare it as bytes,
    // which sorts far faster than a collation does. The first reader is the first by the collation.
    const QString card = server().keyForPartitions(QStringLiteral("o.key"));
    const QString first = QStringLiteral("row_number() over (partition by %1 order by p.pe_id) = 1").arg(card);
    const QString empty = m_sql.emptyPassword(QStringLiteral("p.pe_passwd"));
    const QString shortReader = m_sql.len(QStringLiteral("p.pe_id")) + QStringLiteral(" between 1 and ") + number(m_length - 1);
    // One value per reader: the driver's cost is in each value read, not in its length. The number
    // goes last, whatever it holds.
    QStringList readers{
        QStringLiteral("select o.kr || ',' ||"),
        QStringLiteral("       case when ") + empty + QStringLiteral(" then 'E' when ") + m_sql.comparedCard(QStringLiteral("p.pe_id")) + u'='
            + m_sql.comparedPassword(QStringLiteral("p.pe_passwd")) + QStringLiteral(" then 'F' else 'U' end || ',' ||"),
        QStringLiteral("       case when %1 and o.kl > 0 then o.loans else 0 end || ',' ||").arg(first),
        QStringLiteral("       case when %1 and o.kr = %2 - o.n then coalesce(j.joined, 0) else 0 end || ',' ||").arg(first, L),
        QStringLiteral("       ") + m_sql.asText(QStringLiteral("p.pe_id"))};
    const QStringList fromReaders{
        QStringLiteral("from lib_people p join norvel_outcome o on ") + key(QStringLiteral("rtrim(p.pe_id)")) + u'=' + keyColumn(QStringLiteral("o.key")),
        QStringLiteral("left join norvel_joined j on j.key = o.key"), QStringLiteral("where ") + shortReader + QStringLiteral(" and o.kr > 0")};
    if (!cardsAreTexts())
        return readers << fromReaders << QStringLiteral("order by ") + m_sql.asText(QStringLiteral("p.pe_id"));

    // Where numbers compare as texts, a card of one reader is that reader: its number is the key's
    // text, and what the record says of its password is in the card's sums. Only the cards of
    // several readers (numbers that differ in trailing blanks) go back to the readers.
    QStringList lines{
        QStringLiteral("select line from ("),
        QStringLiteral("  select o.kr || ',' ||"),
        QStringLiteral("         case when o.empties > 0 then 'E' when o.follows > 0 then 'F' else 'U' end || ',' ||"),
        QStringLiteral("         case when o.kl > 0 then o.loans else 0 end || ',' ||"),
        QStringLiteral("         case when o.kr = %1 - o.n then coalesce(j.joined, 0) else 0 end || ',' ||").arg(L),
        QStringLiteral("         o.v as line, o.v as number"),
        QStringLiteral("  from norvel_outcome o left join norvel_joined j on j.key = o.key"),
        QStringLiteral("  where o.readers = 1 and o.kr > 0"),
        QStringLiteral("  union all")};
    readers.last() += QStringLiteral(", p.pe_id");
    for (const QString &line : readers)
        lines << QStringLiteral("  ") + line;
    for (const QString &line : fromReaders)
        lines << QStringLiteral("  ") + line;
    lines.last() += QStringLiteral(" and o.readers > 1");
    return lines << QStringLiteral(") r order by number");
}

QStringList SetStatements::recordLoanOnly() const
{
    return {QStringLiteral("select v, kl, loans from norvel_outcome where readers = 0 and loans > 0 and kl > 0 order by v")};
}

QStringList SetStatements::recordEmptyPasswords(bool afterOutcome) const
{
    QStringList lines{QStringLiteral("select ") + m_sql.asText(QStringLiteral("p.pe_id")) + QStringLiteral(" from lib_people p"),
                      QStringLiteral("where ") + m_sql.emptyPassword(QStringLiteral("p.pe_passwd")) + QStringLiteral(" and ")
                          + m_sql.len(QStringLiteral("p.pe_id")) + QStringLiteral(">0")};
    if (afterOutcome) {
        // Not the readers whose number the run pads.
        lines << QStringLiteral("  and ")
                     + m_sql.among(key(QStringLiteral("rtrim(p.pe_id)")), QStringLiteral("norvel_outcome o"), keyColumn(QStringLiteral("o.key")),
                                   QStringLiteral("o.kr > 0"), m_sql.len(QStringLiteral("p.pe_id")) + QStringLiteral(" < ") + number(m_length),
                                   false);
    }
    return lines << QStringLiteral("order by 1");
}
