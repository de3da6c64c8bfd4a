#include "servers/postgresql/PostgreSqlCards.h"

// The same statements as SQL Server's in PostgreSQL's dialect (length() for len(), || for +). A
// column collation carries through rtrim() and ||, so the server applies it as it would to the
// column; a citext column's case-insensitivity does not (rtrim() of citext is text), so where pe_id
// is citext every compared value is cast back to citext.

QString PostgreSqlCards::lengthFunction() const
{
    return QStringLiteral("length");
}

QString PostgreSqlCards::concatOperator() const
{
    return QStringLiteral("||");
}

bool PostgreSqlCards::comparesAsStored() const
{
    return false;
}

QString PostgreSqlCards::withComparison(const QString &expression, bool keepsType, const CardSql::Columns &columns) const
{
    // Compared as pe_id compares: as citext where pe_id is citext, as text otherwise (a citext loan
    // column next to a text pe_id compares as text, as the server compares the two).
    if (columns.citextCards)
        return keepsType ? expression : QStringLiteral("cast(%1 as citext)").arg(expression);
    return expression;
}

QString PostgreSqlCards::comparedAsItStands(const QString &column, bool citext, const CardSql::Columns &columns) const
{
    // A citext column next to a text pe_id compares as text.
    if (!columns.citextCards && citext)
        return QStringLiteral("cast(%1 as text)").arg(column);
    return withComparison(column, citext, columns);
}

QString PostgreSqlCards::among(const QString &compared, const QString &from, const QString &value, const QString &where,
                               const QString &outer, bool has) const
{
    // A semi-join (anti-join) whatever the memory setting: NOT IN (subquery) is a subplan run once
    // per row unless the whole list fits in work_mem.
    QString conditions;
    for (const QString &condition : {where, outer}) {
        if (!condition.isEmpty())
            conditions += condition + QStringLiteral(" and ");
    }
    return QStringLiteral("%1exists (select 1 from %2 where %3%4=%5)").arg(has ? QString() : QStringLiteral("not "), from, conditions, value, compared);
}

QString PostgreSqlCards::asText(const QString &column) const
{
    return column;
}
