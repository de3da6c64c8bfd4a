#include "servers/sqlserver/SqlServerCards.h"

// The program's texts as they have always been: `=` and `in` ignore trailing blanks on every text
// type, len() counts without them, and every comparison follows the columns' collation (case- and
// width-insensitive in the usual Chinese_PRC_CI_AS). Identifiers in standard SQL's quotes, which
// SQL Server reads so with QUOTED_IDENTIFIER on, as an ODBC login has it.

QString SqlServerCards::lengthFunction() const
{
    return QStringLiteral("len");
}

QString SqlServerCards::concatOperator() const
{
    return QStringLiteral("+");
}

bool SqlServerCards::comparesAsStored() const
{
    return true;
}

QString SqlServerCards::withComparison(const QString &expression, bool, const CardSql::Columns &) const
{
    return expression;
}

QString SqlServerCards::among(const QString &compared, const QString &from, const QString &value, const QString &where,
                              const QString &outer, bool has) const
{
    return amongList(compared, from, value, where, outer, has);
}

QString SqlServerCards::asText(const QString &column) const
{
    return column;
}
