#pragma once

#include "run/CardSql.h"

#include <QString>

// What differs from server to server in how card numbers are measured, padded and compared
// (CardSql holds the shared rules). Each server's part is in that server's own folder,
// core/servers/<server>/.
class CardDialect
{
public:
    virtual ~CardDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const CardDialect &of(CardSql::Dialect dialect);

    // A name (of a table, a column, a schema) quoted as an identifier: standard SQL's double
    // quotes, a double quote doubled, unless the server says otherwise.
    virtual QString quotedIdentifier(const QString &name) const;
    // The function that counts a text's characters.
    virtual QString lengthFunction() const = 0;
    virtual QString concatOperator() const = 0;
    // The server compares card numbers as the columns stand: its `=` ignores trailing blanks and
    // follows the columns' collation, so that nothing is trimmed or given a collation.
    virtual bool comparesAsStored() const = 0;
    // `expression` (a text) compared as the card numbers compare; `keepsType`: it is a column that
    // already has the card numbers' type.
    virtual QString withComparison(const QString &expression, bool keepsType, const CardSql::Columns &columns) const = 0;
    // A trimmed column as it stands, compared as card numbers are; `citext` where its type is citext.
    virtual QString comparedAsItStands(const QString &column, bool citext, const CardSql::Columns &columns) const;
    // Whether `compared` is (is not) one of the `value`s of the rows of `from` that meet `where`
    // (see CardSql::among).
    virtual QString among(const QString &compared, const QString &from, const QString &value, const QString &where,
                          const QString &outer, bool has) const = 0;
    // A select of a card-number column as text.
    virtual QString asText(const QString &column) const = 0;

protected:
    // The test as `compared [not] in (select value from ...)`.
    static QString amongList(const QString &compared, const QString &from, const QString &value, const QString &where,
                             const QString &outer, bool has);
};
