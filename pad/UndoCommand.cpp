/*
 * Runs the undo command: it reads a run's record, checks it against the run journal, connects to
 * the library database and gives CommandFlow the steps to preview, confirm and apply. The preview
 * and the apply each build a fresh UndoRun through undoOnce over the same source, also-columns and
 * options; one ends in a rollback and the other in a commit. The applied result is kept in a local
 * that flow.changes reads later, so changes needs apply to have run. UndoGate::refusal is checked
 * against the journal read at the start, then again in beforeApply under the journal lock.
 * describePlan and refusedPlan turn an UndoPlan into the text shown.
 */
#include "UndoCommand.h"

#include "CommandFlow.h"
#include "ConsoleView.h"
#include "Interrupts.h"
#include "PadSession.h"
#include "Records.h"
#include "SheetRecord.h"
#include "Summary.h"

#include "db/LibQuery.h"
#include "platform/Exceptions.h"
#include "records/ChangeRecord.h"
#include "records/RunJournal.h"
#include "undo/UndoRun.h"
#include "undo/UndoSource.h"

#include <QMap>
#include <QSqlDatabase>

#include <algorithm>

namespace {

// Gives the reason shown for one conflicting card. JoinedAlso names every column in
// card.alsoJoined, joined with the Chinese enumeration comma. The final empty return is reached
// only for a value outside the enumerators.
QString conflictText(const UndoCard &card, UndoPlan::Conflict why)
{
    switch (why) {
    case UndoPlan::Conflict::OldNumberTaken:
        return QStringLiteral("原证号%1现在有读者在用").arg(card.oldNumber);
    case UndoPlan::Conflict::MoreReaders:
        return QStringLiteral("新证号%1现在有不止一位读者").arg(card.newNumber);
    case UndoPlan::Conflict::NumberOnlyInLoansTaken:
        return QStringLiteral("只见于借阅记录的证号，现在有读者使用原证号或新证号");
    case UndoPlan::Conflict::JoinedLoans:
        return QStringLiteral("处理前已有借阅记录在新证号%1下，分不清此后的借阅记录哪些该移回").arg(card.newNumber);
    case UndoPlan::Conflict::JoinedAlso: {
        QStringList columns;
        for (const auto &[column, values] : card.alsoJoined)
            columns << column;
        return QStringLiteral("处理前%1中已有值是新证号%2，分不清哪些该移回").arg(columns.join(QStringLiteral("、")), card.newNumber);
    }
    case UndoPlan::Conflict::SameNumberReaders:
        return QStringLiteral("证号%1有不止一位读者，它们的密码在处理中的变化不同，现在分不清谁是谁").arg(card.newNumber);
    }
    return {};
}

// What the undo will do (or did): per length of the old numbers, then the loans lent since, the
// passwords, the other columns' values, the cards that need nothing, the conflicts. Every figure is
// what the server changes.
QString describePlan(const QList<UndoCard> &cards, const UndoPlan &plan)
{
    // Readers and loans put back, keyed by the length of the old number; a QMap yields the lengths
    // in ascending order for the table.
    QMap<int, std::pair<qint64, qint64>> perLength;
    for (const UndoPlan::Back &back : plan.back) {
        const UndoCard &card = cards.at(back.card);
        if (card.oldNumber == card.newNumber)
            continue;   // a password only: counted below
        auto &figures = perLength[int(card.oldNumber.size())];
        figures.first += back.readers;
        figures.second += back.loans;
    }
    QString text = QStringLiteral("  原长度    恢复原证号的读者    移回原证号的借阅记录\n");
    qint64 readers = 0;
    qint64 loans = 0;
    for (auto it = perLength.cbegin(); it != perLength.cend(); ++it) {
        // Widths of 8, 16 and 20 right-align each figure under its heading; for example, 3 readers
        // become 15 spaces followed by "3".
        text += QStringLiteral("%1    %2    %3\n")
                    .arg(QString::number(it.key()).rightJustified(8))
                    .arg(QString::number(it.value().first).rightJustified(16))
                    .arg(QString::number(it.value().second).rightJustified(20));
        readers += it.value().first;
        loans += it.value().second;
    }
    // The total row reads plan.readersBack and plan.loansBack rather than summing the rows above,
    // which skip cards whose number is unchanged.
    text += QStringLiteral("%1    %2    %3\n")
                .arg(QStringLiteral("合计").rightJustified(6))
                .arg(QString::number(plan.readersBack).rightJustified(16))
                .arg(QString::number(plan.loansBack).rightJustified(20));
    text += QStringLiteral("其中处理之后才借出的借阅记录：%1\n").arg(plan.loansSince);
    text += QStringLiteral("密码恢复原样的读者：%1；密码此后改过、保持不变的读者：%2\n").arg(plan.passwordsBack).arg(plan.passwordsChangedSince);
    if (plan.passwordsOnly > 0)
        text += QStringLiteral("其中证号不变、只恢复密码的读者：%1\n").arg(plan.passwordsOnly);
    for (const UndoPlan::AlsoBack &column : plan.alsoBack)
        text += QStringLiteral("其他表中移回原证号的值（--also）：%1：%2\n").arg(column.column).arg(column.values);
    if (!plan.alsoMissing.isEmpty()) {
        text += QStringLiteral("数据库中已没有的列（其中的值不能移回，保持不变）：%1\n").arg(plan.alsoMissing.join(QStringLiteral("、")));
    }
    // Cards that no reader holds under the new number are listed by that new number and need
    // nothing.
    if (!plan.gone.isEmpty()) {
        QStringList numbers;
        for (const int card : plan.gone)
            numbers << cards.at(card).newNumber;
        text += QStringLiteral("没有读者使用新证号（已删除或已改号）、不需要处理的证号：%1\n").arg(numbers.join(u' '));
    }
    if (!plan.conflicts.isEmpty()) {
        text += QStringLiteral("冲突：以下证号现在的状态与处理后不同，不能撤销：\n");
        // One line per conflict, in the form "new → old: reason".
        for (const auto &[card, why] : plan.conflicts) {
            const UndoCard &c = cards.at(card);
            text += QStringLiteral("  %1 → %2：%3\n").arg(c.newNumber, c.oldNumber, conflictText(c, why));
        }
    }
    return text;
}

// What one undo attempt yields: the plan UndoRun worked out, and the text runInterruptibly
// returned, which CommandFlow receives as commitUnknown.
struct UndoResult
{
    UndoPlan plan;
    std::optional<QString> commitUnknown;
};

UndoResult undoOnce(const PadOptions &options, const UndoSource &source, const QList<AlsoColumn> &also, Console &console,
                    UndoRun::Ending ending, Records *records)
{
    // false looks up the connection already opened by connectLibrary instead of opening it. Each
    // call builds its own UndoRun and view on that connection.
    LibQuery query(QSqlDatabase::database(LibConnection::DatabaseName, false));
    ConsoleView view(console, QString::number(source.manifest.length), options.showSql);
    UndoRun undo(query, view, source.record.cards);
    undo.setPartial(options.partial);
    undo.setAlsoColumns(also);
    undo.setLockTimeout(options.lockTimeout);
    if (options.showSql)
        undo.setStatementObserver(view.observer());
    undo.setRecord(records);
    const bool commit = ending == UndoRun::Ending::Commit;
    // beforeCommit is told whether this run commits; the preview passes the rollback ending.
    undo.setBeforeCommit(beforeCommit(records, commit));
    UndoResult result;
    result.commitUnknown = runInterruptibly([&] { undo.execute(ending); }, commit);
    // The plan is read after execute even when runInterruptibly returned a text.
    result.plan = undo.plan();
    return result;
}

// A refused plan: what it found, and the status.
int refusedPlan(Console &console, const UndoSource &source, const UndoPlan &plan, bool partial)
{
    // A missing also-column counts like a conflict here; either one makes the plan worth printing.
    const bool conflicts = !plan.conflicts.isEmpty() || !plan.alsoMissing.isEmpty();
    if (conflicts)
        console.out(describePlan(source.record.cards, plan));
    // With --partial, or with no conflict at all, a refusal is treated as nothing left to undo and
    // ends as Error. Otherwise the user is told about --partial and the status is UndoConflicts.
    if (partial || !conflicts) {
        console.err(QStringLiteral("norvel-pad: 不能撤销：撤销不会改动数据库中的任何数据——记录中没有一个证号还是处理后的样子，"
                                   "这次处理已经撤销过了（或者这些读者都已改号或删除，或者这个数据库从没有做过这次处理）。没有做任何改动。\n"));
        return PadStatus::Error;
    }
    // For example, 2 conflicts and 1 missing column join into "2个冲突和1个数据库中已没有的列".
    QStringList why;
    if (!plan.conflicts.isEmpty())
        why << QStringLiteral("%1个冲突").arg(plan.conflicts.size());
    if (!plan.alsoMissing.isEmpty())
        why << QStringLiteral("%1个数据库中已没有的列").arg(plan.alsoMissing.size());
    console.err(QStringLiteral("norvel-pad: 撤销有%1（已列出），没有做任何改动。加上--partial可以撤销其余的证号，"
                               "有冲突的证号和已没有的列保持不变。\n")
                    .arg(why.join(QStringLiteral("和"))));
    return PadStatus::UndoConflicts;
}

} // namespace

