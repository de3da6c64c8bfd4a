/*
 * Writes and reads a run's manifest as key=value lines, one field per line, with each value
 * escaped onto one line. text writes the fields out, and parse reads them back, refusing another
 * format, an unknown state, or a missing run id or hash. writeBeside fills in the row count, the
 * record's SHA-256 and its file name, then writes the manifest as a new file beside the record.
 * sameAs compares two manifests by their text with the record name blanked.
 */
#include "records/RunManifest.h"

#include "platform/RecordFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <optional>

namespace {

// A value on one line: backslashes and line ends escaped.
QString escaped(const QString &value)
{
    // Backslashes are doubled so that unescaped can tell an escape from a literal backslash. For
    // example, C:\x followed by a line end becomes C:\\x\n as plain characters.
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash followed by n or r gives a line end; followed by anything else it gives that
        // character, so a doubled backslash gives one. A lone backslash at the end is kept as it
        // is.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

const char *stateName(RunManifest::State state)
{
    // Preview breaks out of the switch and shares the return after it, which also covers any value
    // outside the enum.
    switch (state) {
    case RunManifest::State::Applied:
        return "applied";
    case RunManifest::State::Unconfirmed:
        return "unconfirmed";
    case RunManifest::State::Preview:
        break;
    }
    return "preview";
}

} // namespace

QByteArray RunManifest::text() const
{
    // Keys are written in a fixed order. Times are written in UTC with milliseconds, and committed
    // is empty when it is not valid.
    QList<std::pair<const char *, QString>> lines{
        {"format", QString::number(Format)},
        {"kind", kind == Kind::Undo ? QStringLiteral("undo") : QStringLiteral("run")},
        {"state", QString::fromLatin1(stateName(state))},
        {"run", runId},
        {"undo_of", undoOf},
        {"partial", partial ? QStringLiteral("yes") : QString()},
        {"started", started.toUTC().toString(Qt::ISODateWithMs)},
        {"committed", committed.isValid() ? committed.toUTC().toString(Qt::ISODateWithMs) : QString()},
        {"length", QString::number(length)},
        {"dsn", dataSource},
        {"server", product},
        {"server_version", version},
        {"database", database},
        {"server_name", serverName},
        {"login", login},
        {"also", alsoColumns.join(u',')},
        {"rows", QString::number(rows)},
        {"sha256", sha256},
        {"record", record}};
    QByteArray out;
    for (const auto &[key, value] : lines) {
        // undo_of and partial are left out when they are empty. Every other key is written even
        // when its value is empty, so two manifests' texts line up key by key.
        if ((key == std::string_view("undo_of") || key == std::string_view("partial")) && value.isEmpty())
            continue;
        out += key;
        out += '=';
        out += escaped(value).toUtf8();
        out += '\n';
    }
    return out;
}

std::optional<RunManifest> RunManifest::parse(const QByteArray &text, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<RunManifest> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QHash<QString, QString> values;
    // Blank lines are skipped. A line without '=', or starting with it, refuses the whole
    // manifest, and a later duplicate key replaces an earlier one.
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype at = line.indexOf('=');
        if (at <= 0)
            return refuse(QStringLiteral("不是本程序写的清单文件"));
        // Raw CR characters are removed before unescaping, so CR LF lines read the same as LF
        // lines. An escaped \r is two plain characters and survives.
        values.insert(QString::fromUtf8(line.left(at)), unescaped(QString::fromUtf8(line.mid(at + 1)).remove(u'\r')));
    }
    // The format number must match exactly, so older and newer manifests are both refused.
    if (values.value(QStringLiteral("format")) != QString::number(Format))
        return refuse(QStringLiteral("不是本程序写的清单文件（或是新版本写的）"));
    RunManifest m;
    const QString state = values.value(QStringLiteral("state"));
    if (state == QStringLiteral("applied"))
        m.state = State::Applied;
    else if (state == QStringLiteral("unconfirmed"))
        m.state = State::Unconfirmed;
    else if (state == QStringLiteral("preview"))
        m.state = State::Preview;
    else
        return refuse(QStringLiteral("清单文件中的状态不可读"));
    // Any kind other than undo reads as a run.
    m.kind = values.value(QStringLiteral("kind")) == QStringLiteral("undo") ? Kind::Undo : Kind::Run;
    m.runId = values.value(QStringLiteral("run"));
    m.undoOf = values.value(QStringLiteral("undo_of"));
    m.partial = values.value(QStringLiteral("partial")) == QStringLiteral("yes");
    // A missing or unreadable time gives an invalid QDateTime, which entries treats as never
    // committed.
    m.started = QDateTime::fromString(values.value(QStringLiteral("started")), Qt::ISODateWithMs);
    m.committed = QDateTime::fromString(values.value(QStringLiteral("committed")), Qt::ISODateWithMs);
    m.length = values.value(QStringLiteral("length")).toInt();
    m.dataSource = values.value(QStringLiteral("dsn"));
    m.product = values.value(QStringLiteral("server"));
    m.version = values.value(QStringLiteral("server_version"));
    m.database = values.value(QStringLiteral("database"));
    m.serverName = values.value(QStringLiteral("server_name"));
    m.login = values.value(QStringLiteral("login"));
    const QString also = values.value(QStringLiteral("also"));
    // The field is split only when it is non-empty, so an empty field gives no columns rather than
    // one empty column.
    if (!also.isEmpty())
        m.alsoColumns = also.split(u',');
    m.rows = values.value(QStringLiteral("rows")).toLongLong();
    m.sha256 = values.value(QStringLiteral("sha256"));
    m.record = values.value(QStringLiteral("record"));
    // Only the run id and the hash are required; every other field may be empty.
    if (m.runId.isEmpty() || m.sha256.isEmpty())
        return refuse(QStringLiteral("清单文件不完整"));
    return m;
}

