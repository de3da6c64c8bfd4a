#pragma once

#include "Console.h"
#include "PadOptions.h"

#include "connection/ServerIdentity.h"

#include <QString>

#include <functional>
#include <optional>

class Records;

// The steps the run and the undo of norvel-pad take alike, once the target is connected and the
// records are set up: the preview (without --apply, or before the question), the question, the
// journal, the apply, and what is said and published after a commit that came back or did not.
// What differs (how to preview, how to apply, what the changes look like, the texts) is given.
class CommandFlow
{
public:
    // What a preview or an apply found.
    struct Outcome
    {
        // The status when the command ends with what was found.
        int status = PadStatus::Done;
        // The command stops here with this status (it has said why itself).
        std::optional<int> stop;
        // An apply has nothing to change: it is not asked for.
        bool nothingToDo = false;
        // The commit did not come back: the message that says so.
        std::optional<QString> commitUnknown;
    };

    // The texts that differ between a run and an undo, each said as it stands (a %1 is filled in
    // where its comment says).
    struct Texts
    {
        QString toApply;   // after a preview without --apply
        QString nothingToDo;   // an apply with nothing to change
        QString question;   // before an apply, on a terminal
        QString journalUnwritable;   // %1: why the journal cannot be written
        // Interrupted, commit unknown; %1: where the records are (after how to check and a blank
        // where that is told).
        QString stoppedUnknown;
        QString unknownHeading;   // before the changes of an unknown commit
        QString stoppedCommitted;   // interrupted after the commit; %1: where the records are
        QString committedHeading;   // before the changes of a commit
        QString committedDuringStop;   // a stop that came during the commit (empty: not said)
        QString finished;   // the last line after a commit (empty: not said)
        QString outputFailed;   // the changes could not all be printed; %1: where the records are
    };

    // With --apply and without --yes the command asks on the terminal: without one it refuses (a
    // usage error). The status, or 0.
    static int refuseUnlessCanAsk(const PadOptions &options, Console &console);

    // Previews, rolled back, writing the records to the sink given (none before an apply), and says
    // what it found.
    std::function<Outcome(Records *sink)> preview;
    // Before the journal and the apply, after any question (may be empty): a status to stop with.
    std::function<std::optional<int>()> beforeApply;
    // Applies and commits, writing the records.
    std::function<Outcome(Records &records)> apply;
    // What the apply changed (or would have, when its commit did not come back).
    std::function<QString()> changes;
    // How to find out whether a commit that did not come back happened.
    std::function<QString()> howToCheck;
    // Whether standard error and the stop message say how to check, or only the records' notes do.
    bool tellHowToCheck = false;
    // A preview before the apply even with --yes.
    bool previewAlways = false;
    Texts texts;

    // Runs the steps on the records; returns the exit status.
    int run(const PadOptions &options, Console &console, Records &records, const ServerIdentity &server) const;
};
