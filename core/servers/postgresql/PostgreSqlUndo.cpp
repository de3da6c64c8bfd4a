#include "servers/postgresql/PostgreSqlUndo.h"

QString PostgreSqlUndo::table() const
{
    return QStringLiteral("norvel_undo");
}

QStringList PostgreSqlUndo::createTable() const
{
    // The numbers' columns take pe_id's collation (a cast keeps it), so that the record's numbers
    // group and compare as the card numbers do, under a case-insensitive collation too. The
    // counts are integers (a card's loans are far fewer than 2^31; a record that says otherwise
    // stops the insert): the plan's sums of bigints would keep a numeric per number.
    return {QStringLiteral("create temp table norvel_undo on commit drop as"),
            QStringLiteral("select cast(0 as integer) as seq, cast(p.pe_id as text) as old_number, cast(p.pe_id as text) as new_number,"),
            QStringLiteral("  cast('' as text) as kind, cast('' as text) as pw, cast(0 as integer) as loans, cast(0 as integer) as joined,"),
            QStringLiteral("  cast(0 as integer) as also_joined from lib_people p where 1 = 0")};
}

QString PostgreSqlUndo::planTableBefore() const
{
    return QStringLiteral("create temp table norvel_undo_plan on commit drop as");
}

QString PostgreSqlUndo::planTableInto() const
{
    return {};
}

QStringList PostgreSqlUndo::dropTables() const
{
    return {};   // dropped at the commit
}

QStringList PostgreSqlUndo::workingMemory() const
{
    // A session without a schema for temporary tables has had none (one made by this session
    // is there until it ends).
    return {QStringLiteral("select set_config('temp_buffers', '256MB', true) where pg_my_temp_schema() = 0")};
}

QStringList PostgreSqlUndo::readersEstimate() const
{
    return {QStringLiteral("select cast(reltuples as bigint) from pg_class where oid = to_regclass('lib_people')")};
}

int PostgreSqlUndo::rowsPerInsert() const
{
    return 20000;
}

bool PostgreSqlUndo::parametersByColumn() const
{
    // Binding a parameter per value cost more than the server's work with them.
    return true;
}

QStringList PostgreSqlUndo::insertRows(const QString &table, int) const
{
    return {QStringLiteral("insert into %1 (seq, old_number, new_number, kind, pw, loans, joined, also_joined)").arg(table),
            QStringLiteral("select * from unnest(cast(? as integer[]), cast(? as text[]), cast(? as text[]), cast(? as text[]),"),
            QStringLiteral("  cast(? as text[]), cast(? as integer[]), cast(? as integer[]), cast(? as integer[]))")};
}

bool PostgreSqlUndo::countsBeforePlan() const
{
    return false;
}

QList<QStringList> PostgreSqlUndo::preparePlan(const CardSql &, const QString &table) const
{
    return {{QStringLiteral("set local default_statistics_target = 10")}, {QStringLiteral("analyze ") + table},
            {QStringLiteral("set local jit = off")}};
}

QStringList PostgreSqlUndo::planStatistics(const QString &planTable) const
{
    return {QStringLiteral("analyze ") + planTable};
}

QString PostgreSqlUndo::joinedLines(const QString &line) const
{
    return QStringLiteral("string_agg(%1, ';')").arg(line);
}

QString PostgreSqlUndo::integerText() const
{
    return QStringLiteral("text");
}

bool PostgreSqlUndo::loansCountedByUpdate() const
{
    return true;
}

QString PostgreSqlUndo::part(const QString &text, const QString &from, const QString &count) const
{
    return QStringLiteral("substr(%1, %2, %3)").arg(text, from, count);
}

QString PostgreSqlUndo::rest(const QString &text, const QString &from) const
{
    return QStringLiteral("substr(%1, %2)").arg(text, from);
}
