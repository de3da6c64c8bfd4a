/*
 * Helper steps of a norvel-pad session: each reports a problem on standard error, picks the login
 * and the extra columns, refuses record names, connects, asks for confirmation, or runs the
 * padding within the interrupt phases. beforeCommit and runInterruptibly work as a pair. The
 * closure built by beforeCommit finishes the records and, for a commit, moves the interrupt phase
 * into the commit before the records learn the commit was sent. runInterruptibly sets Running,
 * runs the work and turns a NorvelError into a stop or a rollback message. It hands an unknown
 * commit back as a message rather than an exception.
 */
#include "PadSession.h"

#include "Interrupts.h"
#include "Records.h"

#include "common/unGlobal.h"
#include "connection/StoredSettings.h"
#include "platform/Exceptions.h"
#include "platform/RecordFile.h"
#include "records/RunManifest.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <functional>

using Interrupts::Phase;

// Returns the Usage status (64) so a caller can write `return usageError(...)`. The second line of
// the message points to --help.
int usageError(Console &console, const QString &message)
{
    console.err(QStringLiteral("norvel-pad: %1\n请用 norvel-pad --help 查看用法。\n").arg(message));
    return PadStatus::Usage;
}

// Same shape as usageError but without the help hint, returning Error (1).
int failure(Console &console, const QString &message)
{
    console.err(QStringLiteral("norvel-pad: %1\n").arg(message));
    return PadStatus::Error;
}

// The stored settings as the window reads them, saying on standard error what could not be read
// and what is used instead: the window would fall back silently, and the driver may then try the
// operating system's user.
namespace {

LibConnection::Login storedLogin(Console &console)
{
    const QString file = StoredSettings::file();
    const LibConnection::Login design;
    StoredSettings stored;
    // With no readable settings, the Login's own default values are used. The message says whether
    // the file is missing or only unreadable.
    if (!stored.open()) {
        console.err(QStringLiteral("norvel-pad: %1连接设置文件%2：使用设计值（数据源%3，登录名%4，空密码），与窗口程序相同。\n")
                        .arg(QFileInfo::exists(file) ? QStringLiteral("无法读取") : QStringLiteral("没有"), file,
                             design.alias, design.user));
        return design;
    }
    LibConnection::Login login;
    login.alias = stored.odbcName();
    // A value in digit form is decoded as is, so its exception reaches the caller. Any other form
    // is decoded leniently: a NorvelError gives an empty value, and a line on standard error says
    // what was used. The message never contains the password, only the login name.
    const auto read = [&](const QString &name, bool digitForm, const std::function<QString()> &decode, bool secret) {
        if (digitForm)
            return decode();
        // What the window would use: the lenient decoding, or nothing where that fails.
        QString used;
        try {
            used = decode();
        } catch (const NorvelError &) {
            used.clear();
        }
        QString what;
        if (used.isEmpty())
            what = secret ? QStringLiteral("使用了空密码") : QStringLiteral("使用了空登录名（ODBC驱动可能会改用操作系统的用户名）");
        else
            what = secret ? QStringLiteral("使用了按宽松读法得到的密码") : QStringLiteral("使用了按宽松读法得到的登录名“%1”").arg(used);
        console.err(QStringLiteral("norvel-pad: 连接设置文件%1中的%2不是程序保存的数字形式，无法读取：%3。\n").arg(file, name, what));
        return used;
    };
    login.user = read(StoredSettings::UserNameValue, stored.userNameInDigitForm(), [&] { return stored.userName(); }, false);
    login.password = read(StoredSettings::PasswordValue, stored.passwordInDigitForm(), [&] { return stored.password(); }, true);
    return login;
}

} // namespace

