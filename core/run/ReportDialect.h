#pragma once

#include "run/CardSql.h"

#include <QString>

// What differs from server to server in the report's statements (ReportStatements holds their
// shared shape). Each server's part is in that server's own folder, core/servers/<server>/.
class ReportDialect
{
public:
    virtual ~ReportDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const ReportDialect &of(CardSql::Dialect dialect);

    // For the look for numbers that become another reader's in all but case (caseTwins()):
    // `number` with zeros in front up to `length`;
    virtual QString padded(const QString &number, int length) const = 0;
    // a text folded so that case does not count, as a pattern with %1 for the text (`unicode`:
    // the database holds Unicode, and forms that are one character fold alike);
    virtual QString folded(bool unicode) const = 0;
    // a number with something else than digits and blanks in it, as a pattern with %1;
    virtual QString unusual() const = 0;
    // what follows two values compared as the same characters (nothing where they already are).
    virtual QString asCharacters() const = 0;
};
