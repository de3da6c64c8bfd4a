#include "run/PaddingRun.h"

#include "connection/LibConnection.h"
#include "connection/OdbcConnection.h"
#include "db/Transaction.h"
#include "platform/Exceptions.h"
#include "platform/IntConversion.h"
#include "run/RunChecks.h"
#include "run/RunDialect.h"
#include "run/RunRecorder.h"
#include "run/SetBasedRun.h"
#include "run/SnapshotReader.h"
#include "run/TableLocks.h"
#include "run/StatementRunner.h"

#include <QSqlDatabase>

#include <algorithm>
#include <memory>

// One run's statements and state, from the checks to the last pass.
class PaddingRun::Work
{
public:
    Work(PaddingRun &run, PaddingStatements::Dialect dialect, PaddingStatements::Dialect server, Ending ending)
        : m_run(run), m_sql(run.qrTmp, run.m_view), m_statements(dialect), m_server(server), m_ending(ending)
    {
        m_sql.setObserver(run.m_observer);
        if (run.m_report)
            m_recorder = std::make_unique<RunRecorder>(m_sql, m_statements, *run.m_report);
    }

    void run(int length)
    {
        m_statements.setAlsoColumns(m_run.m_also);
        if (readsOnly()) {
            if (const QStringList snapshot = m_statements.consistentReading(); !snapshot.isEmpty())
                m_sql.exec(snapshot);
        }
        if (const QStringList settings = m_statements.transactionSettings(); !settings.isEmpty())
            m_sql.exec(settings);
        RunChecks checks(m_sql, m_statements, m_run.m_report);
        checks.checkSchema();
        lockTables();
        checks.checkData(length);
        if (const QStringList defer = m_statements.deferConstraints(); !defer.isEmpty())
            m_sql.exec(defer);
        if (m_recorder)
            m_recorder->beforeChanges(length);
        if (readsOnly())
            SetBasedRun(m_sql, m_statements, m_run.m_view, m_run.m_report).preview(length, m_run.m_passes, m_run.m_collisionList);
        else if (setBased() && recordBeside(length))
            runBesideRecord(length);
        else if (setBased())
            SetBasedRun(m_sql, m_statements, m_run.m_view, m_run.m_report).run(length, m_run.m_passes, m_run.m_collisionList);
        else
            runPasses(length);
        RunChecks(m_sql, m_statements).checkDeferredKeys(QStringLiteral("处理"));
    }

private:
    bool setBased() const
    {
        return m_run.m_method == Method::AsAWhole && RunDialect::of(m_statements.dialect()).computesAsAWhole();
    }

    // A preview computed as a whole reads what the run would do without doing it: every figure
    // and record row comes from the same outcome the apply's updates are checked against. It
    // takes none of the run's locks: on PostgreSQL it reads one snapshot of both tables, so a
    // lending desk does not wait for it at all; SQLite's shared lock keeps writers from
    // committing only while it reads. (Pass by pass, each pass reads what the one before changed:
    // that preview makes the changes under the run's locks and rolls them back.)
    bool readsOnly() const
    {
        return m_ending == Ending::RollBack && setBased();
    }

    // An apply on PostgreSQL that keeps a record reads it on a second connection while this one
    // changes the tables (a preview has nothing to overlap it with).
    bool recordBeside(int length) const
    {
        return m_ending == Ending::Commit && length > 1 && RunDialect::of(m_statements.dialect()).readsFromSnapshot()
            && RunDialect::of(m_server).readsFromSnapshot() && m_run.m_report && m_run.m_report->changes();
    }


    void runBesideRecord(int length)
    {
        SnapshotReader record(m_statements, *m_run.m_report);
        // The snapshot is taken before anything changes; the reading starts once the run has read
        // its own fates, so that the two computations do not share the processors, and goes on
        // beside the updates.
        const QString snapshot = m_sql.scalar(SetStatements::exportSnapshot());
        SetBasedRun run(m_sql, m_statements, m_run.m_view, nullptr);
        run.run(length, m_run.m_passes, m_run.m_collisionList, [&] { record.start(snapshot, length); });
        record.finish();
        // Both read the same tables from the same snapshot with the same statements; should they
        // still differ, the record would not say what the run did.
        const qint64 settled = run.passwordsSettled();
        if (!SetBasedRun::sameCounts(run.fates(), record.fates()) || (settled >= 0 && settled != record.passwordsToSettle()))
            throw EAbort(QStringLiteral("变更记录与处理的结果不符，系统没有做任何改动"));
    }

