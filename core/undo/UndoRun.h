#pragma once

#include "db/LibQuery.h"
#include "records/UndoCard.h"
#include "run/PaddingReport.h"
#include "run/PaddingRunView.h"
#include "run/PaddingStatements.h"
#include "undo/UndoStatements.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// What the undo finds, card by card, against the database as it stands now.
struct UndoPlan
{
    // What the server changes (counted by the plan with the updates' own conditions, and checked
    // against the rows each update changed): the readers whose number goes back; the passwords that
    // go back (of them `passwordsOnly` of readers whose number stays) and those of the run's
    // passwords changed since, which stay; the loans moving back, of which `loansSince` were lent
    // after the run; the values of each column padded with the loans.
    qint64 readersBack = 0;
    qint64 passwordsBack = 0;
    qint64 passwordsOnly = 0;
    qint64 passwordsChangedSince = 0;
    qint64 loansBack = 0;
    qint64 loansSince = 0;
    struct AlsoBack
    {
        QString column;   // TABLE.COLUMN
        qint64 values = 0;
    };
    QList<AlsoBack> alsoBack;
    // Every card that goes back (its index in the record's cards), with its readers, loans and
    // values of other columns.
    struct Back
    {
        int card = 0;
        qint64 readers = 0;
        qint64 loans = 0;
        qint64 also = 0;
    };
    QList<Back> back;
    // Cards that need nothing: no reader under the new number (deleted, or renumbered by staff).
    QList<int> gone;
    // Conflicts: the card (its index in the record's cards) and why.
    enum class Conflict { OldNumberTaken, MoreReaders, NumberOnlyInLoansTaken, JoinedLoans, JoinedAlso, SameNumberReaders };
    QList<std::pair<int, Conflict>> conflicts;
    // Columns padded with the loans that are no longer in the database: refused, or with partial
    // left as they are (their values cannot go back).
    QStringList alsoMissing;
    // The server would change nothing: nothing in the database is as the run left it (taken back
    // already, or the run never happened here).
    bool nothingToUndo = false;
    // Refused (conflicts or missing columns without partial, or nothing to undo): nothing was changed.
    bool refused = false;
};

// Takes a committed run back from its record: in one transaction, under the run's locks, after the
// run's checks; every card checked against the database now (see UndoStatements for the rules).
// Without `partial` any conflict refuses the whole undo before any change; with it the rest goes
// back and the conflicting cards stay as they are.
class UndoRun
{
public:
    UndoRun(LibQuery &query, PaddingRunView &view, QList<UndoCard> cards);

    void setPartial(bool partial) { m_partial = partial; }
    // The columns of other tables the run padded with the loans: their values go back with the cards.
    void setAlsoColumns(const QList<AlsoColumn> &columns) { m_also = columns; }
    void setLockTimeout(int seconds) { m_lockTimeout = seconds; }
    void setStatementObserver(std::function<void(const QString &)> observer) { m_observer = std::move(observer); }
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }
    void forceDialect(PaddingStatements::Dialect dialect) { m_forcedDialect = dialect; }
    // The readers the plan looks at, instead of the choice by the server's estimate (for tests:
    // both ways must find the same).
    void forceReaders(UndoStatements::Readers readers) { m_forcedReaders = readers; }
    // Receives the undo's own record: every card taken back, from the run's new number to its old.
    // It is written by a thread of its own while the server makes the changes, and is complete
    // when execute() reaches its commit.
    void setRecord(ChangeSink *sink) { m_record = sink; }

    enum class Ending { Commit, RollBack };
    // Raises NorvelError subclasses on failure (after rolling back). A refused undo returns with
    // plan().refused set and nothing changed.
    void execute(Ending ending);

    const UndoPlan &plan() const { return m_plan; }
    const QList<UndoCard> &cards() const { return m_cards; }

private:
    class Work;

    LibQuery &m_query;
    PaddingRunView &m_view;
    QList<UndoCard> m_cards;
    bool m_partial = false;
    int m_lockTimeout = 0;
    std::function<void(const QString &)> m_observer;
    std::function<void()> m_beforeCommit;
    std::optional<PaddingStatements::Dialect> m_forcedDialect;
    std::optional<UndoStatements::Readers> m_forcedReaders;
    ChangeSink *m_record = nullptr;
    QList<AlsoColumn> m_also;
    UndoPlan m_plan;
};
