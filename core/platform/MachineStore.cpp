/*
 * Maps registry-style key paths onto folders and INI files under the system configuration
 * directory, and reads or writes string values in the file of the open key. Opening a key reads
 * the whole file into an IniDocument and stores it in m_document, along with the file name and
 * whether it may be written. ReadString and ReadStringList query that document. WriteString
 * changes a copy, writes the copy's content through QSaveFile and keeps the copy only after the
 * commit succeeds. Both open methods call CloseKey first, so a store holds at most one open key.
 */
#include "platform/MachineStore.h"

#include "platform/Exceptions.h"
#include "platform/IniDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splits on backslashes, skipping empty parts, and drops a leading "SOFTWARE" in any letter case.
// "SOFTWARE\\Kestavo\\\\Lib" gives ["Kestavo", "Lib"], and "SOFTWARE" alone gives an empty list,
// which callers take to mean the configuration directory itself.
QStringList keyComponents(const QString &key)
{
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(u"SOFTWARE", Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return parts;
}

// Files the program writes may be read by everyone but written only by their owner and group.
class NoWorldWrite
{
public:
    // umask() can only be read by setting it, so the mask is set to 0 and then restored with
    // S_IWOTH added. An old mask of 022 stays 022; an old mask of 0 becomes 002. The destructor
    // puts the old mask back when the scope ends, even if an exception leaves it.
    NoWorldWrite() : m_old(::umask(0)) { ::umask(m_old | S_IWOTH); }
    ~NoWorldWrite() { ::umask(m_old); }
    NoWorldWrite(const NoWorldWrite &) = delete;
    NoWorldWrite &operator=(const NoWorldWrite &) = delete;

private:
    mode_t m_old;
};

// Every missing folder of the path, each with FolderMode whatever the umask.
bool makeFolders(const QString &path)
{
    // Walks down from the root one component at a time: "/etc/xdg/Kestavo" tries /etc, then
    // /etc/xdg, then /etc/xdg/Kestavo.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString made;
    for (const QString &part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        const QByteArray native = QFile::encodeName(made);
        // Only a folder that mkdir just made is chmod-ed to FolderMode, because mkdir's mode went
        // through the umask. A folder that already exists keeps its mode. EEXIST on something that
        // is not a folder fails.
        if (::mkdir(native.constData(), MachineStore::FolderMode) == 0) {
            if (::chmod(native.constData(), MachineStore::FolderMode) != 0)
                return false;
        } else if (errno != EEXIST || !QFileInfo(made).isDir()) {
            return false;
        }
    }
    return true;
}

// Clears only the others-write bit and keeps the rest of the mode (07777 keeps the set-ID and
// sticky bits). If stat fails, the file is left as it is.
void dropWorldWrite(const QString &path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & S_IWOTH))
        ::chmod(native.constData(), st.st_mode & ~S_IWOTH & 07777);
}

} // namespace

MachineStore::MachineStore() = default;
MachineStore::~MachineStore() = default;

QString MachineStore::configDirectory()
{
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // Returns at the first non-empty entry: ":/opt/xdg:/etc/xdg" gives "/opt/xdg". An unset
    // variable, or one holding only colons, falls back to /etc/xdg.
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts))
        return dir;
    return QStringLiteral("/etc/xdg");
}

QString MachineStore::keyFolder(const QString &key)
{
    QString path = configDirectory();
    for (const QString &part : keyComponents(key))
        path += u'/' + part;
    return path;
}

QString MachineStore::keyFile(const QString &key)
{
    return keyFolder(key) + QStringLiteral(".conf");
}

bool MachineStore::KeyExists(const QString &key) const
{
    if (keyComponents(key).isEmpty())
        return QFileInfo(configDirectory()).isDir();
    const QFileInfo file(keyFile(key));
    if (file.isFile() && file.isReadable())
        return true;
    // A folder also counts as a key; this is how a key with a single component exists.
    return QFileInfo(keyFolder(key)).isDir();
}

