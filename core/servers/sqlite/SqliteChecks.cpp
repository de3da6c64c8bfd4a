#include "servers/sqlite/SqliteChecks.h"

QString SqliteChecks::untrimmed(const QString &column) const
{
    return QStringLiteral("%1<>rtrim(%1) collate binary").arg(column);
}

QStringList SqliteChecks::uniqueKeys() const
{
    // The index names go to the pragma functions as values, never into the text.
    return {QStringLiteral("select lower(m.name), il.name, lower(ii.name)"),
            QStringLiteral("from sqlite_master m"),
            QStringLiteral("join pragma_index_list(m.name) il"),
            QStringLiteral("join pragma_index_info(il.name) ii"),
            QStringLiteral("where m.type = 'table' and lower(m.name) in ('lib_people', 'lib_jieshu')"),
            QStringLiteral("  and il.\"unique\" = 1 and lower(ii.name) in ('pe_id', 'js_libcard')"),
            QStringLiteral("  and (select count(*) from pragma_index_info(il.name)) = 1")};
}

QStringList SqliteChecks::foreignKeys() const
{
    // A reference without a column names the parent's primary key. SQLite defers every foreign
    // key on request, so "deferrable" is 1.
    return {QStringLiteral("select 'foreign key ' || f.id || ' of ' || m.name, lower(m.name), group_concat(lower(f.\"from\")),"),
            QStringLiteral("       lower(f.\"table\"),"),
            QStringLiteral("       group_concat(lower(coalesce(f.\"to\", (select p.name from pragma_table_info(f.\"table\") p where p.pk = 1)))),"),
            QStringLiteral("       1, upper(f.on_update)"),
            QStringLiteral("from sqlite_master m"),
            QStringLiteral("join pragma_foreign_key_list(m.name) f"),
            QStringLiteral("where m.type = 'table'"),
            QStringLiteral("group by m.name, f.id")};
}
