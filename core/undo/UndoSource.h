#pragma once

#include "connection/ServerIdentity.h"
#include "records/RecordReader.h"
#include "records/RunJournal.h"
#include "records/RunManifest.h"

#include <QHash>
#include <QString>

#include <optional>

// The record an undo starts from. The journal is the authority: a record given by its path counts
// only as the journal's copy of the run, byte for byte, manifest included. A run the journal does
// not know (another machine's, a lost journal) is `foreign`: the front end asks for it explicitly.
struct UndoSource
{
    QString recordPath;
    QString manifestPath;
    RunManifest manifest;
    RecordReader::Result record;
    bool foreign = false;   // kept in no journal here
};

namespace UndoGate {

// Reads a record and its manifest (the record's path, or the manifest's) against the journal
// (`journal`, oldest first). Refuses, with the reason, before any connection: a spreadsheet
// (the undo takes the CSV); as root, a record or manifest another user owns or may write (or a
// folder above them); what is not a regular file; no manifest; a preview's record, or one whose
// commit was never confirmed; a CSV whose rows or SHA-256 are not those its manifest names; a
// record or manifest that differs from the journal's copy of the same run; any row that the run
// could not have written (RecordReader::implausibleRow()).
std::optional<UndoSource> read(const QString &path, const QList<RunJournal::Entry> &journal, QString *why);

// Against the database now and the journal (`entries`, oldest first): refuses another database
// (unless `databaseMoved`), a run that an applied undo took back already, and a run whose cards a
// later change on the same database changed again (that one is to be undone first). A later
// change no longer stands in the way once it is taken back, nor does the undo that took it back;
// what a partial undo (--partial) left of it still does. Empty when the undo may go on to its card-by-card
// checks.
QString refusal(const UndoSource &source, const ServerIdentity &server, bool databaseMoved,
                const QList<RunJournal::Entry> &entries);

// Which way the record of a journal entry's numbers went: a run's pads, an undo's takes the zeros
// off, an undo of an undo (a redo) pads again; Either where the chain leaves the journal.
RecordReader::Direction directionOf(const RunManifest &manifest, const QList<RunJournal::Entry> &entries);

// Records of the journal read once, by their path.
using RecordCache = QHash<QString, std::optional<RecordReader::Result>>;

// A later change that stands in the way of taking `run` back: the entry, and a number of `run`'s it
// changed again.
struct LaterChange
{
    const RunJournal::Entry *entry = nullptr;
    QString number;
};
std::optional<LaterChange> laterChange(const RunManifest &run, const QList<UndoCard> &cards, const QList<RunJournal::Entry> &entries,
                                       RecordCache &cache);
// The cards of `entry` that the undo that took it back (`by`) left as they were (not in its record).
QList<UndoCard> leftStanding(const RunJournal::Entry &entry, const RunJournal::Entry &by, RecordCache &cache);

} // namespace UndoGate
