/*
 * Finds other columns of the database whose values are card numbers the run would pad. candidates
 * asks each server's catalogue for the character columns of every table except lib_people and
 * lib_jieshu. scan sets aside the columns the login may not read, then runs count's statement on
 * each remaining column in catalogue order under one shared time budget. Each column ends up in
 * found, unreadable or notScanned, or in none of them when no row matched.
 */
#include "run/ReferenceScan.h"

#include "db/CancelTimer.h"
#include "platform/Exceptions.h"

#include <QElapsedTimer>

using Dialect = CardSql::Dialect;

QList<ReferenceScan::Column> ReferenceScan::candidates()
{
    QStringList query;
    switch (m_cards.dialect()) {
    case Dialect::PostgreSQL:
        // The catalogue itself: information_schema lists only the columns the login holds some
        // right on, and a table the login may not read is just what must be named.
        query = {QStringLiteral("select n.nspname, c.relname, a.attname,"),
                 QStringLiteral("  case when has_schema_privilege(n.oid, 'USAGE') and has_column_privilege(c.oid, a.attnum, 'SELECT') then 1 else 0 end"),
                 QStringLiteral("from pg_catalog.pg_attribute a"),
                 QStringLiteral("join pg_catalog.pg_class c on c.oid = a.attrelid"),
                 QStringLiteral("join pg_catalog.pg_namespace n on n.oid = c.relnamespace"),
                 QStringLiteral("join pg_catalog.pg_type t on t.oid = a.atttypid"),
                 QStringLiteral("left join pg_catalog.pg_type b on b.oid = t.typbasetype"),
                 QStringLiteral("where c.relkind in ('r', 'p') and a.attnum > 0 and not a.attisdropped"),
                 QStringLiteral("  and n.nspname not in ('pg_catalog', 'information_schema') and n.nspname not like 'pg!_temp%' escape '!'"),
                 QStringLiteral("  and n.nspname not like 'pg!_toast%' escape '!'"),
                 QStringLiteral("  and c.relname not in ('lib_people', 'lib_jieshu')"),
                 QStringLiteral("  and coalesce(b.typname, t.typname) in ('varchar', 'bpchar', 'text', 'citext')"),
                 QStringLiteral("order by n.nspname, c.relname, a.attnum")};
        break;
    case Dialect::SQLite:
        // SQLite has no schema here, so an empty string goes in its place; a column declared with
        // no type is kept, since it can hold text.
        query = {QStringLiteral("select '', m.name, p.name from sqlite_master m join pragma_table_info(m.name) p"),
                 QStringLiteral("where m.type = 'table' and lower(m.name) not in ('lib_people', 'lib_jieshu') and m.name not like 'sqlite!_%' escape '!'"),
                 QStringLiteral("  and (upper(p.type) like '%CHAR%' or upper(p.type) like '%TEXT%' or upper(p.type) like '%CLOB%' or p.type = '')"),
                 QStringLiteral("order by m.name, p.cid")};
        break;
    case Dialect::SqlServer:
        query = {QStringLiteral("select c.TABLE_SCHEMA, c.TABLE_NAME, c.COLUMN_NAME"),
                 QStringLiteral("from INFORMATION_SCHEMA.COLUMNS c"),
                 QStringLiteral("join INFORMATION_SCHEMA.TABLES t on t.TABLE_SCHEMA = c.TABLE_SCHEMA and t.TABLE_NAME = c.TABLE_NAME"),
                 QStringLiteral("where t.TABLE_TYPE = 'BASE TABLE' and c.TABLE_NAME not in ('lib_people', 'lib_jieshu')"),
                 QStringLiteral("  and c.DATA_TYPE in ('char', 'varchar', 'nchar', 'nvarchar', 'text', 'ntext')"),
                 QStringLiteral("order by c.TABLE_SCHEMA, c.TABLE_NAME, c.ORDINAL_POSITION")};
        break;
    }
    QList<Column> columns;
    // Called once per catalogue row.
    m_sql.select(query, [&](const LibQuery &row) {
        Column column{row.value(0), row.value(1), row.value(2)};
        // Only PostgreSQL's catalogue names columns the login may not read.
        switch (m_cards.dialect()) {
        case Dialect::PostgreSQL:
            // PostgreSQL's fourth value is 1 only when the login has usage on the schema and
            // select on the column.
            column.readable = row.value(3) == QStringLiteral("1");
            break;
        case Dialect::SqlServer:
        case Dialect::SQLite:
            column.readable = true;
            break;
        }
        columns.append(column);
    });
    return columns;
}

// Counts the rows, and the distinct numbers among them, whose trimmed value compares equal to the
// trimmed number of a reader whose number is 1 to length-1 characters long. With length 9, readers
// of 1 to 8 characters count.
QStringList ReferenceScan::count(const Column &column, int length) const
{
    const Dialect dialect = m_cards.dialect();
    QString table = CardSql::quotedIdentifier(column.table, dialect);
    if (!column.schema.isEmpty())
        table = CardSql::quotedIdentifier(column.schema, dialect) + u'.' + table;
    const QString value = QStringLiteral("rtrim(x.%1)").arg(CardSql::quotedIdentifier(column.column, dialect));
    // Compared through comparedExpression on both sides, so a match here is a match for the run.
    const QString number = m_cards.comparedExpression(value);
    return {QStringLiteral("select count(*), count(distinct %1) from %2 x").arg(number, table),
            QStringLiteral("where %1 in (select %2 from lib_people where %3 between 1 and %4)")
                .arg(number, m_cards.comparedExpression(QStringLiteral("rtrim(pe_id)")), m_cards.len(QStringLiteral("pe_id")))
                .arg(length - 1)};
}

ReferenceScan::Result ReferenceScan::scan(int length, int seconds)
{
    Result result;
    // Below 2 there is no shorter number to pad, so nothing is asked.
    if (length < 2)
        return result;
    QList<Column> columns = candidates();
    // Names each unreadable column in forbidden while it is being removed, keeping catalogue
    // order.
    columns.removeIf([&](const Column &column) {
        if (!column.readable)
            result.forbidden << column.name();
        return !column.readable;
    });
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Milliseconds still left: with 30 seconds and 12,400 ms gone, 17,600 remain.
        const qint64 left = qint64(seconds) * 1000 - clock.elapsed();
        if (left <= 0) {
            for (qsizetype k = i; k < columns.size(); ++k)
                result.notScanned << columns[k].name();
            break;
        }
        Column column = columns[i];
        // Rounded up to whole seconds, so 17,600 ms gives 18 and 1 ms gives 1; the timer is never
        // zero.
        const CancelTimer timer(int((left + 999) / 1000));
        try {
            m_sql.select(count(column, length), [&](const LibQuery &row) {
                column.rows = row.int64Value(0);
                column.numbers = row.int64Value(1);
            });
        } catch (const EInterrupted &) {
            // An interruption that this column's timer did not cause propagates to the caller; one
            // it did cause marks this column and the rest as not scanned.
            if (!timer.fired())
                throw;
            for (qsizetype k = i; k < columns.size(); ++k)
                result.notScanned << columns[k].name();
            break;
        } catch (const EDatabaseError &) {
            // A failing count marks only this column, and the scan goes on to the next one.
            result.unreadable << column.name();
            continue;
        }
        // Only a column with at least one matching row is reported.
        if (column.rows > 0)
            result.found << column;
    }
    return result;
}
