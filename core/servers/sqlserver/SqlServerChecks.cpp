/*
 * SQL Server's checks: a condition that compares a column with its right-trimmed value, no
 * unique-key query, and one INFORMATION_SCHEMA query that lists the foreign keys.
 */
#include "servers/sqlserver/SqlServerChecks.h"

QString SqlServerChecks::untrimmed(const QString &column) const
{
    // The column name appears twice, so it must be a plain expression.
    return QStringLiteral("%1<>rtrim(%1)").arg(column);
}

QStringList SqlServerChecks::uniqueKeys() const
{
    // Two values that the run pads alike could not both be there.
    return {};
}

// One row per key column: constraint, referencing table and column, referenced table and column,
// deferrable as 1 or 0, and update rule; matching ORDINAL_POSITION pairs multi-column keys column
// by column.
QStringList SqlServerChecks::foreignKeys() const
{
    // SQL Server has no deferrable constraints; INFORMATION_SCHEMA names them the same on PostgreSQL.
    return {QStringLiteral("select rc.CONSTRAINT_NAME, fk.TABLE_NAME, fk.COLUMN_NAME, pk.TABLE_NAME, pk.COLUMN_NAME,"),
            QStringLiteral("       case when tc.IS_DEFERRABLE = 'YES' then 1 else 0 end, rc.UPDATE_RULE"),
            QStringLiteral("from INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc"),
            QStringLiteral("join INFORMATION_SCHEMA.KEY_COLUMN_USAGE fk"),
            QStringLiteral("  on fk.CONSTRAINT_SCHEMA = rc.CONSTRAINT_SCHEMA and fk.CONSTRAINT_NAME = rc.CONSTRAINT_NAME"),
            QStringLiteral("join INFORMATION_SCHEMA.KEY_COLUMN_USAGE pk"),
            QStringLiteral("  on pk.CONSTRAINT_SCHEMA = rc.UNIQUE_CONSTRAINT_SCHEMA and pk.CONSTRAINT_NAME = rc.UNIQUE_CONSTRAINT_NAME"),
            QStringLiteral("  and pk.ORDINAL_POSITION = fk.ORDINAL_POSITION"),
            QStringLiteral("join INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc"),
            QStringLiteral("  on tc.CONSTRAINT_SCHEMA = rc.CONSTRAINT_SCHEMA and tc.CONSTRAINT_NAME = rc.CONSTRAINT_NAME")};
}
