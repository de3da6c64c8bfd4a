#pragma once

#include "run/CardSql.h"

#include <QString>
#include <QStringList>

// What differs from server to server in the statements of the run computed as a whole
// (SetStatements holds their shared shape). Each server's part is in that server's own folder,
// core/servers/<server>/.
class SetDialect
{
public:
    virtual ~SetDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const SetDialect &of(CardSql::Dialect dialect);

    // The working tables are dropped by the server at the end of the run's transaction; elsewhere
    // the run drops them before its end.
    virtual bool dropsWorkingTablesAtCommit() const = 0;
    // The working tables keep the type and collation of the values they were made from; elsewhere
    // their values are compared as card numbers again.
    virtual bool workingTablesKeepTypes() const = 0;
    // The server has planner settings that the run turns off around a statement and back.
    virtual bool hasPlannerSettings() const = 0;
    // What follows the table's name in an update that goes through the rows in the order they are
    // stored (see SetStatements::padLoans()).
    virtual QString inStoredOrder() const = 0;
    // `count` zeros in front of a number, `count` an expression of at most max(length, 12).
    virtual QString zeros(const QString &count, int length) const = 0;
    // The loans are counted per number as stored first (see SetStatements::countsLoans()).
    virtual bool countsLoans(const CardSql::Columns &columns) const = 0;
    // The card numbers also compare as texts, so that the cards group into the outcome directly
    // (with no column padded with the loans).
    virtual bool cardsAreTexts(const CardSql::Columns &columns) const = 0;
    // The steps 1 to `steps` as a table g(j): the line before the select that defines it (or
    // nothing), and what the select joins as it.
    virtual QString stepsDefinition(int steps) const = 0;
    virtual QString stepsTable(int steps) const = 0;
    // The statistics of a working table.
    virtual QStringList analyze(const QString &table) const = 0;
    // The password column holds the card number, both trimmed and compared as the same characters
    // (a password may keep blanks the card-number column drops, or the other way round).
    virtual QString passwordHoldsCard(const QString &password, const QString &card) const = 0;
    // pe_passwd is not the same characters as pe_id (a missing password is not).
    virtual QString passwordDiffersFromCard() const = 0;
    // A card's key as the partitions of the record compare it: as bytes where they may, which
    // sorts far faster than a collation does.
    virtual QString keyForPartitions(const QString &key) const = 0;
};
