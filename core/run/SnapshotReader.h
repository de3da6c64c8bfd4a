#pragma once

#include "run/PaddingReport.h"
#include "run/PaddingStatements.h"
#include "run/SetBasedRun.h"

#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

// The report and the record of a run on PostgreSQL, read on a connection of their own while the
// run's connection changes the tables, so that an apply waits for them hardly at all.
//
// The run takes its locks and exports its snapshot, reads its own fates, and starts this before its
// first change; the second connection (a clone of the library connection, opened in a thread of its
// own, in one server process) reads the tables from that snapshot, as they were when the run began,
// with the very statements the run reads them with when it is alone (SetBasedRun::readRecord()).
// The run waits for it before its commit (finish()), and commits only when both connections counted
// the same fates: the record says what the run changed, or nothing is changed.
class SnapshotReader
{
public:
    // The report (and its sink) is written by the thread until finish() returns.
    SnapshotReader(const PaddingStatements &statements, PaddingReport &report);
    // Stops a reading that is still going (its statement is cancelled) and waits for its thread.
    ~SnapshotReader();
    SnapshotReader(const SnapshotReader &) = delete;
    SnapshotReader &operator=(const SnapshotReader &) = delete;

    // Starts reading for the length, from the snapshot that pg_export_snapshot() named, and returns
    // once the second connection holds the snapshot and its locks. Raises EAbort when the name is
    // not one, and what went wrong when the connection could not be opened or set up.
    void start(const QString &snapshot, int length);
    // Waits for the reading to end; raises what it raised.
    void finish();

    // What the reading counted (after finish()).
    const QList<SetBasedRun::Fate> &fates() const { return m_fates; }
    qint64 passwordsToSettle() const { return m_passwordsToSettle; }

    // The name of the second connection while it is open.
    static inline const QString ConnectionName = QStringLiteral("LibDB-record");

private:
    void read(const QString &snapshot, int length, const std::function<void()> &ready);
    void stop();

    const PaddingStatements &m_statements;
    PaddingReport &m_report;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::exception_ptr m_error;
    QList<SetBasedRun::Fate> m_fates;
    qint64 m_passwordsToSettle = 0;
};