LibConnection::Login chooseLogin(const PadOptions &options, Console &console)
{
    if (!options.overridesLogin())
        return storedLogin(console);
    // The password starts empty. It comes from NORVEL_PASSWORD first, else from a hidden prompt
    // when a terminal can ask, else the run aborts before anything is changed.
    LibConnection::Login login{options.dsn, options.user, {}};
    if (qEnvironmentVariableIsSet("NORVEL_PASSWORD")) {
        login.password = qEnvironmentVariable("NORVEL_PASSWORD");
    } else if (console.canAsk()) {
        const std::optional<QString> password =
            console.ask(QStringLiteral("%1 在数据源%2上的密码：").arg(options.user, options.dsn), true);
        // No answer means either a requested stop or an abort. In a stop, the newline ends the
        // prompt's line before the message.
        if (!password) {
            if (Interrupts::requested() != 0) {
                console.err(QStringLiteral("\n"));
                throw Interrupts::EStopRequested(Interrupts::stopMessage(Phase::Idle));
            }
            throw EAbort(QStringLiteral("没有输入密码，没有做任何改动"));
        }
        login.password = *password;
    } else {
        throw EAbort(QStringLiteral("需要密码：请设置环境变量NORVEL_PASSWORD（没有终端可以输入），没有做任何改动"));
    }
    return login;
}

void reportLeftovers(Console &console, const QString &path, const QByteArray &signature)
{
    // No record path means no leftovers to look for. Otherwise each leftover is reported under one
    // of four headings, and only the first says a file was deleted.
    if (path.isEmpty())
        return;
    const RecordFile::Leftovers left = RecordFile::cleanLeftovers(path, signature);
    for (const QString &file : left.removed)
        console.err(QStringLiteral("norvel-pad: 删除了以前一次没有提交就中断的处理留下的临时文件%1。\n").arg(file));
    for (const QString &file : left.committing) {
        console.err(QStringLiteral("norvel-pad: %1是以前一次在提交时中断的处理留下的记录：那次的改动可能已经提交。"
                                   "请核对数据库，再决定保留还是删除它（没有动它）。\n")
                        .arg(file));
    }
    for (const QString &file : left.inUse)
        console.err(QStringLiteral("norvel-pad: %1正被另一个norvel-pad使用（没有动它）。\n").arg(file));
    for (const QString &file : left.unknown)
        console.err(QStringLiteral("norvel-pad: %1像是变更记录的临时文件，但不能确定是norvel-pad留下的（没有动它）。\n").arg(file));
}

// The record beside which an unknown commit leaves its note (NAME.unconfirmed).
QByteArray unconfirmedNote(const ServerIdentity &server, const QString &howToCheck)
{
    // The note starts with the current local time in ISO form, then the server's one-line identity
    // and the check from howToCheck, encoded as UTF-8.
    return QStringLiteral(
               "norvel-pad，%1\n"
               "旁边的变更记录属于一次提交结果不明的处理：提交改动时与数据库的连接出错，改动可能已经提交，也可能没有。\n"
               "记录列出的是提交成功时的全部改动。\n"
               "数据库：%2\n"
               "查看方法：%3\n"
               "确认之前不要再次处理。确认改动已经提交后，删除本文件即可；确认没有提交时，删除变更记录和本文件，再重新处理。\n")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate), server.oneLine(), howToCheck)
        .toUtf8();
}


QList<AlsoColumn> chooseAlsoColumns(const PadOptions &options)
{
    // An explicit --also list (even an empty one) or an overriding data source means the stored
    // settings are not read. Without those, an unopenable file or an empty value gives no columns,
    // while an unparsable value aborts the run.
    if (options.alsoGiven || options.overridesLogin())
        return options.also;
    StoredSettings stored;
    if (!stored.open())
        return {};
    const QString text = stored.alsoColumns();
    if (text.isEmpty())
        return {};
    QString why;
    const std::optional<QList<AlsoColumn>> columns = AlsoColumn::parseList(text, &why);
    if (!columns) {
        throw EAbort(QStringLiteral("连接设置文件%1中的%2不可读（%3），没有做任何改动")
                         .arg(StoredSettings::file(), StoredSettings::AlsoValue, why));
    }
    return *columns;
}

