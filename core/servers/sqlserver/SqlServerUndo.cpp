/*
 * SQL Server's side of the undo: session-local # tables, a plan made by select-into, no counting
 * step before the plan, and parameter batches sized to the server's limit. The record's
 * card-number columns take the database's collation, so comparisons with the library's columns
 * agree.
 */
#include "servers/sqlserver/SqlServerUndo.h"

QString SqlServerUndo::table() const
{
    // The # prefix makes it a temporary table local to the session.
    return QStringLiteral("#norvel_undo");
}

QStringList SqlServerUndo::createTable() const
{
    // Compared with the library's columns in the library's collation, not tempdb's.
    return {QStringLiteral("create table #norvel_undo (seq int, old_number nvarchar(255) collate database_default,"),
            QStringLiteral("  new_number nvarchar(255) collate database_default, kind char(1), pw char(1), loans bigint, joined bigint,"),
            QStringLiteral("  also_joined bigint)")};
}

QString SqlServerUndo::planTableBefore() const
{
    return {};
}

QString SqlServerUndo::planTableInto() const
{
    // The plan's select writes its rows into a new table, so no line is needed before it.
    return QStringLiteral("into #norvel_undo_plan");
}

QStringList SqlServerUndo::dropTables() const
{
    // The plan table is dropped before the record's table.
    return {QStringLiteral("drop table #norvel_undo_plan"), QStringLiteral("drop table #norvel_undo")};
}

QStringList SqlServerUndo::workingMemory() const
{
    return {};
}

QStringList SqlServerUndo::readersEstimate() const
{
    return {};
}

int SqlServerUndo::rowsPerInsert() const
{
    // At most 2,100 parameters in one statement.
    return 250;
}

bool SqlServerUndo::parametersByColumn() const
{
    return false;
}

QStringList SqlServerUndo::insertRows(const QString &table, int rows) const
{
    return insertByRow(table, rows, QStringLiteral("int"));
}

bool SqlServerUndo::countsBeforePlan() const
{
    return false;
}

QList<QStringList> SqlServerUndo::preparePlan(const CardSql &, const QString &) const
{
    return {};
}

QStringList SqlServerUndo::planStatistics(const QString &) const
{
    return {};
}

QString SqlServerUndo::integerText() const
{
    // Twenty characters hold any bigint with its sign.
    return QStringLiteral("varchar(20)");
}

bool SqlServerUndo::loansCountedByUpdate() const
{
    return false;
}

QString SqlServerUndo::part(const QString &text, const QString &from, const QString &count) const
{
    return QStringLiteral("substring(%1, %2, %3)").arg(text, from, count);
}

QString SqlServerUndo::rest(const QString &text, const QString &from) const
{
    // SQL Server's substring needs a length, so at most 4,000 characters are taken from `from` on.
    return QStringLiteral("substring(%1, %2, 4000)").arg(text, from);
}
