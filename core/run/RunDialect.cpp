/*
 * Builds the shared test that a padded card number, compared as the server compares card numbers,
 * matches no reader's number.
 */
#include "run/RunDialect.h"

QStringList RunDialect::notInReaders(const CardSql &sql, const QString &column, const QString &zeros)
{
    return {QStringLiteral("  and ") + sql.comparedPadded(zeros, column) + QStringLiteral(" not in ("),
            QStringLiteral("      select ") + sql.comparedCard(QStringLiteral("pe_id")) + QStringLiteral(" from lib_people)")};
}
