/*
 * SQLite's part of the set-based run: every SetDialect question is answered by an override here,
 * with no state of its own.
 */
#pragma once

#include "run/SetDialect.h"

// The run computed as a whole where its statements are SQLite's (see SetDialect).
class SqliteSet : public SetDialect
{
public:
    bool dropsWorkingTablesAtCommit() const override;
    bool workingTablesKeepTypes() const override;
    bool hasPlannerSettings() const override;
    QString inStoredOrder() const override;
    QString zeros(const QString &count, int length) const override;
    bool countsLoans(const CardSql::Columns &columns) const override;
    bool cardsAreTexts(const CardSql::Columns &columns) const override;
    // Used with stepsTable: the with-clause defined here names the table that stepsTable returns.
    QString stepsDefinition(int steps) const override;
    QString stepsTable(int steps) const override;
    QStringList analyze(const QString &table) const override;
    QString passwordHoldsCard(const QString &password, const QString &card) const override;
    QString passwordDiffersFromCard() const override;
    QString keyForPartitions(const QString &key) const override;
};
