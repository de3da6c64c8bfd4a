/*
 * Runs the padding command. runPadCommand parses the arguments and hands them on to help, version,
 * --runs, --undo or execute. execute checks the options, sets up the records, connects and
 * describes the target. It then fills a CommandFlow: the preview scans other tables and runs
 * PaddingRun rolled back, and the apply runs it committed. The apply stores its RunResult in a
 * local that changes() summarizes later, so changes must be called after apply. A NorvelError
 * thrown below becomes a failure message, with a note that nothing changed when a stop was asked
 * for or the database failed.
 */
#include "PadCommand.h"

#include "CommandFlow.h"
#include "ConsoleView.h"
#include "Interrupts.h"
#include "PadOptions.h"
#include "PadSession.h"
#include "Records.h"
#include "RunsList.h"
#include "SheetRecord.h"
#include "Summary.h"
#include "UndoCommand.h"

#include "common/unGlobal.h"
#include "connection/LibConnection.h"
#include "connection/ServerIdentity.h"
#include "connection/StoredSettings.h"
#include "db/LibQuery.h"
#include "platform/Exceptions.h"
#include "platform/MachineStore.h"
#include "platform/RecordFile.h"
#include "records/ChangeRecord.h"
#include "connection/OdbcConnection.h"
#include "run/CardSql.h"
#include "run/PaddingRun.h"
#include "run/ReferenceScan.h"
#include "run/StatementRunner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Interrupts::Phase;

// How long the preview looks for other columns holding card numbers.
constexpr int ReferenceScanSeconds = 20;

// --- The run -------------------------------------------------------------------------------------------

struct RunResult
{
    // Built on the records sink when one is given and holds anything; summarize reads it.
    PaddingReport report;
    QStringList lines;
    // Set when the collision list is not empty, that is, when some numbers were not padded.
    bool leftAlone = false;
    // The commit did not come back: the message that says so.
    std::optional<QString> commitUnknown;
};

// Any collision gives LeftAlone. For example, one collision among a thousand padded numbers still
// gives LeftAlone.
int statusOf(const RunResult &result)
{
    return result.leftAlone ? PadStatus::LeftAlone : PadStatus::Done;
}

// One whole run on the connection, committed or rolled back at its end.
RunResult runOnce(const PadOptions &options, const QList<AlsoColumn> &also, Console &console, PaddingRun::Ending ending,
                  Records *records)
{
    RunResult result;
    // A Records object whose any() is false is not passed on, so the report then writes to no
    // sink.
    result.report = PaddingReport(records && records->any() ? records : nullptr);
    // A preview tells an administrator coming from SQL Server what a server that compares case or
    // width will make.
    result.report.findCaseTwins = ending == PaddingRun::Ending::RollBack;
    // The false asks for the connection connectLibrary already opened, without opening it again.
    LibQuery query(QSqlDatabase::database(LibConnection::DatabaseName, false));
    ConsoleView view(console, options.lengthText(), options.showSql);
    PaddingRun run(query, view);
    // The view is attached after the run is built, because the run is constructed with the view.
    view.attach(run);
    run.setReport(&result.report);
    run.setAlsoColumns(also);
    run.setLockTimeout(options.lockTimeout);
    const bool commit = ending == PaddingRun::Ending::Commit;
    run.setBeforeCommit(beforeCommit(records, commit));
    // A message returned here marks a commit that did not come back; it is kept as commitUnknown.
    result.commitUnknown = runInterruptibly([&] { run.execute(ending); }, commit);
    result.leftAlone = !run.collisionList().isEmpty();
    result.lines = view.resultLines();
    // With an unknown commit, the view's lines are replaced by just the collision heading and
    // list, or by the no-collision line.
    if (result.commitUnknown) {
        result.lines = result.leftAlone ? QStringList{PaddingRun::CollisionHeading, run.collisionList()}
                                        : QStringList{PaddingRun::NoCollisionLine};
    }
    return result;
}

