/*
 * Catalog queries and a text test for the run's checks on PostgreSQL.
 */
#include "servers/postgresql/PostgreSqlChecks.h"

QString PostgreSqlChecks::untrimmed(const QString &column) const
{
    // The cast and C collation make the comparison byte-wise, whatever pe_id's collation or citext
    // type. 'A1 ' differs from its rtrim 'A1' and so counts as untrimmed.
    return QStringLiteral("%1::text collate \"C\"<>rtrim(%1)").arg(column);
}

QStringList PostgreSqlChecks::uniqueKeys() const
{
    // Finds unique indexes on the two tables whose one key column is pe_id or js_libcard.
    // indnkeyatts = 1 drops multi-column keys, and indkey[0] is that single column. The rows are
    // table, index and column.
    return {QStringLiteral("select c.relname, i.relname, a.attname"),
            QStringLiteral("from pg_index x"),
            QStringLiteral("join pg_class i on i.oid = x.indexrelid"),
            QStringLiteral("join pg_class c on c.oid = x.indrelid"),
            QStringLiteral("join pg_attribute a on a.attrelid = x.indrelid and a.attnum = x.indkey[0]"),
            QStringLiteral("where x.indisunique and x.indnkeyatts = 1"),
            QStringLiteral("  and x.indrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass)"),
            QStringLiteral("  and a.attname in ('pe_id', 'js_libcard')")};
}

QStringList PostgreSqlChecks::foreignKeys() const
{
    // Finds foreign keys that reference lib_people or are declared on either table. Each row gives
    // the key's name, its table and columns, the referenced table and columns (comma-joined),
    // deferrable as 1 or 0, and the on-update action spelled out, where 'a' falls to NO ACTION.
    return {QStringLiteral("select k.conname, c.relname,"),
            QStringLiteral("       (select string_agg(a.attname, ',') from pg_attribute a where a.attrelid = k.conrelid and a.attnum = any(k.conkey)),"),
            QStringLiteral("       r.relname,"),
            QStringLiteral("       (select string_agg(a.attname, ',') from pg_attribute a where a.attrelid = k.confrelid and a.attnum = any(k.confkey)),"),
            QStringLiteral("       case when k.condeferrable then 1 else 0 end,"),
            QStringLiteral("       case k.confupdtype when 'c' then 'CASCADE' when 'r' then 'RESTRICT' when 'n' then 'SET NULL'"),
            QStringLiteral("                          when 'd' then 'SET DEFAULT' else 'NO ACTION' end"),
            QStringLiteral("from pg_constraint k"),
            QStringLiteral("join pg_class c on c.oid = k.conrelid"),
            QStringLiteral("join pg_class r on r.oid = k.confrelid"),
            QStringLiteral("where k.contype = 'f'"),
            QStringLiteral("  and (k.confrelid = 'lib_people'::regclass or k.conrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass))")};
}
