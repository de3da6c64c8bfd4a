#pragma once

#include "run/CardSql.h"

#include <QList>
#include <QString>
#include <QStringList>

// What differs from server to server in the undo's statements (UndoStatements holds their shared
// shape). Each server's part is in that server's own folder, core/servers/<server>/.
//
// Two sides: the working tables, as the server the connection talks to makes temporary tables
// (asked of that server's part), and the statements' texts, as the dialect they are written in
// (asked of that dialect's part). They differ where a server runs another's texts (the SQL Server
// texts on a stand-in that compares as SQL Server does).
class UndoDialect
{
public:
    virtual ~UndoDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const UndoDialect &of(CardSql::Dialect dialect);

    // The working tables.
    // The record's table; the plan's is its name with "_plan".
    virtual QString table() const = 0;
    virtual QStringList createTable() const = 0;
    // The plan is made by a query over the record: the line before it (the table it creates) and
    // the line before its last (a table it selects into), either of which may be empty.
    virtual QString planTableBefore() const = 0;
    virtual QString planTableInto() const = 0;
    // What drops the working tables where the transaction's end does not.
    virtual QStringList dropTables() const = 0;
    // First of all: the session's room for the working tables (see UndoStatements::workingMemory).
    virtual QStringList workingMemory() const = 0;
    // The server's own estimate of the readers' count (rows: one number), or nothing.
    virtual QStringList readersEstimate() const = 0;

    // The texts.
    virtual int rowsPerInsert() const = 0;
    // The record's rows as one array parameter per column instead of parameters per value.
    virtual bool parametersByColumn() const = 0;
    virtual QStringList insertRows(const QString &table, int rows) const = 0;
    // The readers and loans under the record's numbers counted into tables of their own before
    // the plan (preparePlan), instead of by the plan itself.
    virtual bool countsBeforePlan() const = 0;
    virtual QList<QStringList> preparePlan(const CardSql &sql, const QString &table) const = 0;
    virtual QStringList planStatistics(const QString &planTable) const = 0;
    // The rows of a select as few values: LINE (a text without a ';') of each row joined by ';',
    // in no order, into one value per group, as an aggregate; empty where the server has none
    // (every row is then a value of its own).
    virtual QString joinedLines(const QString &line) const;
    // The type an integer is cast to text as.
    virtual QString integerText() const = 0;
    // The loans' update returns the loans it moved per card.
    virtual bool loansCountedByUpdate() const = 0;
    // The characters of `text` from position `from` on: `count` of them, or all.
    virtual QString part(const QString &text, const QString &from, const QString &count) const = 0;
    virtual QString rest(const QString &text, const QString &from) const = 0;

protected:
    // An insert of `rows` rows with a parameter per value (an integer cast as `integer`).
    static QStringList insertByRow(const QString &table, int rows, const QString &integer);
};
