/*
 * PostgreSQL's pieces for the report's queries.
 */
#include "servers/postgresql/PostgreSqlReport.h"

bool PostgreSqlReport::looksForCaseTwins() const
{
    return true;
}

QStringList PostgreSqlReport::databaseEncoding() const
{
    return {QStringLiteral("select getdatabaseencoding()")};
}

QString PostgreSqlReport::unicodeEncoding() const
{
    return QStringLiteral("UTF8");
}

QString PostgreSqlReport::padded(const QString &number, int length) const
{
    // For length 6 and number '42': repeat('0', 6 - 2) || '42' gives '000042'.
    return QStringLiteral("repeat('0', %1 - length(%2)) || %2").arg(length).arg(number);
}

QString PostgreSqlReport::folded(bool unicode) const
{
    // For a Unicode database, NFKC folds compatibility forms before lower() so that they count as
    // case twins.
    return unicode ? QStringLiteral("lower(normalize(%1, NFKC))") : QStringLiteral("lower(%1)");
}

QString PostgreSqlReport::unusual() const
{
    // True when the value holds any character other than a digit or a space.
    return QStringLiteral("%1 ~ '[^0-9 ]'");
}

QString PostgreSqlReport::asCharacters() const
{
    return {};
}
