/*
 * Finds, makes and lists the folder where runs and undos leave their manifests and records, and
 * lets one undo at a time hold it. folder chooses the path and ensureFolder creates it. entries
 * reads every *.run manifest, sets aside the ones it cannot accept and sorts the rest by time.
 * undoneBy and isUndone walk that list to see which runs an applied undo takes back. Lock holds an
 * exclusive flock on the folder's descriptor until the object is destroyed.
 */
#include "records/RunJournal.h"

#include "platform/RecordFile.h"
#include "platform/TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RunJournal {

namespace {

// Makes the folder and the ones above it; the journal's own folder gets mode 0700.
bool makeFolder(const QString &path, QString *why)
{
    if (!QDir().mkpath(path)) {
        if (why)
            *why = QStringLiteral("无法建立文件夹%1").arg(path);
        return false;
    }
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow a symbolic link, so a link at the path is refused rather than used as
    // the folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = QStringLiteral("%1不是文件夹").arg(path);
        return false;
    }
    // The mode is narrowed to 0700 only when the effective user owns the folder and some group or
    // other bits are set.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::chmod(native.constData(), 0700);
    return true;
}

} // namespace

QString folder()
{
    // The environment variable comes first, then the fixed path for root, then XDG_STATE_HOME,
    // falling back to ~/.local/state.
    if (const QString dir = qEnvironmentVariable("NORVEL_JOURNAL_DIR"); !dir.isEmpty())
        return dir;
    if (::geteuid() == 0)
        return QStringLiteral("/var/lib/norvel/runs");
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/norvel/runs");
}

QString ensureFolder(QString *why)
{
    const QString dir = folder();
    return makeFolder(dir, why) ? dir : QString();
}

QString untrustedFolder()
{
    // Only root checks the folder's owners and modes; any other user always gets an empty text.
    if (::geteuid() != 0)
        return {};
    const std::optional<UntrustedEntry> entry = entryOthersMayChange(folder());
    return entry ? describeUntrusted(*entry) : QString();
}

QList<Entry> entries(QStringList *setAside)
{
    const auto aside = [setAside](const QString &what) {
        if (setAside)
            *setAside << what;
    };
    QList<Entry> found;
    // When the folder itself fails the check, nothing is listed and only that reason is set aside.
    if (const QString untrusted = untrustedFolder(); !untrusted.isEmpty()) {
        aside(untrusted);
        return found;
    }
    const QDir dir(folder());
    const bool root = ::geteuid() == 0;
    // AllEntries and System list anything named *.run, not only regular files, so readRegular can
    // refuse what is not a regular file and it is set aside with a reason.
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.run")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        QString why;
        const std::optional<QByteArray> text = RecordFile::readRegular(info.filePath(), &why);
        if (!text) {
            aside(QStringLiteral("%1（%2）").arg(info.filePath(), why));
            continue;
        }
        const std::optional<RunManifest> manifest = RunManifest::parse(*text, &why);
        if (!manifest) {
            aside(QStringLiteral("%1（%2）").arg(info.filePath(), why));
            continue;
        }
        // Only a plain name is joined to the folder, so the record path stays directly inside it.
        if (!RunManifest::isPlainName(manifest->record)) {
            aside(QStringLiteral("%1（记录的文件名不是这个文件夹中的文件名）").arg(info.filePath()));
            continue;
        }
        const QString recordPath = dir.filePath(manifest->record);
        if (root) {
            std::optional<UntrustedEntry> untrusted = entryOthersMayChange(info.filePath());
            // The record is checked only when the manifest passes, so at most one reason is set
            // aside per entry.
            if (!untrusted)
                untrusted = entryOthersMayChange(recordPath);
            if (untrusted) {
                aside(describeUntrusted(*untrusted));
                continue;
            }
        }
        found.append({*manifest, info.filePath(), recordPath});
    }
    // Entries are ordered by commit time, or by start time when there is none. std::sort is not
    // stable, so entries with equal times keep no promised order.
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) {
        const QDateTime ta = a.manifest.committed.isValid() ? a.manifest.committed : a.manifest.started;
        const QDateTime tb = b.manifest.committed.isValid() ? b.manifest.committed : b.manifest.started;
        return ta < tb;
    });
    return found;
}

const Entry *undoneBy(const QString &runId, const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        // An undo counts only when it is applied, aims at runId, is not runId itself and is not
        // itself undone. The last test recurses, so if undo C takes back undo B of run A, then B
        // is undone and A is not.
        if (entry.manifest.kind == RunManifest::Kind::Undo && entry.manifest.state == RunManifest::State::Applied
            && entry.manifest.undoOf == runId && entry.manifest.runId != runId && !isUndone(entry.manifest.runId, entries))
            return &entry;
    }
    return nullptr;
}

bool isUndone(const QString &runId, const QList<Entry> &entries)
{
    return undoneBy(runId, entries) != nullptr;
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // and the lock with it
}

// Makes the folder, opens it as a directory and polls a non-blocking exclusive flock every 100 ms.
// EWOULDBLOCK and EINTR keep the wait going; any other error closes the descriptor and returns
// false. If tick raises, m_fd stays open until the destructor closes it.
bool Lock::take(const std::function<void()> &onWait, const std::function<void()> &tick, QString *why)
{
    const QString dir = ensureFolder(why);
    if (dir.isEmpty())
        return false;
    // O_CLOEXEC keeps programs this process starts from inheriting the descriptor, and the lock
    // with it.
    m_fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        if (why)
            *why = QStringLiteral("无法打开%1：%2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool waited = false;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (why)
                *why = QStringLiteral("无法锁定%1：%2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        // onWait runs only before the first wait; tick runs on every round.
        if (!waited && onWait)
            onWait();
        waited = true;
        if (tick)
            tick();
        QThread::msleep(100);
    }
    return true;
}

} // namespace RunJournal
