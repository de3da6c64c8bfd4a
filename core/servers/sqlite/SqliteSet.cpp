/*
 * SQLite's answers to the set-based run's dialect questions: mostly fixed flags and small SQL
 * fragments that the shared statements splice in. Working tables are not dropped at commit and do
 * not keep their columns' collation. Card comparisons use binary collation on right-trimmed text.
 */
#include "servers/sqlite/SqliteSet.h"

#include <algorithm>

bool SqliteSet::dropsWorkingTablesAtCommit() const
{
    return false;   // the run drops them (SetStatements::dropWorkingTables())
}

bool SqliteSet::workingTablesKeepTypes() const
{
    // A table made by a select keeps no collation: its values are compared as card numbers again.
    return false;
}

bool SqliteSet::hasPlannerSettings() const
{
    return false;
}

QString SqliteSet::inStoredOrder() const
{
    // The leading space lets it follow a table name directly; NOT INDEXED forbids SQLite any index
    // on that table, so it is read by a plain scan.
    return QStringLiteral(" not indexed");
}

QString SqliteSet::zeros(const QString &count, int length) const
{
    // A literal of max(length, 12) zeros cut to `count` characters; for length 5 the literal is
    // twelve zeros, and substr returns fewer when `count` runs past its end.
    return QStringLiteral("substr('%1', 1, %2)").arg(QString(std::max(length, 12), u'0'), count);
}

bool SqliteSet::countsLoans(const CardSql::Columns &) const
{
    return false;
}

bool SqliteSet::cardsAreTexts(const CardSql::Columns &) const
{
    return false;
}

QString SqliteSet::stepsDefinition(int steps) const
{
    // The anchor row always gives j = 1, so even steps below 1 yields one row.
    return QStringLiteral("with recursive g(j) as (select 1 union all select j + 1 from g where j < %1)").arg(steps);
}

QString SqliteSet::stepsTable(int) const
{
    // The step count is ignored: the rows come from the CTE named g by stepsDefinition.
    return QStringLiteral("g");
}

QStringList SqliteSet::analyze(const QString &table) const
{
    return {QStringLiteral("analyze temp.") + table};
}

QString SqliteSet::passwordHoldsCard(const QString &password, const QString &card) const
{
    // Trailing blanks on both sides are dropped, and binary collation makes case count.
    return QStringLiteral("rtrim(%1) = rtrim(%2) collate binary").arg(password, card);
}

QString SqliteSet::passwordDiffersFromCard() const
{
    // IS NOT treats two nulls as equal and a null against a value as different.
    return QStringLiteral("pe_passwd is not pe_id collate binary");
}

QString SqliteSet::keyForPartitions(const QString &key) const
{
    return key;
}
