/*
 * Checks a run's record and its manifest against the run journal before an undo may start, and
 * finds what in the journal stands in its way. read() loads the record, given by its own path or
 * by its manifest's, and refuses on a spreadsheet, on files it cannot read or (as root) may not
 * trust, on a preview or unconfirmed run, and on a hash or row count the manifest does not name.
 * If the journal knows the run, the given copy must equal the journal's, whose paths and manifest
 * then replace it. refusal() runs afterwards against the connected server, using laterChange() and
 * leftStanding() over a RecordCache so each journal record is parsed at most once. directionOf()
 * follows chains of undos so read() can tell the plausibility check which way the numbers went.
 */
#include "undo/UndoSource.h"

#include "platform/RecordFile.h"
#include "platform/TrustedPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace UndoGate {

namespace {

// Both sides of every card go in, so a later change that touched either the old or the new number
// of any card is caught.
QSet<QString> numbersOf(const QList<UndoCard> &cards)
{
    QSet<QString> numbers;
    for (const UndoCard &card : cards)
        numbers << card.oldNumber << card.newNumber;
    return numbers;
}

// Journal entries of other databases are skipped by laterChange(); the three fields must all be
// equal.
bool sameDatabase(const RunManifest &a, const RunManifest &b)
{
    return a.product == b.product && a.serverName == b.serverName && a.database == b.database;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool exists(const QString &path)
{
    struct stat st {};
    // Only ENOENT counts as absent: any other lstat failure (a folder that may not be searched,
    // say) counts as present, so read() reports the read problem rather than a missing manifest;
    // lstat does not follow links, so a dangling link counts as present too.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// As root: what another user may change is not read at all.
QString untrusted(const QString &path)
{
    // For any user but root nothing is checked and the empty result lets the file be used.
    if (::geteuid() != 0)
        return {};
    const std::optional<UntrustedEntry> entry = entryOthersMayChange(path);
    return entry ? describeUntrusted(*entry) : QString();
}

// Linear search for the first entry with the run id; null when the journal does not hold the run.
const RunJournal::Entry *entryOf(const QString &runId, const QList<RunJournal::Entry> &entries)
{
    for (const RunJournal::Entry &entry : entries) {
        if (entry.manifest.runId == runId)
            return &entry;
    }
    return nullptr;
}

// A record that fails to read is cached as nullopt too, so the same path is never read a second
// time within one cache.
const std::optional<RecordReader::Result> &recordOf(const RunJournal::Entry &entry, RecordCache &cache)
{
    auto it = cache.find(entry.recordPath);
    if (it == cache.end())
        it = cache.insert(entry.recordPath, RecordReader::read(entry.recordPath));
    return *it;
}

// Used only in messages: the commit time in local time, ISO format.
QString when(const RunManifest &manifest)
{
    return manifest.committed.toLocalTime().toString(Qt::ISODate);
}

} // namespace

// Example: a Run gives Pads; an undo of it flips once and gives Unpads; an undo of that undo flips
// twice and gives Pads again. A link to a run the journal lacks gives Either, and so does a chain
// that takes more than entries.size() + 1 steps, since it must loop.
RecordReader::Direction directionOf(const RunManifest &manifest, const QList<RunJournal::Entry> &entries)
{
    bool pads = true;
    const RunManifest *at = &manifest;
    // Each undo turns the way round; a chain longer than the journal is a loop.
    for (qsizetype steps = 0; steps <= entries.size(); ++steps) {
        if (at->kind == RunManifest::Kind::Run)
            return pads ? RecordReader::Direction::Pads : RecordReader::Direction::Unpads;
        pads = !pads;
        const RunJournal::Entry *target = entryOf(at->undoOf, entries);
        if (!target)
            return RecordReader::Direction::Either;
        at = &target->manifest;
    }
    return RecordReader::Direction::Either;
}

std::optional<UndoSource> read(const QString &path, const QList<RunJournal::Entry> &journal, QString *why)
{
    // Every refusal goes through here: the reason goes to `why` when the caller passed one, and
    // the result is empty.
    const auto refuse = [why](const QString &reason) -> std::optional<UndoSource> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A file that reads fine but fails the root check is dropped as well, so the caller only ever
    // gets content along with an empty problem.
    const auto readFile = [&](const QString &file, QString *problem) -> std::optional<QByteArray> {
        QString reason;
        std::optional<QByteArray> content = RecordFile::readRegular(file, &reason);
        if (!content) {
            *problem = QStringLiteral("无法读取%1（%2）").arg(file, reason);
        } else if (const QString other = untrusted(file); !other.isEmpty()) {
            *problem = QStringLiteral("不能信任%1：%2").arg(file, other);
            content.reset();
        }
        return content;
    };
    // Refused by its name alone, before anything is read.
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        return refuse(QStringLiteral("%1是表格（--sheet写的）：撤销用的是CSV格式的变更记录，即--changes写的记录或处理日志中的记录"
                                     "（norvel-pad --runs列出它们）")
                          .arg(path));
    }

    UndoSource source;
    QString problem;
    std::optional<QByteArray> manifestText;
    std::optional<QByteArray> recordBytes;
    // Given a manifest, the record's path is only known once the manifest is parsed; given a
    // record, it is read now so that its first bytes can be checked.
    if (path.endsWith(QStringLiteral(".run"))) {
        source.manifestPath = path;
    } else {
        source.recordPath = path;
        source.manifestPath = RunManifest::pathFor(path);
        recordBytes = readFile(path, &problem);
        if (!recordBytes)
            return refuse(problem);
        // Catches a spreadsheet whatever its file name; these bytes begin the file formats the
        // message names.
        if (recordBytes->startsWith("PK\x03\x04"))
            return refuse(QStringLiteral("%1是表格，不是CSV格式的变更记录：撤销用的是--changes写的记录或处理日志中的记录").arg(path));
    }
    manifestText = readFile(source.manifestPath, &problem);
    if (!manifestText) {
        // A manifest that is there but cannot be read gets the read problem; only a missing one
        // gets the longer explanation.
        if (!exists(source.manifestPath))
            return refuse(QStringLiteral("没有找到变更记录的清单文件%1：不能确认这是一次已经提交的处理的完整记录"
                                         "（处理日志中的记录都有清单，norvel-pad --runs列出它们）")
                              .arg(source.manifestPath));
        return refuse(problem);
    }
    QString reason;
    const std::optional<RunManifest> manifest = RunManifest::parse(*manifestText, &reason);
    if (!manifest)
        return refuse(QStringLiteral("%1：%2").arg(source.manifestPath, reason));
    source.manifest = *manifest;
    if (source.recordPath.isEmpty()) {
        // The manifest's record name must be a plain name, so the record is looked for only beside
        // the manifest.
        if (!RunManifest::isPlainName(source.manifest.record))
            return refuse(QStringLiteral("%1：记录的文件名“%2”不是清单文件旁边的文件名").arg(source.manifestPath, source.manifest.record));
        source.recordPath = QFileInfo(source.manifestPath).dir().filePath(source.manifest.record);
    }

    // Only an applied run goes on; for an unconfirmed one the message names the journal's manifest
    // when the journal holds the run, else leaves that part empty.
    switch (source.manifest.state) {
    case RunManifest::State::Preview:
        return refuse(QStringLiteral("%1是预览的记录：预览没有改动数据库，没有可以撤销的").arg(source.recordPath));
    case RunManifest::State::Unconfirmed: {
        const RunJournal::Entry *kept = entryOf(source.manifest.runId, journal);
        return refuse(QStringLiteral("%1属于一次提交结果不明的处理：先确认改动是否已经提交（见旁边的.unconfirmed文件）；"
                                     "已经提交时，在处理日志的清单文件%2中把state=unconfirmed改为state=applied，再用处理日志中的记录撤销")
                          .arg(source.recordPath, kept ? kept->manifestPath : QString()));
    }
    case RunManifest::State::Applied:
        break;
    }
    if (recordBytes.has_value() && source.recordPath != path)
        recordBytes.reset();
    // Reached with nothing read when the manifest was the path given.
    if (!recordBytes) {
        recordBytes = readFile(source.recordPath, &problem);
        if (!recordBytes)
            return refuse(problem);
    }
    // Hashed once: the journal's manifest must name the same bytes.
    const QString recordHash = sha256(*recordBytes);
    // Both the given copy and, below, the journal's manifest are checked against this one hash.
    if (recordHash != source.manifest.sha256) {
        return refuse(QStringLiteral("变更记录%1与清单文件记下的不同（SHA-256不符）：记录在写成之后被改过"
                                     "（用电子表格打开再保存也会改掉它，例如去掉证号前面的0）")
                          .arg(source.recordPath));
    }

    // The journal's copy is the authority: what is given counts only as that copy, byte for byte.
    if (const RunJournal::Entry *kept = entryOf(source.manifest.runId, journal)) {
        // A copy kept elsewhere is accepted only if it equals the journal's record byte for byte
        // and its manifest is sameAs the journal's.
        if (kept->recordPath != source.recordPath) {
            QString keptProblem;
            const std::optional<QByteArray> keptBytes = RecordFile::readRegular(kept->recordPath, &keptProblem);
            if (!keptBytes)
                return refuse(QStringLiteral("处理日志中这次处理的记录%1无法读取（%2）").arg(kept->recordPath, keptProblem));
            if (*keptBytes != *recordBytes || !kept->manifest.sameAs(source.manifest)) {
                return refuse(QStringLiteral("变更记录%1（或它的清单文件）与处理日志中这次处理的记录%2不同：只有处理日志中的记录算数，"
                                             "要撤销这次处理，请给出那一个")
                                  .arg(source.recordPath, kept->recordPath));
            }
        }
        // From here on the journal's paths and manifest are used, whichever copy was given.
        source.recordPath = kept->recordPath;
        source.manifestPath = kept->manifestPath;
        source.manifest = kept->manifest;
        // Needed even when the given path is the journal's own: then no sameAs check ran, and the
        // journal's manifest may name another hash.
        if (recordHash != source.manifest.sha256)
            return refuse(QStringLiteral("处理日志中的记录%1与它的清单文件不符（SHA-256不符）").arg(source.recordPath));
    } else {
        // A run this journal does not know; the caller decides whether it may go on.
        source.foreign = true;
    }

    // Split once: the rows are checked, then read.
    const RecordReader::Rows rows = RecordReader::rowsOf(*recordBytes);
    // A run's manifest expects padded rows, an undo's rows with the zeros taken off (see
    // directionOf()); the card length and padded columns bound what a row may show.
    const QString implausible = RecordReader::implausibleRow(rows, directionOf(source.manifest, journal), source.manifest.length,
                                                             source.manifest.alsoColumns);
    if (!implausible.isEmpty()) {
        return refuse(QStringLiteral("变更记录%1的%2。这不是借书证长度%3的%4可能做出的改动，整个撤销都不做")
                          .arg(source.recordPath, implausible)
                          .arg(source.manifest.length)
                          .arg(source.manifest.kind == RunManifest::Kind::Undo ? QStringLiteral("撤销") : QStringLiteral("处理")));
    }
    const std::optional<RecordReader::Result> record = RecordReader::parse(rows, &reason);
    if (!record)
        return refuse(QStringLiteral("%1：%2").arg(source.recordPath, reason));
    // A record cut short or grown since it was written is refused even when its hash was
    // recomputed.
    if (record->rows != source.manifest.rows) {
        return refuse(QStringLiteral("变更记录%1有%2行，清单文件记下的是%3行").arg(source.recordPath).arg(record->rows).arg(source.manifest.rows));
    }
    source.record = *record;
    return source;
}

// Example: the entry turned 123 into 0123; its undo's card has old 0123 and new 123, stored as
// (123, 0123), which matches the entry's (old, new), so that card is not left.
QList<UndoCard> leftStanding(const RunJournal::Entry &entry, const RunJournal::Entry &by, RecordCache &cache)
{
    const std::optional<RecordReader::Result> &done = recordOf(entry, cache);
    const std::optional<RecordReader::Result> &back = recordOf(by, cache);
    // An unreadable record of the entry yields no cards, so nothing of it stands in the way.
    if (!done)
        return {};
    if (!back)
        return done->cards;   // cannot tell what the undo took back: as if nothing
    // The undo's rows go from the entry's new number back to its old one.
    QSet<std::pair<QString, QString>> taken;
    for (const UndoCard &card : back->cards)
        taken.insert({card.newNumber, card.oldNumber});
    QList<UndoCard> left;
    for (const UndoCard &card : done->cards) {
        if (!taken.contains({card.oldNumber, card.newNumber}))
            left << card;
    }
    return left;
}

// Entries are skipped when they are this run, not applied, on another database, or committed no
// later than the run.
std::optional<LaterChange> laterChange(const RunManifest &run, const QList<UndoCard> &cards, const QList<RunJournal::Entry> &entries,
                                       RecordCache &cache)
{
    // Made only once a later change is found: most undos take back the latest run.
    std::optional<QSet<QString>> numbersOfRun;
    for (const RunJournal::Entry &entry : entries) {
        const RunManifest &other = entry.manifest;
        if (other.runId == run.runId || other.state != RunManifest::State::Applied || !sameDatabase(other, run)
            || other.committed <= run.committed)
            continue;
        // An undo whose target is unknown or committed before the run is itself looked at as a
        // change.
        if (other.kind == RunManifest::Kind::Undo) {
            // The undo of this very run is the caller's to judge; the undo of a later change cancels
            // that change, which is looked at for itself.
            if (other.undoOf == run.runId)
                continue;
            const RunJournal::Entry *target = entryOf(other.undoOf, entries);
            if (target && target->manifest.committed > run.committed)
                continue;
        }
        QList<UndoCard> standing;
        // An entry taken back stands in the way only with the cards a partial undo left; one still
        // standing counts with all its cards, if its record can be read.
        if (const RunJournal::Entry *by = RunJournal::undoneBy(other.runId, entries)) {
            // Taken back: out of the way, but for the conflicting cards a partial undo left.
            if (by->manifest.partial)
                standing = leftStanding(entry, *by, cache);
        } else if (const std::optional<RecordReader::Result> &later = recordOf(entry, cache)) {
            standing = later->cards;
        }
        if (standing.isEmpty())
            continue;
        if (!numbersOfRun)
            numbersOfRun = numbersOf(cards);
        const QSet<QString> &numbers = *numbersOfRun;
        for (const UndoCard &card : std::as_const(standing)) {
            // The first card touching any of the run's numbers is reported, its old number when
            // that is one of them.
            if (numbers.contains(card.oldNumber) || numbers.contains(card.newNumber))
                return LaterChange{&entry, numbers.contains(card.oldNumber) ? card.oldNumber : card.newNumber};
        }
    }
    return std::nullopt;
}

// Checks in order: another database (skipped with databaseMoved), an undo already done, then a
// later change; the first that applies gives the message. An empty server name shows as this
// machine.
QString refusal(const UndoSource &source, const ServerIdentity &server, bool databaseMoved,
                const QList<RunJournal::Entry> &entries)
{
    const RunManifest &run = source.manifest;
    if (!databaseMoved && !run.sameDatabase(server)) {
        return QStringLiteral("这个记录属于另一个数据库：记录的是%1（%2上的%3），现在连接的是%4（%5上的%6）。"
                              "如果数据库改了名或从备份恢复到了别处，确认无误后加上--database-moved")
            .arg(run.product, run.serverName.isEmpty() ? QStringLiteral("本机") : run.serverName, run.database, server.product,
                 server.serverKey().isEmpty() ? QStringLiteral("本机") : server.serverKey(), server.database);
    }
    if (const RunJournal::Entry *undo = RunJournal::undoneBy(run.runId, entries)) {
        return QStringLiteral("这次%1已经撤销过了（%2的撤销，记录在%3），没有可以撤销的")
            .arg(run.kind == RunManifest::Kind::Undo ? QStringLiteral("撤销") : QStringLiteral("处理"), when(undo->manifest),
                 undo->recordPath);
    }
    RecordCache cache;
    if (const std::optional<LaterChange> later = laterChange(run, source.record.cards, entries, cache)) {
        const RunManifest &other = later->entry->manifest;
        return QStringLiteral("%1后来的一次%2（%3，记录在%4）又改动了这次改过的证号（例如%5）：请先撤销那一次")
            .arg(when(run),
                 other.kind == RunManifest::Kind::Undo ? QStringLiteral("撤销") : QStringLiteral("处理"), when(other),
                 later->entry->recordPath, later->number);
    }
    return {};
}

} // namespace UndoGate
