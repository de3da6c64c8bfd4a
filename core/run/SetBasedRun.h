#pragma once

#include "run/PaddingReport.h"
#include "run/PaddingRunView.h"
#include "run/PaddingStatements.h"
#include "run/SetStatements.h"
#include "run/StatementRunner.h"

#include <QList>
#include <QString>

#include <functional>

// The padding run on PostgreSQL and SQLite, computed as a whole (SetStatements): the cards' fates
// in a few statements over the numbers shorter than L, then one update of the passwords that marking
// and restoring would change, one of the loans and one of the readers. It leaves exactly the tables,
// the list of numbers left alone and the record that the pass-by-pass run leaves; the window sees
// the passes' progress and the collision list as that run shows them.
//
// The checks, the locks and the deferred constraints are the run's own (PaddingRun), before and
// after it.
class SetBasedRun
{
public:
    SetBasedRun(StatementRunner &sql, const PaddingStatements &statements, PaddingRunView &view, PaddingReport *report)
        : m_sql(sql), m_statements(statements), m_view(view), m_report(report)
    {
    }

    // Runs it for the length; `passes` gets the passes the pass-by-pass run makes, `collisionList`
    // the readers left alone as its memo line lists them. `beforeChanges`, when given, is called once
    // the fates are read, right before the first change.
    void run(int length, QList<int> &passes, QString &collisionList, const std::function<void()> &beforeChanges = {});
    // Reads what run() reports and records for the length, and changes nothing: with a report, its
    // figures and its changes as run() gives them. (A run on PostgreSQL reads them this way on a
    // connection of their own, from the run's snapshot, while the run changes the tables.)
    void readRecord(int length);
    // The same, with the passes and the readers left alone as run() gives them: a preview.
    void preview(int length, QList<int> &passes, QString &collisionList);

    // One group of cards with the same fate: their length, the pass that pads them, the pass that
    // leaves their readers alone, the zeros their readers and their loans get, and their sums.
    struct Fate
    {
        int n = 0;
        int q = 0;
        int collisionPass = 0;   // 0: its readers are not left alone
        int readerZeros = 0;
        int loanZeros = 0;
        qint64 readers = 0;
        qint64 loans = 0;
        qint64 follows = 0;
        qint64 also = 0;
        qint64 joined = 0;       // read only with a report
    };
    // What the last run() or readRecord() read: the fates, and the passwords that the run settled
    // (readRecord(): that it would settle).
    const QList<Fate> &fates() const { return m_fates; }
    qint64 passwordsSettled() const { return m_passwordsSettled; }
    // Whether two reads of the fates found the same groups with the same sums.
    static bool sameCounts(QList<Fate> a, QList<Fate> b);

private:
    void readOutcome(int length, QList<int> &passes, QString &collisionList);
    void dropWorkingTables(const SetStatements &set);
    void report(int length, const QList<int> &passes, const QList<Fate> &fates);
    void record(int length);

    StatementRunner &m_sql;
    const PaddingStatements &m_statements;
    PaddingRunView &m_view;
    PaddingReport *m_report;
    QList<Fate> m_fates;
    qint64 m_passwordsSettled = 0;
};