// Every refusal that needs no database comes before the connection, so a bad record or journal
// fails without touching the server. The gate is then checked against the server identity, and
// only after that is the undo's manifest set on records.
int runUndo(const PadOptions &options, Console &console)
{
    if (const int refused = CommandFlow::refuseUnlessCanAsk(options, console); refused != 0)
        return refused;
    QString why;
    // The journal is what says which runs happened here: one others may change says nothing.
    if (const QString untrusted = RunJournal::untrustedFolder(); !untrusted.isEmpty())
        return failure(console, QStringLiteral("不能撤销：不能信任处理日志的文件夹（%1）。没有做任何改动。").arg(untrusted));
    // Journal entries that could not be used are collected here and only quoted in the text about
    // a foreign record.
    QStringList setAside;
    const QList<RunJournal::Entry> journal = RunJournal::entries(&setAside);
    const std::optional<UndoSource> source = UndoGate::read(options.undoRecord, journal, &why);
    if (!source)
        return failure(console, QStringLiteral("不能撤销：%1。没有做任何改动。").arg(why));
    const QString foreignText = QStringLiteral("%1不在本机的处理日志（%2）中%3：只有处理日志中的记录能证明这次处理做过什么")
                                    .arg(source->recordPath, RunJournal::folder(),
                                         setAside.isEmpty() ? QString()
                                                            : QStringLiteral("（处理日志中略过了不能使用的条目：%1）")
                                                                  .arg(setAside.join(QStringLiteral("；"))));
    // A foreign record can still be previewed without --apply; applying it needs --foreign-record
    // as well.
    if (source->foreign && options.apply && !options.foreignRecord) {
        return failure(console, QStringLiteral("不能撤销：%1。如果记录来自另一台机器或处理日志已丢失，先不加--apply看撤销将做的改动，"
                                               "确认无误后加上--foreign-record执行。没有做任何改动。")
                                    .arg(foreignText));
    }
    QList<AlsoColumn> also;
    // The also-columns come from the record's manifest, so the undo covers the columns the run
    // covered; one unreadable name stops everything.
    for (const QString &name : source->manifest.alsoColumns) {
        const std::optional<AlsoColumn> column = AlsoColumn::parse(name, &why);
        if (!column)
            return failure(console, QStringLiteral("不能撤销：清单文件中的列%1不可读（%2）。没有做任何改动。").arg(name, why));
        also << *column;
    }
    if (const int refused = refuseRecordNames(options, console); refused != 0)
        return refused;
    reportLeftovers(console, options.changesFile, ChangeRecord::signature());
    reportLeftovers(console, options.sheetFile, SheetRecord::signature());
    Records records(options);

    // Checks for an interrupt before the login is chosen and the connection is made.
    Interrupts::check();
    const LibConnection::Login login = chooseLogin(options, console);
    LibConnection connection;
    const ServerIdentity server = connectLibrary(connection, login);
    console.out(describeTarget(login.alias, server, source->manifest.length));
    const RunManifest &run = source->manifest;
    // A record whose kind is Undo is itself undone, which amounts to a redo, and the heading says
    // so.
    console.out(QStringLiteral("撤销%1：%2（%3提交，%4行）\n\n")
                    .arg(run.kind == RunManifest::Kind::Undo ? QStringLiteral("一次撤销（即重做）") : QStringLiteral("一次处理"),
                         source->recordPath, run.committed.toLocalTime().toString(Qt::ISODate))
                    .arg(run.rows));
    if (source->foreign)
        console.out(QStringLiteral("注意：%1；执行时要加上--foreign-record，并且总是先显示将做的改动。\n\n").arg(foreignText));
    // The first gate check uses the journal read at the start; beforeApply repeats it with a fresh
    // read under the lock.
    if (const QString refused = UndoGate::refusal(*source, server, options.databaseMoved, journal); !refused.isEmpty())
        return failure(console, QStringLiteral("不能撤销：%1。没有做任何改动。").arg(refused));
    // Printed only when --database-moved is given and the recorded server or database differs from
    // the current one.
    if (options.databaseMoved && !run.sameDatabase(server)) {
        console.out(QStringLiteral("数据库已移动（--database-moved）：记录的是%1 %2 %3，现在是%4 %5 %6；每个证号仍逐一核对。\n\n")
                        .arg(run.product, run.serverName, run.database, server.product, server.serverKey(), server.database));
    }
    // The undo's own manifest is of kind Undo, points at the undone run's id, and keeps its length
    // and also-columns, so this undo can in turn be undone as a redo.
    RunManifest manifest = RunManifest::describing(RunManifest::Kind::Undo, login.alias, server, run.length);
    manifest.undoOf = run.runId;
    manifest.partial = options.partial;
    manifest.alsoColumns = run.alsoColumns;
    records.setManifest(manifest);

    CommandFlow flow;
    // A record the journal does not vouch for shows what it would do first, even with --yes.
    flow.previewAlways = source->foreign;
    // The preview runs the whole undo and rolls it back. A refused plan stops the flow with
    // refusedPlan's status instead of printing a preview.
    flow.preview = [&](Records *sink) {
        const UndoResult previewed = undoOnce(options, *source, also, console, UndoRun::Ending::RollBack, sink);
        CommandFlow::Outcome outcome;
        if (previewed.plan.refused) {
            outcome.stop = refusedPlan(console, *source, previewed.plan, options.partial);
            return outcome;
        }
        console.out(QStringLiteral("撤销预览：以下是执行时将做的改动。事务已回滚，数据库没有任何改动。\n"));
        console.out(describePlan(source->record.cards, previewed.plan));
        console.out(QStringLiteral("\n"));
        return outcome;
    };

    // From here until its own entry is in the journal, no other undo adds one; the journal read again
    // under the lock shows an undo of the same run that finished meanwhile.
    RunJournal::Lock journalLock;
    // Takes the journal lock, reporting a wait and checking for interrupts while waiting, then
    // repeats the gate on the journal read again. If the lock cannot be taken, only a warning is
    // printed and the undo goes on.
    flow.beforeApply = [&]() -> std::optional<int> {
        QString lockProblem;
        const bool locked = journalLock.take(
            [&] { console.err(QStringLiteral("norvel-pad: 另一个撤销正在进行（处理日志已锁定），等它结束……\n")); },
            [] { Interrupts::check(); }, &lockProblem);
        if (!locked) {
            console.err(
                QStringLiteral("norvel-pad: 处理日志无法锁定（%1）：不能确认同时没有另一个撤销。\n").arg(lockProblem));
        } else if (const QString refused =
                       UndoGate::refusal(*source, server, options.databaseMoved, RunJournal::entries());
                   !refused.isEmpty()) {
            return failure(console, QStringLiteral("不能撤销：%1。没有做任何改动。").arg(refused));
        }
        return std::nullopt;
    };
    UndoResult applied;
    // The apply commits. A refused plan is reported only when commitUnknown is empty.
    flow.apply = [&](Records &sink) {
        applied = undoOnce(options, *source, also, console, UndoRun::Ending::Commit, &sink);
        CommandFlow::Outcome outcome;
        outcome.commitUnknown = applied.commitUnknown;
        if (applied.plan.refused && !applied.commitUnknown)
            outcome.stop = refusedPlan(console, *source, applied.plan, options.partial);
        return outcome;
    };
    // Reads applied, so it describes the plan of the apply that last ran.
    flow.changes = [&] {
        return describePlan(source->record.cards, applied.plan);
    };
    flow.howToCheck = [] {
        return QStringLiteral("看记录中第一位读者现在的证号是原证号还是新证号。");
    };
    // The %1 placeholders in these texts are left for CommandFlow to fill.
    flow.texts = {
        .toApply = QStringLiteral("要执行撤销，请加上--apply。\n"),
        .nothingToDo = {},
        .question = QStringLiteral("确认在%1上执行以上撤销？请输入 yes 执行：").arg(server.oneLine()),
        .journalUnwritable = QStringLiteral("norvel-pad: 处理日志无法写入（%1）：这次撤销不会出现在--runs中。\n"),
        .stoppedUnknown = QStringLiteral("已中断。提交的结果不明：撤销可能已经提交，也可能没有。%1"),
        .unknownHeading = QStringLiteral("提交的结果不明。如果撤销已经提交，改动如下：\n"),
        .stoppedCommitted = QStringLiteral("已中断，但撤销在此之前已经提交。%1"),
        .committedHeading = QStringLiteral("已撤销，改动已提交：\n"),
        .committedDuringStop = {},
        .finished = {},
        .outputFailed = QStringLiteral("norvel-pad: 撤销已提交（结果没能全部写到标准输出）。%1\n"),
    };
    return flow.run(options, console, records, server);
}
