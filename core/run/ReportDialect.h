#pragma once

#include "run/CardSql.h"

#include <QString>
#include <QStringList>

// What differs from server to server in the report's statements (ReportStatements holds their
// shared shape). Each server's part is in that server's own folder, core/servers/<server>/.
class ReportDialect
{
public:
    virtual ~ReportDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const ReportDialect &of(CardSql::Dialect dialect);

    // Whether the run looks for numbers that become another reader's in all but case at all.
    virtual bool looksForCaseTwins() const = 0;
    // The question whose one value names the database's encoding (nothing where the server has
    // none), and the name that means Unicode.
    virtual QStringList databaseEncoding() const = 0;
    virtual QString unicodeEncoding() const = 0;
    // For that look (ReportStatements::caseTwins()):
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