    void runPasses(int length)
    {
        if (m_recorder)
            m_recorder->beforeMarking();
        const qint64 marked = m_sql.exec(m_statements.markPasswords());
        if (m_recorder)
            m_recorder->afterMarking(marked);
        if (length > 1)
            m_run.m_passes = passesFor(length);
        const QList<int> passes = m_run.m_passes;
        for (qsizetype i = 0; i < passes.size(); ++i) {
            m_run.m_view.passStarted(passes[i], int(i), int(passes.size()));
            runPass(length, passes[i]);
        }
        const qint64 restored = m_sql.exec(m_statements.restorePasswords());
        if (m_recorder)
            m_recorder->afterRestore(restored);
    }

    void lockTables()
    {
        // Everything in both tables at the commit has been through the run: a lending desk that
        // writes meanwhile waits for the commit.
        if (!readsOnly())
            lockLibraryTables(m_sql, m_server, m_run.m_lockTimeout);
    }

    QList<int> passesFor(int length)
    {
        // The lengths that occur, and those the passes make (above 13).
        QList<int> present;
        if (m_statements.cardLengthsAsMasks()) {
            quint64 mask = 0;
            m_sql.select(m_statements.cardLengths(length),
                         [&](const LibQuery &row) { mask |= static_cast<quint64>(row.int64Value(0)); });
            for (int n = 1; n < length; ++n) {
                const int bit = std::min(n, int(PaddingStatements::MaskOverflowBit));
                if (mask & (quint64(1) << bit))
                    present << n;
            }
        } else {
            m_sql.select(m_statements.cardLengths(length), [&](const LibQuery &row) { present << row.intValue(0); });
        }
        return PaddingStatements::passesFor(length, present);
    }

    void runPass(int length, int n)
    {
        m_position = PaddingRunView::passProgress(n);
        m_run.m_view.setProgressPosition(m_position);
        const QString zeros = padZeros(length, n);
        m_sql.select(m_statements.collisionScan(n, zeros), [&](const LibQuery &row) {
            const QString number = row.value(0);
            m_run.m_collisionList += u' ';
            m_run.m_collisionList += number;
            if (m_recorder)
                m_recorder->collision(length, n, number);
            m_position = PaddingRunView::nextProgress(m_position);
            m_run.m_view.setProgressPosition(m_position);
        });
        if (m_recorder)
            m_recorder->beforePassUpdates(length, n);
        qint64 loansChanged = -1;
        if (const QStringList padLoans = m_statements.padLoans(n, zeros); !padLoans.isEmpty())
            loansChanged = m_sql.exec(padLoans);
        QList<qint64> alsoChanged;
        for (const AlsoColumn &also : m_statements.alsoColumns())
            alsoChanged << m_sql.exec(m_statements.padAlso(also, n, zeros));
        const qint64 readersChanged = m_sql.exec(m_statements.padReaders(n, zeros));
        if (m_recorder)
            m_recorder->afterPass(n, loansChanged, readersChanged, alsoChanged);
    }

    PaddingRun &m_run;
    StatementRunner m_sql;
    PaddingStatements m_statements;
    PaddingStatements::Dialect m_server;
    Ending m_ending;
    std::unique_ptr<RunRecorder> m_recorder;
    int m_position = 0;
};

PaddingRun::PaddingRun(LibQuery &query, PaddingRunView &view) : qrTmp(query), m_view(view) {}

QString PaddingRun::padZeros(int length, int n)
{
    return PaddingStatements::padZeros(length, n);
}

void PaddingRun::commit(Transaction &transaction)
{
    try {
        transaction.commit();
    } catch (const ECommitUnknown &error) {
        throw ECommitUnknown(CommitUnknownMessage.arg(error.message().trimmed()));
    }
}

void PaddingRun::execute(Ending ending)
{
    m_view.setProgressVisible(true);
    // The length first: an invalid one stops the run before anything is changed.
    const int length = StrToInt(m_view.lengthText());

    QSqlDatabase db = QSqlDatabase::database(LibConnection::DatabaseName, false);
    const auto server = PaddingStatements::dialectFor(odbcDbmsName(db));
    const auto dialect = m_forcedDialect.value_or(server);
    m_passes.clear();
    m_collisionList.clear();
    if (m_report)
        m_report->clear();

    {
        Transaction transaction(db);
        Work(*this, dialect, server, ending).run(length);
        if (m_beforeCommit)
            m_beforeCommit();
        if (ending == Ending::Commit) {
            commit(transaction);
            if (m_afterCommit)
                m_afterCommit();
        } else {
            transaction.rollBack();
        }
    }

    if (m_collisionList.isEmpty()) {
        m_view.addResultLine(NoCollisionLine);
    } else {
        m_view.addResultLine(CollisionHeading);
        m_view.addResultLine(m_collisionList);
    }
    m_view.setDone();
    m_view.showFinished();
}
