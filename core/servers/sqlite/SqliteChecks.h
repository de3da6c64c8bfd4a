#pragma once

#include "run/CheckDialect.h"

// The run's checks where they are SQLite's (see CheckDialect).
class SqliteChecks : public CheckDialect
{
public:
    QString untrimmed(const QString &column) const override;
    QStringList uniqueKeys() const override;
    QStringList foreignKeys() const override;
};
