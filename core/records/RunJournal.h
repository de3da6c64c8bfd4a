#pragma once

#include "records/RunManifest.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Where every applied run and undo keeps its record and manifest, whichever front end made it:
// /var/lib/norvel/runs for root, the user's state folder (XDG_STATE_HOME, ~/.local/state) under
// norvel/runs otherwise; NORVEL_JOURNAL_DIR names another folder (the tests use it). The folder is
// made readable by its owner only; every file in it is written once, never replaced.
namespace RunJournal {

QString folder();

struct Entry
{
    RunManifest manifest;
    QString manifestPath;
    QString recordPath;
};

// The folder, made (with mode 0700) when it is not there; an empty text and the reason when it
// cannot be.
QString ensureFolder(QString *why = nullptr);
// As root: why the folder cannot be trusted (it, or a folder above it, is another user's or others
// may write to it), as describeUntrusted() says it; empty when it can, and for other users.
QString untrustedFolder();
// Every manifest in the journal, oldest first. Left out, and named in `setAside` with why: a
// manifest that is not a regular file or not one of this program's, one whose record is not a plain
// name in the folder, and, as root, an entry (manifest or record) another user owns or may write;
// as root, nothing at all when the folder itself is such (untrustedFolder()).
QList<Entry> entries(QStringList *setAside = nullptr);
// The applied undo, itself not taken back, that takes back the run (or undo) `runId`; nothing when
// there is none.
const Entry *undoneBy(const QString &runId, const QList<Entry> &entries);
// Whether an applied undo takes back the run (or undo) `runId`, itself not taken back.
bool isUndone(const QString &runId, const QList<Entry> &entries);

// The journal's lock (on its folder), held by an undo from its last look at the journal until its
// own entry is there, so that a second undo of the same run sees the first.
class Lock
{
public:
    Lock() = default;
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // Takes it. When another process holds it, calls `onWait` once, then `tick` about ten times a
    // second until it is free (`tick` may raise to stop waiting). False, with the reason, when the
    // folder cannot be opened.
    bool take(const std::function<void()> &onWait, const std::function<void()> &tick, QString *why);

private:
    int m_fd = -1;
};

} // namespace RunJournal