// The file is read completely before any member changes, so a failed open or read leaves the store
// closed by the CloseKey call that came before.
bool MachineStore::openFile(const QString &file, bool writable)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    m_fileName = file;
    m_writable = writable;
    m_document = std::make_unique<IniDocument>(content);
    return true;
}

bool MachineStore::OpenKeyReadOnly(const QString &key)
{
    CloseKey();
    const QFileInfo file(keyFile(key));
    if (!file.isFile() || !file.isReadable())
        return false;
    return openFile(file.filePath(), false);
}

bool MachineStore::createKey(const QString &key)
{
    const QStringList parts = keyComponents(key);
    if (parts.isEmpty())
        return makeFolders(configDirectory());
    // The folders above the key, then the key's own file.
    const QString file = keyFile(key);
    if (!makeFolders(QFileInfo(file).absolutePath()))
        return false;
    // For a single-component key, keyFile names "<dir>/Kestavo.conf", but the key is made as the
    // folder "<dir>/Kestavo".
    if (parts.size() == 1)   // a vendor key on its own is a folder
        return makeFolders(keyFolder(key));
    // An existing file is kept as it is, whatever its content or mode.
    if (QFileInfo::exists(file))
        return true;
    const QByteArray native = QFile::encodeName(file);
    // O_EXCL with O_NOFOLLOW never opens an existing file or follows a symlink. If another process
    // created the file in between, the EEXIST result counts as success.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode);
    if (fd < 0)
        return errno == EEXIST;
    // The mode asked for at creation went through the umask; the file gets it whatever that is.
    const bool made = ::fchmod(fd, FileMode) == 0;
    ::fsync(fd);
    ::close(fd);
    return made;
}

void MachineStore::CreateKey(const QString &key)
{
    if (!createKey(key))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
}

bool MachineStore::OpenKey(const QString &key, bool canCreate)
{
    CloseKey();
    const QString file = keyFile(key);
    // For a single-component key, createKey makes a folder, so the isFile check below makes this
    // open return false.
    if (!QFileInfo::exists(file) && !(canCreate && createKey(key)))
        return false;
    // A write replaces the file through a new one in the same folder: both must be writable.
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!info.isFile() || !info.isReadable() || !info.isWritable() || !folder.isWritable())
        return false;
    return openFile(file, true);
}

void MachineStore::CloseKey()
{
    m_document.reset();
    m_fileName.clear();
    m_writable = false;
}

QString MachineStore::ReadString(const QString &name) const
{
    if (!m_document)
        return {};
    // A missing key comes back as Type::Missing with empty text, which is what this method returns
    // for it.
    const IniDocument::Value value = m_document->value(name);
    if (value.type == IniDocument::Type::List || value.type == IniDocument::Type::Other)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value.text;
}

QStringList MachineStore::ReadStringList(const QString &name) const
{
    if (!m_document)
        return {};
    const IniDocument::Value value = m_document->value(name);
    switch (value.type) {
    case IniDocument::Type::Missing:
        return {};
    case IniDocument::Type::String:
        // A plain text becomes a one-item list.
        return {value.text};
    case IniDocument::Type::List:
        return value.list;
    case IniDocument::Type::Other:
        break;
    }
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

void MachineStore::WriteString(const QString &name, const QString &value)
{
    const auto fail = [&name] {
        return ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    };
    if (!m_document || !m_writable)
        throw fail();
    // Works on a copy so that m_document still matches the file on disk if the write throws.
    IniDocument changed = *m_document;
    changed.setString(name, value);
    const QByteArray content = changed.content();
    {
        // A new file beside the old one, synced and renamed over it: the file is whole at every
        // moment, and a write that fails leaves it as it was.
        NoWorldWrite mask;
        QSaveFile file(m_fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw fail();
    }
    *m_document = std::move(changed);
    // Runs after the rename and clears others-write on whatever mode the new file ended up with.
    dropWorldWrite(m_fileName);
}
