#pragma once

#include "run/CardSql.h"

#include <QString>
#include <QStringList>

// What differs from server to server in the run's own statements around the padding: its
// transaction's settings, its locks, its deferred keys, the padding updates' test that the padded
// number is no reader's (PaddingStatements holds their shared shape). Each server's part is in that
// server's own folder, core/servers/<server>/.
class RunDialect
{
public:
    virtual ~RunDialect() = default;

    // The part of `dialect` (named in core/servers/ServerParts.cpp); lives as long as the program.
    static const RunDialect &of(CardSql::Dialect dialect);

    // See PaddingStatements for what each is for.
    virtual QStringList transactionSettings() const = 0;
    virtual QStringList consistentReading() const = 0;
    virtual QStringList lockTables() const = 0;
    // Whether a lock statement's error says that it waited in vain for a lock another connection
    // holds (where the server gives up by itself; elsewhere the timer cancels the statement).
    virtual bool waitedInVain(const QString &error) const = 0;
    virtual QStringList deferConstraints() const = 0;
    // Whether the server checks a foreign key at the end of the transaction when asked to
    // (deferConstraints()), the key declared deferrable or not.
    virtual bool defersForeignKey(bool declaredDeferrable) const = 0;
    virtual QStringList checkDeferredConstraints() const = 0;
    // The lines of a padding update (of `column` in `table` by `zeros`) that keep it from writing a
    // number a reader has.
    virtual QStringList noReaderHasPadded(const CardSql &sql, const QString &table, const QString &column, const QString &zeros) const = 0;
    virtual bool cardLengthsAsMasks() const = 0;
    // The run is computed as a whole (SetStatements, SetDialect) where PaddingRun is asked to;
    // elsewhere it goes pass by pass.
    virtual bool computesAsAWhole() const = 0;
    // The run can hand its snapshot to a second connection that reads its record meanwhile
    // (SnapshotReader), in its statements and as the server connected to.
    virtual bool readsFromSnapshot() const = 0;

protected:
    // The test as `padded not in (select pe_id from lib_people)`.
    static QStringList notInReaders(const CardSql &sql, const QString &column, const QString &zeros);
};
