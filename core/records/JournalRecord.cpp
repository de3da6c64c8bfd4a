/*
 * Keeps the journal's copy of a run's change record: a ChangeRecord in the journal folder, named
 * from the run's start time and id. Every file step goes through journalStep, so a file failure
 * reaches the caller as an EAbort carrying only its reason. The order is add(), then finish() and
 * commitSent() before the commit, then publish(), which puts the CSV in place and then writes the
 * manifest beside it.
 */
#include "records/JournalRecord.h"

#include "platform/Exceptions.h"
#include "platform/RecordFile.h"
#include "records/RunJournal.h"

#include <QDir>

namespace {

// The journal's file failing stops nothing: its reason without the run's "nothing changed".
template<typename F>
void journalStep(F &&step)
{
    try {
        step();
    } catch (const ERecordFileFailed &failed) {
        // Only the reason is passed on. Other exceptions leave unchanged.
        throw EAbort(failed.reason());
    }
}

} // namespace

JournalRecord::JournalRecord(RunManifest manifest) : m_manifest(std::move(manifest))
{
    QString why;
    const QString dir = RunJournal::ensureFolder(&why);
    if (dir.isEmpty())
        throw EAbort(why);
    // The name is the UTC start time as yyyyMMdd-HHmmss, then "undo-" for an undo, then the first
    // 8 characters of runId.
    const QString base = m_manifest.started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-'
        + (m_manifest.kind == RunManifest::Kind::Undo ? QStringLiteral("undo-") : QString()) + m_manifest.runId.left(8);
    journalStep([&] { m_record = std::make_unique<ChangeRecord>(QDir(dir).filePath(base + QStringLiteral(".csv"))); });
}

JournalRecord::~JournalRecord() = default;

void JournalRecord::add(const ChangedCard &card)
{
    journalStep([&] { m_record->add(card); });
}

void JournalRecord::finish()
{
    journalStep([&] { m_record->finish(); });
}

void JournalRecord::commitSent()
{
    journalStep([&] { m_record->commitSent(); });
}

QString JournalRecord::publish(bool confirmed, QString *why, const QDateTime &committed)
{
    // These are set before publishing, so manifest() reports them even when publishing fails.
    m_manifest.state = confirmed ? RunManifest::State::Applied : RunManifest::State::Unconfirmed;
    m_manifest.committed = committed;
    if (!m_record->publish(why))
        return {};
    // The manifest is written only once the record is under its name. If it fails, the reason
    // names the manifest's path.
    if (const QString reason = m_manifest.writeBeside(m_record->path(), m_record->rows()); !reason.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1：%2").arg(RunManifest::pathFor(m_record->path()), reason);
        return {};
    }
    return RunManifest::pathFor(m_record->path());
}
