/*
 * Builds the text of each check RunChecks makes before any change, returning each statement as its
 * lines. The shared shapes are written here over a CardSql, whose trimming and comparison decide
 * how card numbers are measured and grouped. The parts that differ by server (the untrimmed test
 * and the key catalogues) come from the CheckDialect for that CardSql's dialect. The CardSql is
 * held by reference and must outlive this object, and its Columns at the time of each call shape
 * the text.
 */
#include "run/CheckStatements.h"

#include "run/CheckDialect.h"

QStringList CheckStatements::untrimmedValues() const
{
    const CheckDialect &server = CheckDialect::of(m_sql.dialect());
    // Each flag uses exists, so the server can stop at the first matching row, and both flags come
    // back in one row.
    return {QStringLiteral("select case when exists (select 1 from lib_people where %1) then 1 else 0 end,")
                .arg(server.untrimmed(QStringLiteral("pe_id"))),
            QStringLiteral("       case when exists (select 1 from lib_people where %1) then 1 else 0 end")
                .arg(server.untrimmed(QStringLiteral("pe_passwd")))};
}

QStringList CheckStatements::countReadersWithoutNumber() const
{
    return {QStringLiteral("select count(*) from lib_people"), QStringLiteral("where pe_id is null")};
}

QStringList CheckStatements::anyCardToPad(const QString &table, const QString &column, int length) const
{
    // length - 1 is computed in 64 bits, so no int overflows it. Length 8 gives between 1 and 7,
    // length 1 gives an empty range and so 0, and an empty or blank-only number is never counted.
    return {QStringLiteral("select case when exists ("),
            QStringLiteral("  select 1 from ") + table + QStringLiteral(" where ") + m_sql.len(column)
                + QStringLiteral(" between 1 and ") + QString::number(qint64(length) - 1) + u')',
            QStringLiteral("then 1 else 0 end")};
}

QStringList CheckStatements::longestPasswordSet(int length) const
{
    const QString people = m_sql.len(QStringLiteral("pe_id"));
    // A number the run pads counts as the full length: with length 8, card 123 counts 8 and card
    // 1234567890 counts 10. Only readers whose password is empty or equals their card number are
    // counted, and max over no rows gives NULL.
    return {QStringLiteral("select max(case when ") + people + QStringLiteral(" between 1 and ")
                + QString::number(qint64(length) - 1) + QStringLiteral(" then ") + QString::number(length)
                + QStringLiteral(" else ") + people + QStringLiteral(" end) from lib_people"),
            QStringLiteral("where ") + m_sql.emptyPassword(QStringLiteral("pe_passwd")) + QStringLiteral(" or ")
                + m_sql.comparedCard(QStringLiteral("pe_id")) + u'=' + m_sql.comparedPassword(QStringLiteral("pe_passwd"))};
}

QStringList CheckStatements::sqliteDeclaredTypes(const QString &table) const
{
    return {QStringLiteral("pragma table_info(") + table + u')'};
}

bool CheckStatements::sqliteNumericAffinity(const QString &declaredType)
{
    // SQLite's rules, in their order: INT gives integer affinity; CHAR, CLOB or TEXT text; BLOB or
    // no type none; REAL, FLOA or DOUB real; anything else (numeric, decimal, date, string, ...)
    // numeric.
    const QString type = declaredType.toUpper();
    // The order matters: VARCHAR(10) and TEXT give false, INTEGER gives true, and a type holding
    // INT anywhere is integer even if it also holds CHAR.
    if (type.contains(QLatin1String("INT")))
        return true;
    for (const char *text : {"CHAR", "CLOB", "TEXT", "BLOB"}) {
        if (type.contains(QLatin1String(text)))
            return false;
    }
    // What is left has real or numeric affinity and gives true, while an empty or blank type has
    // none and gives false.
    return !type.trimmed().isEmpty();
}

QStringList CheckStatements::sqliteSchema() const
{
    // The name is matched without case and comes back as the catalogue spells it, ready to pass as
    // sqliteColumn's schema parameter.
    return {QStringLiteral("select name from pragma_database_list where lower(name) = lower(?)")};
}

QStringList CheckStatements::sqliteColumn() const
{
    return {QStringLiteral("select name, type from pragma_table_info(?, ?) where lower(name) = lower(?)")};
}

