/*
 * Prints the journal for --runs: its folder, any entries set aside as unusable, then two lines per
 * entry. The first gives the time, what the entry was, the database, length, rows and state; the
 * second gives the record path. whatText and stateText judge each entry against the whole list: an
 * undo is read as a redo when UndoGate gives its direction as padding. One RecordCache is shared
 * across all entries, so stateText reads a record file only when the cache has no result for its
 * path.
 */
#include "RunsList.h"

#include "PadOptions.h"

#include "records/RunJournal.h"
#include "undo/UndoSource.h"

namespace {

// Uses the commit time when there is one, else the start time, shown in local time.
QString at(const RunManifest &m)
{
    return (m.committed.isValid() ? m.committed : m.started).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Returns the first entry with that run identifier, or nullptr when none matches.
const RunJournal::Entry *entryOf(const QString &runId, const QList<RunJournal::Entry> &entries)
{
    for (const RunJournal::Entry &entry : entries) {
        if (entry.manifest.runId == runId)
            return &entry;
    }
    return nullptr;
}

// What an entry is: a run; an undo of a run (or of a redo); a redo, the undo of an undo, which
// does the run again.
QString whatText(const RunJournal::Entry &entry, const QList<RunJournal::Entry> &entries)
{
    const RunManifest &m = entry.manifest;
    // A plain run needs no chain; only undos are described by what they take back.
    if (m.kind == RunManifest::Kind::Run)
        return QStringLiteral("处理");
    const bool redo = UndoGate::directionOf(m, entries) == RecordReader::Direction::Pads;
    const RunJournal::Entry *target = entryOf(m.undoOf, entries);
    if (!target)
        return QStringLiteral("撤销（所撤销的不在处理日志中）");
    const QString targetWhat = target->manifest.kind == RunManifest::Kind::Run ? QStringLiteral("处理")
                               : UndoGate::directionOf(target->manifest, entries) == RecordReader::Direction::Pads
                                   ? QStringLiteral("重做")
                                   : QStringLiteral("撤销");
    if (redo) {
        // What it does again: the run at the start of the chain.
        const RunJournal::Entry *origin = target;
        // Follows undoOf back to the first entry that is not an undo. For example, a redo R3 of
        // undo U2 of run R1 goes from U2 to R1. The step bound stops a loop in the undoOf links,
        // and a missing link leaves origin null.
        for (qsizetype steps = 0; origin && origin->manifest.kind == RunManifest::Kind::Undo && steps <= entries.size(); ++steps)
            origin = entryOf(origin->manifest.undoOf, entries);
        return origin ? QStringLiteral("重做（%1的%2的撤销，即重做%3的处理）").arg(at(target->manifest), targetWhat, at(origin->manifest))
                      : QStringLiteral("重做（%1的%2的撤销）").arg(at(target->manifest), targetWhat);
    }
    return QStringLiteral("撤销（%1的%2）").arg(at(target->manifest), targetWhat);
}

// Whether it still stands: taken back (by which undo, wholly or but for what a partial undo left),
// its cards changed again by a later change that stands (which is to be undone first), or in force.
QString stateText(const RunJournal::Entry &entry, const QList<RunJournal::Entry> &entries, UndoGate::RecordCache &cache)
{
    const RunManifest &m = entry.manifest;
    // Unconfirmed and preview states are shown before any undo is looked for.
    if (m.state == RunManifest::State::Unconfirmed)
        return QStringLiteral("提交结果不明");
    if (m.state == RunManifest::State::Preview)
        return QStringLiteral("预览");
    if (const RunJournal::Entry *by = RunJournal::undoneBy(m.runId, entries)) {
        // A partial undo reads as partly undone only when it actually left cards standing;
        // otherwise it is fully undone.
        const bool partly = by->manifest.partial && !UndoGate::leftStanding(entry, *by, cache).isEmpty();
        return QStringLiteral("%1（%2的%3）")
            .arg(partly ? QStringLiteral("部分撤销") : QStringLiteral("已撤销"), at(by->manifest),
                 UndoGate::directionOf(by->manifest, entries) == RecordReader::Direction::Pads ? QStringLiteral("重做")
                                                                                                : QStringLiteral("撤销"));
    }
    // Reads the record once and caches the result. A failed read is cached too and yields no
    // cards.
    const auto card = [&]() -> QList<UndoCard> {
        const auto it = cache.find(entry.recordPath);
        if (it == cache.end())
            return cache.insert(entry.recordPath, RecordReader::read(entry.recordPath))->value_or(RecordReader::Result{}).cards;
        return it->value_or(RecordReader::Result{}).cards;
    };
    if (const std::optional<UndoGate::LaterChange> later = UndoGate::laterChange(m, card(), entries, cache)) {
        // The section before the full-width bracket keeps only the label, such as "撤销" from
        // "撤销（…）".
        return QStringLiteral("有效，但%1的%2又改动了其中的证号（例如%3）：要撤销它，先撤销那一次")
            .arg(at(later->entry->manifest), whatText(*later->entry, entries).section(u'（', 0, 0), later->number);
    }
    return QStringLiteral("有效");
}

} // namespace

int listRuns(Console &console)
{
    QStringList setAside;
    const QList<RunJournal::Entry> entries = RunJournal::entries(&setAside);
    console.out(QStringLiteral("处理日志：%1\n").arg(RunJournal::folder()));
    for (const QString &problem : std::as_const(setAside))
        console.err(QStringLiteral("norvel-pad: 处理日志中略过了不能使用的条目：%1\n").arg(problem));
    if (entries.isEmpty()) {
        console.out(QStringLiteral("没有记下任何处理。\n"));
        return PadStatus::Done;
    }
    UndoGate::RecordCache cache;
    for (const RunJournal::Entry &entry : entries) {
        const RunManifest &m = entry.manifest;
        // The server name is skipped when empty. trimmed() removes the trailing space an empty
        // database name would leave.
        QString database = m.product + u' ' + (m.serverName.isEmpty() ? QString() : m.serverName + u' ') + m.database;
        console.out(QStringLiteral("%1  %2  %3  长度%4  %5行  %6\n    记录：%7\n")
                        .arg(at(m), whatText(entry, entries), database.trimmed())
                        .arg(m.length)
                        .arg(m.rows)
                        .arg(stateText(entry, entries, cache), entry.recordPath));
    }
    return PadStatus::Done;
}
