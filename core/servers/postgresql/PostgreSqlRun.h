/*
 * PostgreSQL's answers to RunDialect: the statements for the transaction's settings, isolation,
 * table lock and constraint timing, and the flags the shared run reads.
 */
#pragma once

#include "run/RunDialect.h"

// The run's own statements where they are PostgreSQL's (see RunDialect).
class PostgreSqlRun : public RunDialect
{
public:
    QStringList transactionSettings() const override;
    QStringList consistentReading() const override;
    QStringList lockTables() const override;
    // Ignores the error text: on PostgreSQL only the cancel timer ends a lock wait.
    bool waitedInVain(const QString &error) const override;
    QStringList deferConstraints() const override;
    bool defersForeignKey(bool declaredDeferrable) const override;
    QStringList checkDeferredConstraints() const override;
    QStringList noReaderHasPadded(const CardSql &sql, const QString &table, const QString &column, const QString &zeros) const override;
    bool cardLengthsAsMasks() const override;
    bool computesAsAWhole() const override;
    bool readsFromSnapshot() const override;
};
