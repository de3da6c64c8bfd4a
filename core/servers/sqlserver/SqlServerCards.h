#pragma once

#include "run/CardDialect.h"

// How Microsoft SQL Server measures, pads and compares card numbers (see CardDialect).
class SqlServerCards : public CardDialect
{
public:
    QString lengthFunction() const override;
    QString concatOperator() const override;
    bool comparesAsStored() const override;
    QString withComparison(const QString &expression, bool keepsType, const CardSql::Columns &columns) const override;
    QString among(const QString &compared, const QString &from, const QString &value, const QString &where, const QString &outer,
                  bool has) const override;
    QString asText(const QString &column) const override;
};
