/*
 * PostgreSQL's pieces for the set-based run. Working tables drop at commit, generate_series
 * supplies steps, and passwords, cards and partition keys compare as text under the C collation,
 * so byte-wise whatever the column's collation or citext.
 */
#include "servers/postgresql/PostgreSqlSet.h"

bool PostgreSqlSet::dropsWorkingTablesAtCommit() const
{
    return true;   // "on commit drop"
}

bool PostgreSqlSet::workingTablesKeepTypes() const
{
    return true;
}

bool PostgreSqlSet::hasPlannerSettings() const
{
    return true;
}

QString PostgreSqlSet::inStoredOrder() const
{
    return {};
}

QString PostgreSqlSet::zeros(const QString &count, int) const
{
    // count is an SQL expression, so repeat('0', 3) gives '000'; the width argument is not used.
    return QStringLiteral("repeat('0', %1)").arg(count);
}

bool PostgreSqlSet::countsLoans(const CardSql::Columns &columns) const
{
    return columns.exactLoans;
}

bool PostgreSqlSet::cardsAreTexts(const CardSql::Columns &columns) const
{
    // Cards are handled as plain texts only when they are case-sensitive and loans match exactly.
    return columns.caseSensitiveCards && columns.exactLoans;
}

QString PostgreSqlSet::stepsDefinition(int) const
{
    return {};
}

QString PostgreSqlSet::stepsTable(int steps) const
{
    // For 4 steps, gives rows j = 1, 2, 3 and 4.
    return QStringLiteral("generate_series(1, %1) as g(j)").arg(steps);
}

QStringList PostgreSqlSet::analyze(const QString &table) const
{
    return {QStringLiteral("analyze ") + table};
}

QString PostgreSqlSet::passwordHoldsCard(const QString &password, const QString &card) const
{
    // Both sides are trimmed on the right first, so the password 'AB ' holds the card 'AB'.
    return QStringLiteral("cast(rtrim(%1) as text) collate \"C\" = cast(rtrim(%2) as text) collate \"C\"").arg(password, card);
}

QString PostgreSqlSet::passwordDiffersFromCard() const
{
    // "is distinct from" counts a NULL password as different from the card instead of unknown.
    return QStringLiteral("cast(pe_passwd as text) collate \"C\" is distinct from cast(pe_id as text) collate \"C\"");
}

QString PostgreSqlSet::keyForPartitions(const QString &key) const
{
    return QStringLiteral("cast(%1 as text) collate \"C\"").arg(key);
}
