#include "servers/sqlite/SqliteCards.h"

// Like PostgreSQL, with the declared collation of pe_id (binary, nocase or rtrim) written out on
// every compared value: SQLite drops a column's collation once the value goes through a function.
// rtrim() also gives SQLite the text an integer shows (an integer 7 is not the text '7').

QString SqliteCards::lengthFunction() const
{
    return QStringLiteral("length");
}

QString SqliteCards::concatOperator() const
{
    return QStringLiteral("||");
}

bool SqliteCards::comparesAsStored() const
{
    return false;
}

QString SqliteCards::withComparison(const QString &expression, bool, const CardSql::Columns &columns) const
{
    switch (columns.sqliteCollation) {
    case CardSql::Columns::Collation::NoCase:
        return expression + QStringLiteral(" collate nocase");
    case CardSql::Columns::Collation::RTrim:
        return expression + QStringLiteral(" collate rtrim");
    case CardSql::Columns::Collation::Binary:
        break;
    }
    return expression + QStringLiteral(" collate binary");
}

QString SqliteCards::among(const QString &compared, const QString &from, const QString &value, const QString &where,
                           const QString &outer, bool has) const
{
    // IN (NOT IN): SQLite answers it from a temporary index of the list, made once (an EXISTS with
    // a collation on the column would read the whole table for every number).
    return amongList(compared, from, value, where, outer, has);
}

QString SqliteCards::asText(const QString &column) const
{
    // The driver types an untyped result column by its first row and would read the text "07"
    // after an integer as the number 7.
    return QStringLiteral("cast(%1 as text)").arg(column);
}