// Returns 0 when every given name is acceptable, else prints the refusal and returns the Usage
// status. The changes file also brings its manifest's path under the same check.
int refuseRecordNames(const PadOptions &options, Console &console)
{
    // Nothing that exists is written over (and again when the files are made).
    for (const auto &[file, what] : {std::pair{options.changesFile, QStringLiteral("变更记录")},
                                     std::pair{options.sheetFile, QStringLiteral("表格")}}) {
        if (file.isEmpty())
            continue;
        if (const QString why = RecordFile::refusal(file); !why.isEmpty())
            return usageError(console, what + why);
    }
    if (!options.changesFile.isEmpty()) {
        const QString manifest = RunManifest::pathFor(options.changesFile);
        if (const QString why = RecordFile::refusal(manifest); !why.isEmpty())
            return usageError(console, QStringLiteral("变更记录的清单文件") + why);
    }
    return 0;
}

// A stop is checked before connecting, after a failed connect and after a successful one. A
// requested stop therefore wins over a connection error.
ServerIdentity connectLibrary(LibConnection &connection, const LibConnection::Login &login)
{
    Interrupts::check();
    try {
        connection.open(login);
    } catch (const NorvelError &e) {
        Interrupts::check();
        throw EAbort(QStringLiteral("无法连接数据源%1：%2").arg(login.alias, e.message().trimmed()));
    }
    Interrupts::check();
    return queryServerIdentity(connection.database());
}

bool confirmed(Console &console, const QString &question)
{
    // Only the exact answer "yes" confirms. An empty line, any other word or the end of input
    // counts as no, unless a stop was requested.
    const std::optional<QString> answer = console.ask(question, false);
    if (!answer && Interrupts::requested() != 0) {
        console.err(QStringLiteral("\n"));
        throw Interrupts::EStopRequested(Interrupts::stopMessage(Phase::Idle));
    }
    return answer && *answer == QStringLiteral("yes");
}

std::function<void()> beforeCommit(Records *records, bool commit)
{
    // The records are finished for a preview too. For a commit, the phase changes before
    // commitSent. If commitSent throws, the phase goes back to Running, so the caller handles the
    // throw as a failed run rather than a commit in progress.
    return [records, commit] {
        if (records)
            records->finish();
        if (!commit)
            return;
        // From here on a signal waits for the commit; one that came before rolls the run back.
        Interrupts::beginCommit();
        try {
            if (records)
                records->commitSent();
        } catch (...) {
            Interrupts::setPhase(Phase::Running);
            throw;
        }
    };
}

std::optional<QString> runInterruptibly(const std::function<void()> &execute, bool commit)
{
    // Stays empty unless the commit's outcome could not be learnt. In that case the caller gets
    // the message instead of an exception.
    std::optional<QString> commitUnknown;
    Interrupts::setPhase(Phase::Running);
    try {
        execute();
    } catch (const ECommitUnknown &error) {
        commitUnknown = error.message();
    } catch (const NorvelError &error) {
        Interrupts::setPhase(Phase::Idle);
        // Whatever the cancelled statement raised: the run stopped because it was asked to.
        if (Interrupts::requested() != 0)
            throw Interrupts::EStopRequested(Interrupts::stopMessage(Phase::Running));
        // A database error whose message does not already say nothing changed gets the rollback
        // sentence and becomes an EAbort. Every other error is rethrown as it is.
        if (dynamic_cast<const EDatabaseError *>(&error) && !error.message().contains(QStringLiteral("没有任何改动")))
            throw EAbort(error.message() + QStringLiteral("\n事务已回滚，数据库没有任何改动。"));
        throw;
    }
    // After a commit the phase is left as the commit set it.
    if (!commit)
        Interrupts::setPhase(Phase::Idle);
    return commitUnknown;
}
