/*
 * SQLite's side of the undo: the working tables live in the temp schema, and the record is loaded
 * with one parameter per value. Before the plan, preparePlan counts the readers and loans under
 * the record's numbers into indexed temp tables, so the plan looks them up instead of scanning.
 * Fragments for text slicing and integer casts use SQLite's functions.
 */
#include "servers/sqlite/SqliteUndo.h"

QString SqliteUndo::table() const
{
    return QStringLiteral("norvel_undo");
}

QStringList SqliteUndo::createTable() const
{
    // Card numbers are stored as text; counts are plain integers.
    return {QStringLiteral("create temp table norvel_undo (seq integer, old_number text, new_number text, kind text, pw text,"),
            QStringLiteral("  loans integer, joined integer, also_joined integer)")};
}

QString SqliteUndo::planTableBefore() const
{
    // The plan table is made by "create temp table ... as" followed by the plan's select, so no
    // "into" line is needed.
    return QStringLiteral("create temp table norvel_undo_plan as");
}

QString SqliteUndo::planTableInto() const
{
    return {};
}

QStringList SqliteUndo::dropTables() const
{
    // "if exists" lets this run even where the plan or the counting tables were never made; the
    // record's table goes last.
    return {QStringLiteral("drop table if exists temp.norvel_undo_plan"), QStringLiteral("drop table if exists temp.norvel_undo_loans"),
            QStringLiteral("drop table if exists temp.norvel_undo_readers"), QStringLiteral("drop table if exists temp.norvel_undo")};
}

QStringList SqliteUndo::workingMemory() const
{
    return {};
}

QStringList SqliteUndo::readersEstimate() const
{
    return {};
}

int SqliteUndo::rowsPerInsert() const
{
    // With eight parameters per row this binds 8,000 values per statement.
    return 1000;
}

bool SqliteUndo::parametersByColumn() const
{
    return false;
}

QStringList SqliteUndo::insertRows(const QString &table, int rows) const
{
    return insertByRow(table, rows, QStringLiteral("integer"));
}

bool SqliteUndo::countsBeforePlan() const
{
    // SQLite would scan the readers and the loans once per card.
    return true;
}

QList<QStringList> SqliteUndo::preparePlan(const CardSql &sql, const QString &table) const
{
    // Every key goes through the same compared expression, so keys in the counting tables match
    // the plan's keys.
    const auto key = [&sql](const QString &expression) { return sql.comparedExpression(expression); };
    const QString cardKey = key(QStringLiteral("rtrim(p.pe_id)"));
    const QString loanKey = key(QStringLiteral("rtrim(j.js_libcard)"));
    const QString stillTheRuns = sql.comparedPassword(QStringLiteral("p.pe_passwd")) + u'=' + sql.comparedCard(QStringLiteral("p.pe_id"));
    // The key column compares as the card numbers do: its declared collation is theirs.
    const QString keyColumn = sql.comparedExpression(QStringLiteral("k text")).remove(u'(').remove(u')');
    // Readers are counted for numbers that appear as either old or new numbers of the record,
    // split into those whose password is still the card number and those with an empty one; loans
    // are counted under new numbers only.
    return {{QStringLiteral("create temp table norvel_undo_readers (%1, n integer, follows integer, empties integer)").arg(keyColumn)},
            {QStringLiteral("insert into norvel_undo_readers"),
             QStringLiteral("select %1, count(*), sum(case when %2 then 1 else 0 end), sum(case when %3 then 1 else 0 end)")
                 .arg(cardKey, stillTheRuns, sql.emptyPassword(QStringLiteral("p.pe_passwd"))),
             QStringLiteral("from lib_people p where %1 in (select %2 from %3 union select %4 from %3) group by %1")
                 .arg(cardKey, key(QStringLiteral("new_number")), table, key(QStringLiteral("old_number")))},
            {QStringLiteral("create index temp.norvel_undo_readers_k on norvel_undo_readers (k)")},
            {QStringLiteral("create temp table norvel_undo_loans (%1, n integer)").arg(keyColumn)},
            {QStringLiteral("insert into norvel_undo_loans"),
             QStringLiteral("select %1, count(*) from lib_jieshu j where %1 in (select %2 from %3) group by %1")
                 .arg(loanKey, key(QStringLiteral("new_number")), table)},
            {QStringLiteral("create index temp.norvel_undo_loans_k on norvel_undo_loans (k)")}};
}

QStringList SqliteUndo::planStatistics(const QString &) const
{
    return {};
}

QString SqliteUndo::integerText() const
{
    return QStringLiteral("text");
}

bool SqliteUndo::loansCountedByUpdate() const
{
    return false;
}

QString SqliteUndo::part(const QString &text, const QString &from, const QString &count) const
{
    // SQLite's substr counts from 1.
    return QStringLiteral("substr(%1, %2, %3)").arg(text, from, count);
}

QString SqliteUndo::rest(const QString &text, const QString &from) const
{
    // Without a count, substr runs to the end of the text.
    return QStringLiteral("substr(%1, %2)").arg(text, from);
}
