#pragma once

#include "records/UndoCard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A run's record read back (the CSV that ChangeRecord writes), for the undo: every card the run
// changed, with what happened to its password, its loans and the loans that were under its new
// number before the run; readers left alone are read and need nothing.
namespace RecordReader {

struct Result
{
    QList<UndoCard> cards;
    qint64 rows = 0;         // data rows (the header not counted)
    qint64 leftAlone = 0;
    QStringList alsoColumns; // columns of other tables in the record's rows
};

// A record's bytes split into rows of cells (a byte order mark left out), as parse() and
// implausibleRow() read them: split once where both look at one record. The cells' values lie
// back to back in one text, not in a string each (a record of 200,000 cards has a million cells).
class Rows
{
public:
    qsizetype size() const { return m_rowEnds.size(); }
    bool isEmpty() const { return m_rowEnds.isEmpty(); }
    qsizetype cellCount(qsizetype row) const { return m_rowEnds[row] - firstCell(row); }
    QStringView cell(qsizetype row, qsizetype column) const
    {
        const qsizetype at = firstCell(row) + column;
        const qsizetype start = at == 0 ? 0 : m_cellEnds[at - 1];
        return QStringView(m_text).sliced(start, m_cellEnds[at] - start);
    }
    QStringList cells(qsizetype row) const;

private:
    friend Rows rowsOf(const QByteArray &content);
    qsizetype firstCell(qsizetype row) const { return row == 0 ? 0 : m_rowEnds[row - 1]; }

    QString m_text;                 // the cells' values, one after another
    QList<qsizetype> m_cellEnds;    // where each cell's value ends in m_text
    QList<qsizetype> m_rowEnds;     // per row, the index in m_cellEnds after its last cell
};
Rows rowsOf(const QByteArray &content);

// Reads the file; nothing, with the reason, when it is not a record this program wrote as it stands
// (the header, five columns, the kinds of rows it knows).
std::optional<Result> read(const QString &path, QString *why = nullptr);
// The same from the file's bytes, or from its rows.
std::optional<Result> parse(const QByteArray &content, QString *why = nullptr);
std::optional<Result> parse(const Rows &rows, QString *why = nullptr);

// Which way a record's numbers went: a run (and a redo) pads, an undo takes the zeros off again;
// Either for an undo whose chain is not known (every row must still go one way).
enum class Direction { Pads, Unpads, Either };
// The first row of the record that a run of length `length` (or the undo of one) could not have
// written, named with why ("第3行（…）：…"); empty when every row could be. A run gives a number n
// shorter than the length zeros in front, twelve at most per pass, so that the new number has the
// length itself or, where a later pass left it alone, n plus a multiple of twelve; a reader's row
// names a password fate, and one whose number stays the same is a password given to an empty one
// (or, in an undo, taken away again); a row of a number only in loans or in another column names
// none, the column one of `alsoColumns`; rows of readers left alone and of loans already under a
// new number come only from a run.
QString implausibleRow(const QByteArray &content, Direction direction, int length, const QStringList &alsoColumns);
QString implausibleRow(const Rows &rows, Direction direction, int length, const QStringList &alsoColumns);

} // namespace RecordReader
