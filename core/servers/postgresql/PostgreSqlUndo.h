/*
 * PostgreSQL's answers to UndoDialect. The record and plan are temporary tables dropped at commit,
 * filled by inserts that bind one array per column, and analyzed before the plan runs.
 */
#pragma once

#include "undo/UndoDialect.h"

// The undo's statements where they are PostgreSQL's own (see UndoDialect).
class PostgreSqlUndo : public UndoDialect
{
public:
    QString table() const override;
    QStringList createTable() const override;
    QString planTableBefore() const override;
    QString planTableInto() const override;
    // Nothing to drop: both tables go with the commit.
    QStringList dropTables() const override;
    QStringList workingMemory() const override;
    QStringList readersEstimate() const override;

    // Each insert takes up to 20000 rows, bound as eight arrays rather than a parameter per value.
    int rowsPerInsert() const override;
    bool parametersByColumn() const override;
    // rows is not used: unnest takes arrays of any length.
    QStringList insertRows(const QString &table, int rows) const override;
    bool countsBeforePlan() const override;
    QList<QStringList> preparePlan(const CardSql &sql, const QString &table) const override;
    QStringList planStatistics(const QString &planTable) const override;
    QString joinedLines(const QString &line) const override;
    QString integerText() const override;
    bool loansCountedByUpdate() const override;
    QString part(const QString &text, const QString &from, const QString &count) const override;
    QString rest(const QString &text, const QString &from) const override;
};
