/*
 * SQLite's pieces for the report's queries; there is no encoding query and no Unicode encoding
 * name.
 */
#include "servers/sqlite/SqliteReport.h"

bool SqliteReport::looksForCaseTwins() const
{
    return true;
}

QStringList SqliteReport::databaseEncoding() const
{
    return {};
}

QString SqliteReport::unicodeEncoding() const
{
    return {};
}

QString SqliteReport::padded(const QString &number, int length) const
{
    // For length 6 and number '42': substr('000000', 1, 4) || '42' gives '000042'.
    return QStringLiteral("substr('%1', 1, %2 - length(%3)) || %3").arg(QString(length, u'0')).arg(length).arg(number);
}

QString SqliteReport::folded(bool) const
{
    return QStringLiteral("upper(%1)");
}

QString SqliteReport::unusual() const
{
    // The glob is true when any character is neither a digit nor a space.
    return QStringLiteral("%1 glob '*[^0-9 ]*'");
}

QString SqliteReport::asCharacters() const
{
    return QStringLiteral(" collate binary");
}
