#include "run/CardDialect.h"

#include "servers/postgresql/PostgreSqlCards.h"
#include "servers/sqlite/SqliteCards.h"
#include "servers/sqlserver/SqlServerCards.h"

const CardDialect &CardDialect::of(CardSql::Dialect dialect)
{
    static const SqlServerCards sqlServer;
    static const PostgreSqlCards postgreSql;
    static const SqliteCards sqlite;
    switch (dialect) {
    case CardSql::Dialect::SqlServer:
        return sqlServer;
    case CardSql::Dialect::PostgreSQL:
        return postgreSql;
    case CardSql::Dialect::SQLite:
        break;
    }
    return sqlite;
}

QString CardDialect::quotedIdentifier(const QString &name) const
{
    QString inner = name;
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
    if (outer.isEmpty())
        return QStringLiteral("%1 %2in %3").arg(compared, has ? QString() : QStringLiteral("not "), list);
    return QStringLiteral("%1(%2 and %3 in %4)").arg(has ? QString() : QStringLiteral("not "), outer, compared, list);
}
