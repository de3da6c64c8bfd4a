#pragma once

#include "run/CheckDialect.h"

// The run's checks where they are SQL Server's (see CheckDialect).
class SqlServerChecks : public CheckDialect
{
public:
    QString untrimmed(const QString &column) const override;
    QStringList uniqueKeys() const override;
    QStringList foreignKeys() const override;
};