// Other columns that hold card numbers the run pads: named before the run, so that they can be
// carried along with --also.
void warnOfReferences(const PadOptions &options, const QList<AlsoColumn> &also, Console &console)
{
    // --no-scan skips the whole scan, and with it every warning below.
    if (options.noScan)
        return;
    QSqlDatabase db = QSqlDatabase::database(LibConnection::DatabaseName, false);
    LibQuery query(db);
    ConsoleView view(console, options.lengthText(), options.showSql);
    StatementRunner sql(query, view);
    if (options.showSql)
        sql.setObserver(view.observer());
    const CardSql cards(CardSql::dialectFor(odbcDbmsName(db)));
    ReferenceScan::Result result;
    // The scan is limited to ReferenceScanSeconds, and the columns it had no time for come back in
    // notScanned.
    const auto scan = [&] { result = ReferenceScan(sql, cards).scan(options.length, ReferenceScanSeconds); };
    runInterruptibly(scan, false);
    QStringList carried;
    for (const AlsoColumn &column : also)
        carried << column.name().toLower();
    QStringList lines;
    for (const ReferenceScan::Column &column : std::as_const(result.found)) {
        // Both sides are lowercased, and a found column is matched by its name or by table.column.
        // For example, --also LIB_X.Card hides a found column lib_x.CARD.
        if (carried.contains(column.name().toLower()) || carried.contains((column.table + u'.' + column.column).toLower()))
            continue;
        lines << QStringLiteral("  %1：%2行，%3个证号").arg(column.name()).arg(column.rows).arg(column.numbers);
    }
    if (!lines.isEmpty()) {
        console.out(QStringLiteral("警告：以下其他表的列中存有这次要补0的借书证号，处理后它们仍是原来的证号"
                                   "（用--also 表.列让它们随读者一起补0）：\n%1\n")
                        .arg(lines.join(u'\n')));
    }
    if (!result.notScanned.isEmpty()) {
        console.out(QStringLiteral("查找其他表中的借书证号用完了%1秒，没有查的列：%2（--no-scan不查找）\n")
                        .arg(ReferenceScanSeconds)
                        .arg(result.notScanned.join(QStringLiteral("，"))));
    }
    if (!result.unreadable.isEmpty())
        console.out(QStringLiteral("无法与借书证号比较或无权读取的列：%1\n").arg(result.unreadable.join(QStringLiteral("，"))));
    if (!result.forbidden.isEmpty()) {
        console.out(QStringLiteral("警告：登录名无权读取以下其他表的列，无法查找其中是否存有这次要补0的借书证号"
                                   "（请用有权读取的登录名查看，需要时用--also 表.列让它们随读者一起补0）：%1\n")
                        .arg(result.forbidden.join(QStringLiteral("，"))));
    }
    // The blank line that closes this block is printed only when something above was printed.
    if (!lines.isEmpty() || !result.notScanned.isEmpty() || !result.unreadable.isEmpty() || !result.forbidden.isEmpty())
        console.out(QStringLiteral("\n"));
}

