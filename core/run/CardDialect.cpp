/*
 * Defaults a server's dialect may keep: standard identifier quoting, and a membership test written
 * as an IN subquery.
 */
#include "run/CardDialect.h"

QString CardDialect::quotedIdentifier(const QString &name) const
{
    QString inner = name;
    // For example, my"col becomes "my""col".
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString CardDialect::comparedAsItStands(const QString &column, bool citext, const CardSql::Columns &columns) const
{
    return withComparison(column, citext, columns);
}

QString CardDialect::amongList(const QString &compared, const QString &from, const QString &value, const QString &where,
                               const QString &outer, bool has)
{
    const QString list = QStringLiteral("(select %1 from %2%3)").arg(value, from, where.isEmpty() ? QString() : QStringLiteral(" where ") + where);
    // With `outer`, that condition goes inside the negation, so when has is false a row failing
    // `outer` passes the test.
    if (outer.isEmpty())
        return QStringLiteral("%1 %2in %3").arg(compared, has ? QString() : QStringLiteral("not "), list);
    return QStringLiteral("%1(%2 and %3 in %4)").arg(has ? QString() : QStringLiteral("not "), outer, compared, list);
}