QStringList CheckStatements::postgresqlColumn() const
{
    // Only varchar and bpchar have a length, read as the typmod less its 4-byte header
    // (varchar(20) gives 20), falling back to a domain's own typmod. An empty schema requires the
    // table to be visible on the search path; any other schema must match exactly.
    return {QStringLiteral("select n.nspname, c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod),"),
            QStringLiteral("  coalesce(b.typcategory, t.typcategory),"),
            QStringLiteral("  case when coalesce(b.typname, t.typname) not in ('varchar', 'bpchar') then 0"),
            QStringLiteral("       when a.atttypmod >= 4 then a.atttypmod - 4 when t.typtypmod >= 4 then t.typtypmod - 4 else 0 end,"),
            QStringLiteral("  case when (c.oid = to_regclass('lib_people') and a.attname in ('pe_id', 'pe_passwd'))"),
            QStringLiteral("         or (c.oid = to_regclass('lib_jieshu') and a.attname = 'js_libcard') then 1 else 0 end"),
            QStringLiteral("from pg_catalog.pg_attribute a"),
            QStringLiteral("join pg_catalog.pg_class c on c.oid = a.attrelid"),
            QStringLiteral("join pg_catalog.pg_namespace n on n.oid = c.relnamespace"),
            QStringLiteral("join pg_catalog.pg_type t on t.oid = a.atttypid"),
            QStringLiteral("left join pg_catalog.pg_type b on b.oid = t.typbasetype and t.typtype = 'd'"),
            QStringLiteral("where c.relname = ? and a.attname = ? and a.attnum > 0 and not a.attisdropped"),
            QStringLiteral("  and c.relkind in ('r', 'p', 'f')"),
            QStringLiteral("  and case when coalesce(?, '') = '' then pg_catalog.pg_table_is_visible(c.oid) else n.nspname = ? end")};
}

QStringList CheckStatements::anyValueToPad(const QString &table, const QString &column, int length) const
{
    return {QStringLiteral("select case when exists ("),
            QStringLiteral("  select 1 from ") + table + QStringLiteral(" where ") + m_sql.len(column)
                + QStringLiteral(" between 1 and ") + QString::number(qint64(length) - 1) + u')',
            QStringLiteral("then 1 else 0 end")};
}

QStringList CheckStatements::sqliteReaderTable() const
{
    return {QStringLiteral("select sql from sqlite_master where type='table' and lower(name)='lib_people'")};
}

QStringList CheckStatements::sqliteForeignKeysEnforced() const
{
    return {QStringLiteral("pragma foreign_keys")};
}

QStringList CheckStatements::postgresqlColumns() const
{
    // A type counts as citext directly or as a domain's base type. A column with no collation
    // reads as deterministic, since only false gives 0.
    return {QStringLiteral("select c.relname, a.attname,"),
            QStringLiteral("       case when t.typname = 'citext' or bt.typname = 'citext' then 1 else 0 end,"),
            QStringLiteral("       a.attcollation, coalesce(co.collname, ''),"),
            QStringLiteral("       case when co.collisdeterministic = false then 0 else 1 end,"),
            // A btree index that starts with the column, in the column's own collation, and covers
            // every row: the column's values can be read in their order.
            QStringLiteral("       case when exists (select 1 from pg_index x join pg_class i on i.oid = x.indexrelid"),
            QStringLiteral("                         join pg_am m on m.oid = i.relam"),
            QStringLiteral("                         where x.indrelid = a.attrelid and x.indkey[0] = a.attnum"),
            QStringLiteral("                           and x.indcollation[0] = a.attcollation and m.amname = 'btree'"),
            QStringLiteral("                           and x.indisvalid and x.indpred is null) then 1 else 0 end"),
            QStringLiteral("from pg_attribute a"),
            QStringLiteral("join pg_class c on c.oid = a.attrelid"),
            QStringLiteral("join pg_type t on t.oid = a.atttypid"),
            QStringLiteral("left join pg_type bt on bt.oid = t.typbasetype"),
            QStringLiteral("left join pg_collation co on co.oid = a.attcollation"),
            QStringLiteral("where a.attrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass)"),
            QStringLiteral("  and a.attname in ('pe_id', 'pe_passwd', 'js_libcard') and not a.attisdropped")};
}

QStringList CheckStatements::uniqueKeys() const
{
    return CheckDialect::of(m_sql.dialect()).uniqueKeys();
}

QStringList CheckStatements::sameCardStoredTwice(const QString &table, const QString &column, CardSql::Role role, int length) const
{
    // The group counts only numbers the run pads, but every stored row whose compared value
    // matches such a group comes back. With trailing blanks compared away, for example, 12 and 12
    // followed by a blank form one group and both are returned.
    const QString card = m_sql.compared(column, role);
    return {QStringLiteral("select ") + m_sql.asText(column) + QStringLiteral(" from ") + table,
            QStringLiteral("where ") + card + QStringLiteral(" in ("),
            QStringLiteral("  select ") + card + QStringLiteral(" from ") + table,
            QStringLiteral("  where ") + m_sql.len(column) + QStringLiteral(" between 1 and ") + QString::number(qint64(length) - 1),
            QStringLiteral("  group by ") + card + QStringLiteral(" having count(*) > 1)")};
}

QStringList CheckStatements::foreignKeys() const
{
    return CheckDialect::of(m_sql.dialect()).foreignKeys();
}
