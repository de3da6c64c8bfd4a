/*
 * Takes one pad command from its options to an exit status, with the command's own work passed in
 * as callbacks and texts. A preview runs first when there is no --apply, when a question is due,
 * or when previewAlways is set. Only a preview without --apply writes into the records and
 * publishes them. After that come the journal and the apply, whose Outcome chooses the ending. A
 * commit that did not come back publishes Unconfirmed records with a note on how to check. A
 * commit that came back publishes Applied records. Both endings call Interrupts::finish before
 * anything is printed.
 */
#include "CommandFlow.h"

#include "Interrupts.h"
#include "PadSession.h"
#include "Records.h"

// Returns 0 when the command may go on, and otherwise the status usageError gives. Only an apply
// that still has to be confirmed needs a terminal, so --apply --yes, or any run without --apply,
// passes with no terminal.
int CommandFlow::refuseUnlessCanAsk(const PadOptions &options, Console &console)
{
    if (options.apply && !options.yes && !console.canAsk())
        return usageError(console, QStringLiteral("没有终端可以确认：执行(--apply)时请加上--yes"));
    return 0;
}

int CommandFlow::run(const PadOptions &options, Console &console, Records &records, const ServerIdentity &server) const
{
    // ask is true only for --apply without --yes. For example, --apply --yes gives ask false, so
    // the preview is skipped unless previewAlways is set.
    const bool ask = options.apply && !options.yes;
    if (!options.apply || ask || previewAlways) {
        // Without --apply the preview writes the records the apply would; before an apply it writes none.
        const Outcome previewed = preview(options.apply ? nullptr : &records);
        // A preview that stopped has already said why; its status is returned as it is.
        if (previewed.stop)
            return *previewed.stop;
        if (!options.apply) {
            const Records::Outcome published =
                records.publish(Records::Kind::Preview, QStringLiteral("（执行时将写的记录）"));
            published.printLines(console);
            published.printProblems(console);
            console.out(texts.toApply);
            // A problem while publishing turns the preview's own status (LeftAlone, say) into
            // Error.
            return published.problems.isEmpty() ? previewed.status : PadStatus::Error;
        }
        // Checked before the question, so when there is nothing to change nothing is asked, and
        // neither the journal nor the apply runs.
        if (previewed.nothingToDo) {
            console.out(texts.nothingToDo);
            return previewed.status;
        }
        // Without a yes, the command ends with Error before beforeApply, the journal or the apply
        // runs.
        if (ask && !confirmed(console, texts.question)) {
            console.out(QStringLiteral("已取消，数据库没有任何改动。\n"));
            return PadStatus::Error;
        }
        console.out(QStringLiteral("\n"));
    }
    // beforeApply runs after the question, so a stop it returns can still come after the person
    // typed yes.
    if (beforeApply) {
        if (const std::optional<int> stop = beforeApply())
            return *stop;
    }

    // Every apply keeps its record in the journal; when it cannot, the apply goes on and says why.
    if (const QString why = records.keepInJournal(); !why.isEmpty())
        console.err(texts.journalUnwritable.arg(why));
    // The apply writes into the same Records that are published below.
    const Outcome applied = apply(records);
    if (applied.stop)
        return *applied.stop;

    // Committed, or perhaps committed: the records go in place before anything is printed, and from
    // here on neither a signal nor a failing output changes what the command says or its status.
    if (applied.commitUnknown) {
        const QString check = howToCheck();
        const Records::Outcome published =
            records.publish(Records::Kind::Unconfirmed, QString(), unconfirmedNote(server, check));
        const QString where = published.places.join(QStringLiteral("；"));
        Interrupts::finish(PadStatus::CommitUnknown,
                           texts.stoppedUnknown.arg(tellHowToCheck ? check + u' ' + where : where));
        console.err(QStringLiteral("norvel-pad: %1\n").arg(*applied.commitUnknown));
        if (tellHowToCheck)
            console.err(QStringLiteral("norvel-pad: 查看方法：%1\n").arg(check));
        published.printProblems(console);
        console.out(texts.unknownHeading);
        console.out(changes());
        published.printLines(console);
        return PadStatus::CommitUnknown;
    }

    const Records::Outcome published = records.publish(Records::Kind::Applied, QString());
    // The places get their closing 。 only when there are any, so with no places the %1 in
    // stoppedCommitted and outputFailed stays empty.
    const QString places = published.places.isEmpty()
        ? QString()
        : QStringLiteral("%1。").arg(published.places.join(QStringLiteral("；")));
    Interrupts::finish(applied.status, texts.stoppedCommitted.arg(places));
    console.out(texts.committedHeading);
    console.out(changes());
    published.printLines(console);
    published.printProblems(console);
    // A nonzero Interrupts::requested() here means the stop came while the commit went through;
    // the commit still stands.
    if (!texts.committedDuringStop.isEmpty() && Interrupts::requested() != 0)
        console.err(texts.committedDuringStop);
    if (!texts.finished.isEmpty())
        console.out(texts.finished);
    // A failed standard output is reported once more at the end, naming where the records are,
    // since the printed changes may be incomplete.
    if (console.outFailed())
        console.err(texts.outputFailed.arg(places));
    // The apply's own status is returned, so LeftAlone from a commit with skipped numbers reaches
    // the exit status.
    return applied.status;
}