bool RunManifest::isPlainName(const QString &name)
{
    // Refuses empty names, slashes, NUL and the two dot names, so the name can only be an entry
    // directly inside the folder.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) && name != QStringLiteral(".")
        && name != QStringLiteral("..");
}

bool RunManifest::sameAs(const RunManifest &other) const
{
    // Copies so that the record name can be cleared. Two manifests that differ only in their
    // record name compare equal.
    RunManifest a = *this;
    RunManifest b = other;
    a.record.clear();
    b.record.clear();
    return a.text() == b.text();
}

QString RunManifest::pathFor(const QString &recordPath)
{
    return recordPath + QStringLiteral(".run");
}

QString RunManifest::sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file to its end. A file that cannot be opened or read gives an empty text,
    // which writeBeside reports.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString RunManifest::newRunId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool RunManifest::sameDatabase(const ServerIdentity &server) const
{
    // serverName is compared with serverKey(), as describing stores it; version and login play no
    // part in the match.
    return product == server.product && serverName == server.serverKey() && database == server.database;
}

RunManifest RunManifest::describing(Kind kind, const QString &dataSource, const ServerIdentity &server, int length)
{
    RunManifest manifest;
    manifest.kind = kind;
    manifest.runId = newRunId();
    manifest.started = QDateTime::currentDateTimeUtc();
    manifest.length = length;
    manifest.dataSource = dataSource;
    manifest.product = server.product;
    manifest.version = server.version;
    manifest.database = server.database;
    manifest.serverName = server.serverKey();
    manifest.login = server.login;
    return manifest;
}

// Sets rows, the hash and the record name, then writes. The hash is of the record as it is on disk
// at this call, so the record must be complete before it. It returns a reason when the record
// cannot be read, otherwise what RecordFile::writeNew returns.
QString RunManifest::writeBeside(const QString &recordPath, qint64 recordRows)
{
    rows = recordRows;
    sha256 = sha256Of(recordPath);
    if (sha256.isEmpty())
        return QStringLiteral("无法读取%1").arg(recordPath);
    record = QFileInfo(recordPath).fileName();
    return RecordFile::writeNew(pathFor(recordPath), text());
}
