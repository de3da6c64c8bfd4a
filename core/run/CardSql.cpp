#include "run/CardSql.h"

CardSql::Dialect CardSql::dialectFor(const QString &dbmsName)
{
    if (dbmsName.startsWith(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive))
        return Dialect::PostgreSQL;
    if (dbmsName.contains(QStringLiteral("SQLite"), Qt::CaseInsensitive))
        return Dialect::SQLite;
    return Dialect::SqlServer;
}

QString CardSql::quotedIdentifier(const QString &name, Dialect dialect)
{
    // Standard SQL's quotes on every server: SQL Server reads them so with QUOTED_IDENTIFIER on,
    // which an ODBC login has.
    switch (dialect) {
    case Dialect::SqlServer:
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

bool CardSql::comparesAsStored() const
{
    switch (m_dialect) {
    case Dialect::SqlServer:
        return true;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    return false;
}

bool CardSql::untrimmed(Role role) const
{
    // Loans are always trimmed: nothing was asked about them, and they are never looked up by index.
    switch (role) {
    case Role::Card:
        return m_columns.untrimmedCards;
    case Role::Password:
        return m_columns.untrimmedPasswords;
    case Role::Loan:
        break;
    }
    return true;
}

bool CardSql::isCitext(Role role) const
{
    switch (role) {
    case Role::Card:
        return m_columns.citextCards;
    case Role::Password:
        return m_columns.citextPasswords;
    case Role::Loan:
        break;
    }
    return m_columns.citextLoans;
}

QString CardSql::len(const QString &column) const
{
    QString function = QStringLiteral("length");
    switch (m_dialect) {
    case Dialect::SqlServer:
        function = QStringLiteral("len");
        break;
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    return function + QStringLiteral("(rtrim(") + column + QStringLiteral("))");
}

QString CardSql::padded(const QString &zeros, const QString &column) const
{
    return u'\'' + zeros + u'\'' + concatOperator() + QStringLiteral("rtrim(") + column + u')';
}

QString CardSql::trimmed(const QString &column) const
{
    return QStringLiteral("rtrim(") + column + u')';
}

QString CardSql::withComparison(const QString &expression, bool keepsType) const
{
    switch (m_dialect) {
    case Dialect::SqlServer:
        return expression;
    case Dialect::PostgreSQL:
        // Compared as pe_id compares: as citext where pe_id is citext, as text otherwise (a citext
        // loan column next to a text pe_id compares as text, as the server compares the two).
        if (m_columns.citextCards)
            return keepsType ? expression : QStringLiteral("cast(%1 as citext)").arg(expression);
        return expression;
    case Dialect::SQLite:
        switch (m_columns.sqliteCollation) {
        case Columns::Collation::NoCase:
            return expression + QStringLiteral(" collate nocase");
        case Columns::Collation::RTrim:
            return expression + QStringLiteral(" collate rtrim");
        case Columns::Collation::Binary:
            break;
        }
        return expression + QStringLiteral(" collate binary");
    }
    return expression;
}

QString CardSql::compared(const QString &column, Role role) const
{
    if (comparesAsStored())
        return column;
    if (untrimmed(role))
        return withComparison(trimmed(column), false);
    switch (m_dialect) {
    case Dialect::PostgreSQL:
        // A citext column next to a text pe_id compares as text.
        if (!m_columns.citextCards && isCitext(role))
            return QStringLiteral("cast(%1 as text)").arg(column);
        break;
    case Dialect::SqlServer:
    case Dialect::SQLite:
        break;
    }
    return withComparison(column, isCitext(role));
}

QString CardSql::comparedPadded(const QString &zeros, const QString &column) const
{
    const QString value = padded(zeros, column);
    if (comparesAsStored())
        return value;
    return withComparison(u'(' + value + u')', false);
}

QString CardSql::readerTest(const QString &compared, bool has) const
{
    return among(compared, QStringLiteral("lib_people r"), comparedCard(QStringLiteral("r.pe_id")), {}, {}, has);
}

QString CardSql::among(const QString &compared, const QString &from, const QString &value, const QString &where, const QString &outer,
                       bool has) const
{
    switch (m_dialect) {
    case Dialect::PostgreSQL: {
        QString conditions;
        for (const QString &condition : {where, outer}) {
            if (!condition.isEmpty())
                conditions += condition + QStringLiteral(" and ");
        }
        return QStringLiteral("%1exists (select 1 from %2 where %3%4=%5)")
                .arg(has ? QString() : QStringLiteral("not "), from, conditions, value, compared);
    }
    case Dialect::SqlServer:
    case Dialect::SQLite:
        break;
    }
    const QString list = QStringLiteral("(select %1 from %2%3)").arg(value, from, where.isEmpty() ? QString() : QStringLiteral(" where ") + where);
    if (outer.isEmpty())
        return QStringLiteral("%1 %2in %3").arg(compared, has ? QString() : QStringLiteral("not "), list);
    return QStringLiteral("%1(%2 and %3 in %4)").arg(has ? QString() : QStringLiteral("not "), outer, compared, list);
}

QString CardSql::emptyPassword(const QString &column) const
{
    const bool trim = !comparesAsStored() && untrimmed(Role::Password);
    return (trim ? trimmed(column) : column) + QStringLiteral("=''");
}

QString CardSql::asText(const QString &column) const
{
    switch (m_dialect) {
    case Dialect::SQLite:
        return QStringLiteral("cast(%1 as text)").arg(column);
    case Dialect::SqlServer:
    case Dialect::PostgreSQL:
        break;
    }
    return column;
}

QString CardSql::concatOperator() const
{
    switch (m_dialect) {
    case Dialect::SqlServer:
        return QStringLiteral("+");
    case Dialect::PostgreSQL:
    case Dialect::SQLite:
        break;
    }
    return QStringLiteral("||");
}
