#pragma once

#include "run/CardSql.h"

#include <QString>
#include <QStringList>

// What differs from server to server in the run's checks (CheckStatements holds their shared
// shape). Each server's part is in that server's own folder, core/servers/<server>/.
class CheckDialect
{
public:
    virtual ~CheckDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const CheckDialect &of(CardSql::Dialect dialect);

    // A condition that `column` of lib_people differs from its trimmed text byte for byte (under a
    // collation that ignores case, or SQLite's rtrim, a value with a trailing blank may equal it).
    virtual QString untrimmed(const QString &column) const = 0;
    // See CheckStatements::uniqueKeys() and foreignKeys().
    virtual QStringList uniqueKeys() const = 0;
    virtual QStringList foreignKeys() const = 0;
};
