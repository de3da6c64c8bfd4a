/*
 * Turns what the checks found about the columns into SQL fragments for one server, handing what
 * servers do differently to its CardDialect. compared() chooses among three forms: the column as
 * stored, trimmed with the comparison, or as it stands.
 */
#include "run/CardSql.h"

#include "run/CardDialect.h"

CardSql::Dialect CardSql::dialectFor(const QString &dbmsName)
{
    // The first match wins: a name starting with PostgreSQL, or containing SQLite anywhere, picks
    // those dialects, and any other name falls to SqlServer.
    if (dbmsName.startsWith(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive))
        return Dialect::PostgreSQL;
    if (dbmsName.contains(QStringLiteral("SQLite"), Qt::CaseInsensitive))
        return Dialect::SQLite;
    return Dialect::SqlServer;
}

CardSql::CardSql(Dialect dialect) : m_dialect(dialect), m_server(&CardDialect::of(dialect))
{
}

QString CardSql::quotedIdentifier(const QString &name, Dialect dialect)
{
    return CardDialect::of(dialect).quotedIdentifier(name);
}

bool CardSql::comparesAsStored() const
{
    return m_server->comparesAsStored();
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
    // With a length function named length, pe_id gives length(rtrim(pe_id)).
    return m_server->lengthFunction() + QStringLiteral("(rtrim(") + column + QStringLiteral("))");
}

QString CardSql::padded(const QString &zeros, const QString &column) const
{
    // With zeros 00 and the operator ||, c gives '00'||rtrim(c), with the zeros placed inside
    // quotes just as given.
    return u'\'' + zeros + u'\'' + concatOperator() + QStringLiteral("rtrim(") + column + u')';
}

QString CardSql::trimmed(const QString &column) const
{
    return QStringLiteral("rtrim(") + column + u')';
}

QString CardSql::withComparison(const QString &expression, bool keepsType) const
{
    return m_server->withComparison(expression, keepsType, m_columns);
}

QString CardSql::compared(const QString &column, Role role) const
{
    // On the other servers, a role with an untrimmed value gets rtrim plus the comparison; loans
    // always take that path, since untrimmed() reports true for them.
    if (comparesAsStored())
        return column;
    if (untrimmed(role))
        return withComparison(trimmed(column), false);
    return m_server->comparedAsItStands(column, isCitext(role), m_columns);
}

QString CardSql::comparedPadded(const QString &zeros, const QString &column) const
{
    const QString value = padded(zeros, column);
    if (comparesAsStored())
        return value;
    // The parentheses keep the concatenation whole under the comparison that the dialect wraps
    // around it.
    return withComparison(u'(' + value + u')', false);
}

QString CardSql::readerTest(const QString &compared, bool has) const
{
    return among(compared, QStringLiteral("lib_people r"), comparedCard(QStringLiteral("r.pe_id")), {}, {}, has);
}

QString CardSql::among(const QString &compared, const QString &from, const QString &value, const QString &where, const QString &outer,
                       bool has) const
{
    return m_server->among(compared, from, value, where, outer, has);
}

QString CardSql::emptyPassword(const QString &column) const
{
    // When no password differs from its trimmed text, no blank-only password can exist, so
    // comparing the column with '' as it stands already finds every empty one.
    const bool trim = !comparesAsStored() && untrimmed(Role::Password);
    return (trim ? trimmed(column) : column) + QStringLiteral("=''");
}

QString CardSql::asText(const QString &column) const
{
    return m_server->asText(column);
}

QString CardSql::concatOperator() const
{
    return m_server->concatOperator();
}