int execute(const PadOptions &options, Console &console)
{
    // The refusals come before the records are set up and before the server is connected.
    if (const int refused = CommandFlow::refuseUnlessCanAsk(options, console); refused != 0)
        return refused;
    if (const int refused = refuseRecordNames(options, console); refused != 0)
        return refused;
    reportLeftovers(console, options.changesFile, ChangeRecord::signature());
    reportLeftovers(console, options.sheetFile, SheetRecord::signature());
    Records records(options);

    Interrupts::check();
    const LibConnection::Login login = chooseLogin(options, console);
    const QList<AlsoColumn> also = chooseAlsoColumns(options);
    LibConnection connection;
    const ServerIdentity server = connectLibrary(connection, login);
    console.out(describeTarget(login.alias, server, options.length));
    if (!also.isEmpty()) {
        QStringList names;
        for (const AlsoColumn &column : also)
            names << column.name();
        console.out(QStringLiteral("随读者一起补0的其他列：%1\n\n").arg(names.join(QStringLiteral("，"))));
    }
    // The --also columns are listed in the manifest by name, so the record shows which columns
    // were carried along.
    RunManifest manifest = RunManifest::describing(RunManifest::Kind::Run, login.alias, server, options.length);
    for (const AlsoColumn &column : also)
        manifest.alsoColumns << column.name();
    records.setManifest(manifest);

    CommandFlow flow;
    // The whole run, rolled back, and what it did.
    flow.preview = [&](Records *sink) {
        // Every preview scans again first, so the warnings appear above that preview's changes.
        warnOfReferences(options, also, console);
        // sink is null before an apply, so that preview writes no records.
        const RunResult result = runOnce(options, also, console, PaddingRun::Ending::RollBack, sink);
        console.out(QStringLiteral("预览：以下是执行时将做的改动。事务已回滚，数据库没有任何改动。\n"));
        console.out(summarize(result.report, result.lines));
        CommandFlow::Outcome outcome;
        outcome.status = statusOf(result);
        // Lets CommandFlow skip the question and the apply when nothing would change.
        outcome.nothingToDo = nothingToChange(result.report);
        return outcome;
    };
    // Declared outside the lambdas and captured by reference: apply fills it and changes reads it
    // afterwards.
    RunResult applied;
    flow.apply = [&](Records &sink) {
        applied = runOnce(options, also, console, PaddingRun::Ending::Commit, &sink);
        CommandFlow::Outcome outcome;
        outcome.status = statusOf(applied);
        outcome.commitUnknown = applied.commitUnknown;
        return outcome;
    };
    flow.changes = [&] {
        return summarize(applied.report, applied.lines);
    };
    flow.howToCheck = [&] {
        return records.howToCheck(options.length);
    };
    // The check text goes to standard error and the stop message, not only to the records' notes.
    flow.tellHowToCheck = true;
    // nothingToDo gets its extra clause about records only when --changes or --sheet was given.
    flow.texts = {
        .toApply = QStringLiteral("要执行这些改动，请加上--apply。\n"),
        .nothingToDo = QStringLiteral("没有需要补0的借书证号，也没有要设置的密码：不需要执行，数据库没有任何改动%1。\n")
                           .arg(options.changesFile.isEmpty() && options.sheetFile.isEmpty()
                                    ? QString()
                                    : QStringLiteral("，也没有写变更记录")),
        .question =
            QStringLiteral("\n确认已经备份好数据库，并在%1上执行以上改动？请输入 yes 执行：").arg(server.oneLine()),
        .journalUnwritable = QStringLiteral("norvel-pad: 处理日志无法写入（%1）：这次处理不会出现在--runs中。\n"),
        // %1: how to check, a blank, and where the records are.
        .stoppedUnknown = QStringLiteral("已中断。提交的结果不明：改动可能已经提交，也可能没有。%1"),
        .unknownHeading = QStringLiteral("提交的结果不明。如果改动已经提交，改动如下：\n"),
        .stoppedCommitted = QStringLiteral("已中断，但改动在此之前已经提交。%1"),
        .committedHeading = QStringLiteral("已执行，改动已提交：\n"),
        .committedDuringStop = QStringLiteral("norvel-pad: 中断请求到达时改动已在提交中，改动已提交。\n"),
        .finished = PaddingRun::FinishedMessage + u'\n',
        .outputFailed = QStringLiteral("norvel-pad: 改动已提交（结果没能全部写到标准输出）。%1\n"),
    };
    return flow.run(options, console, records, server);
}

} // namespace

// Parse errors return a usage error first; help and version print and return Done without
// connecting.
int runPadCommand(const QStringList &arguments, Console &console)
{
    QString error;
    const std::optional<PadOptions> options = parsePadOptions(arguments, error);
    if (!options)
        return usageError(console, error);
    if (options->help) {
        console.out(padHelpText());
        return PadStatus::Done;
    }
    if (options->version) {
        console.out(QStringLiteral("norvel-pad %1\n").arg(QCoreApplication::applicationVersion()));
        return PadStatus::Done;
    }
    try {
        // --runs is tried before --undo; the parser has already refused any other option given
        // beside --runs.
        if (options->runs)
            return listRuns(console);
        if (!options->undoRecord.isEmpty())
            return runUndo(*options, console);
        return execute(*options, console);
    } catch (const NorvelError &e) {
        // A stop before the commit: whatever it interrupted, nothing was changed.
        if (Interrupts::requested() != 0) {
            // An EStopRequested carries the run's own stop message; any other error that came with
            // a stop gets the idle-phase message instead.
            const bool inRun = dynamic_cast<const Interrupts::EStopRequested *>(&e) != nullptr;
            return failure(console, inRun ? e.message() : Interrupts::stopMessage(Phase::Idle));
        }
        QString message = e.message();
        // A database error gets the no-change line added, unless its message already says so.
        if (dynamic_cast<const EDatabaseError *>(&e) && !message.contains(QStringLiteral("没有任何改动")))
            message += QStringLiteral("\n数据库没有任何改动。");
        return failure(console, message);
    }
}
