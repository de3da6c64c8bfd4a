#pragma once

#include "run/AlsoColumn.h"
#include "run/CardSql.h"
#include "undo/UndoDialect.h"

#include <QList>
#include <QString>
#include <QStringList>

// The statements that take a committed run back from its record. The record's rows go into a
// working table of the transaction's own (bound as parameters, never written into a statement);
// the cards' states are read from both tables with the server's own comparisons, in one grouping
// of each table; every change is one update over that table.
//
// The working table (norvel_undo, on SQL Server #norvel_undo) holds, per row of the record: seq,
// old_number, new_number, kind (R a reader, L a number found only in loans, A a number found only
// in a column padded with the loans), pw (F the password was the card number, E it was empty, X it
// was the card number and the undo emptied it, U other), loans, joined (loans that were under the
// new number before the run) and also_joined (the same for the columns padded with the loans).
//
// The plan (norvel_undo_plan) adds what is found now: under_new and under_old (the readers whose
// number is the new or the old one), follows and empties (of those under the new number, the ones
// whose password is the card number, or empty), loans_now (loans under the new number), and for the
// record's readers of that new number: expected (how many the run padded there), sf, se, sx (how
// many of them had each password fate), joined, also_joined. Then, said once each: the reason of a
// conflict (O a reader has the old number again, M more readers under the new number than the run
// left there, J loans or K other columns' values that were under the new number before the run, D
// readers of one number that nothing tells apart, L a number found only in loans or another column
// that a reader has now), the action (C a conflict, R take it back, P the password only, N nothing:
// the card is not as the run left it and needs nothing) and restores (the passwords that go back).
// A number's rows share its readers: the updates join the first of them (rank_of_new 1, the others 2;
// first_of_new is its seq).
//
// The working tables are the server's own (like the run's locks): made, named and dropped as the
// server the connection talks to makes temporary tables (`server`), whatever dialect the other
// statements are written in. So the SQL Server texts of the plan and the updates also run on a
// stand-in server that compares as SQL Server does, where `#norvel_undo` is no name. What differs
// from server to server is in each server's own place (UndoDialect, core/servers/).
class UndoStatements
{
public:
    explicit UndoStatements(const CardSql &sql) : UndoStatements(sql, sql.dialect()) {}
    UndoStatements(const CardSql &sql, CardSql::Dialect server)
        : m_sql(sql), m_texts(UndoDialect::of(sql.dialect())), m_tables(UndoDialect::of(server))
    {
    }

    // The rows a statement of insertRows() carries (SQL Server takes at most 2,100 parameters in one
    // statement; the others many more, and every statement is a round trip), and its parameters per row.
    // PostgreSQL takes the rows as eight arrays, one per column (parameters by column): binding a
    // parameter per value cost more than the server's work with them.
    int rowsPerInsert() const;
    static constexpr int ParametersPerRow = 8;
    bool parametersByColumn() const;
    // The text of an array parameter (PostgreSQL's array literal), value by value: every element
    // quoted, so that a number is only ever a value.
    class ArrayText
    {
    public:
        explicit ArrayText(qsizetype values);
        void add(QStringView value);
        void add(qint64 value);
        // The text, once every value is in.
        QString take();

    private:
        QString m_text;
        bool m_any = false;
    };

    // First of all (PostgreSQL): room for the undo's working tables in the session's own buffers. The
    // record and its plan (45 MB at 200,000 cards) do not fit in the stock 8 MB, and every
    // statement over them then reads and writes them on disk (measured: the plan in 1.5 s instead
    // of 2.4). The server takes the setting only before the session's first temporary table; after
    // one (a run on the same connection) the statement leaves the setting as it is. A query: its
    // row is of no use.
    QStringList workingMemory() const;
    QStringList createTable() const;
    // An insert of `rows` rows (seq, old_number, new_number, kind, pw, loans, joined, also_joined).
    QStringList insertRows(int rows) const;
    // What plan() needs first. PostgreSQL: statistics on the record's rows (a temporary table gets
    // none by itself, and the server would take the record for a few hundred rows), from a sample
    // of a tenth of the usual size for the rest of the transaction (the plans need the rows' count
    // and how many numbers are distinct, which the small sample tells as well: the record's and the
    // plan's statistics took 0.1 s instead of 0.4 at 200,000 cards, with the same plans), and no JIT
    // compilation for the rest of the transaction (its estimates for joins on trimmed numbers are so
    // high that it spent a second compiling the plan's statement, which then ran no faster). SQLite: the
    // readers and loans under the record's numbers, counted into working tables of their own with an
    // index each, which plan() joins (SQLite would scan them once per card).
    QList<QStringList> preparePlan() const;
    // The readers the plan looks at: those under the record's numbers, or every reader, counted in
    // one grouping of the whole table without first gathering the record's numbers (PostgreSQL,
    // where the record holds about as many numbers as there are readers: 1.1 s instead of 1.5 at
    // 200,000 cards). readersEstimate() gives the server's own estimate of the readers' count
    // (rows: one number; none where the server keeps none).
    enum class Readers { OfTheRecord, Every };
    QStringList readersEstimate() const;
    // `loansInPlan`: the plan counts the loans under each new number (loans_now, and a number found
    // only in loans whose loans are gone needs nothing); without it loans_now is 0 and the loans'
    // update counts them (loansCountedByUpdate()).
    QStringList plan(bool loansInPlan, Readers readers = Readers::OfTheRecord) const;
    // After plan(), for the updates that join it: statistics on the plan (PostgreSQL).
    QStringList planStatistics() const;
    // Rows: action, reason, the rows, the readers under the new number, the passwords going back,
    // the loans under the new number, the run's passwords changed since.
    QStringList planFigures() const;
    // The conflicts (rows: seq, reason), and the cards the undo leaves because they are not as the
    // run left them (rows: seq).
    QStringList conflicts() const;
    QStringList leftAsTheyAre() const;
    // The rows taken back, for the undo's own record: each row one line of nine integers separated
    // by commas (seq, rank_of_new, under_new, follows, empties, the number's F and E fates, its X
    // fates, the loans moving back, the seq of its first row), a line per value or several joined
    // by ';', in no order.
    QStringList takenBack() const;
    // Where the server joins rows into one value (UndoDialect::joinedLines()), as many rows to a
    // value: a value to fetch costs more than the server's joining.
    static constexpr int LinesPerValue = 4096;
    // The values of a column padded with the loans that go back, per card (rows: seq, how many).
    QStringList alsoValues(const AlsoColumn &also) const;

    // The updates, in this order: the loans, the values of each column padded with the loans, the
    // passwords (while the readers still have the run's numbers), the readers' numbers.
    // PostgreSQL's loans' update returns the loans it moved per card (lines "seq,how many", given
    // as takenBack()'s): counting them in the plan would be a second pass over the whole loans
    // table, the longest part of it.
    bool loansCountedByUpdate() const;
    QStringList moveLoansBack() const;
    QStringList alsoBack(const AlsoColumn &also) const;
    QStringList passwordsBack() const;
    QStringList readersBack() const;
    QStringList dropTable() const;

private:
    // The number a reader under a row's new number goes back to: its own number without the zeros
    // the run put in front (with the zeros back in front, where a redo takes an undo back), with the
    // trailing blanks of the row's old number. A reader that has the
    // row's new number as the very text gets the row's old number; a reader whose number differs
    // from it only as the comparison allows (in case or width: a twin that the run padded as one
    // card with it) gets its own text back, not the row's. Where the lengths differ (characters the
    // comparison ignores), the row's old number.
    QString ownOldNumber() const;
    // SQLite: the readers and loans under the record's numbers are counted into working tables of
    // their own before the plan (preparePlan()); elsewhere the plan counts them itself.
    bool countsBeforePlan() const;
    QString table() const;
    QString planTable() const;
    QString key(const QString &expression) const { return m_sql.comparedExpression(expression); }

    const CardSql &m_sql;
    const UndoDialect &m_texts;    // the dialect the statements are written in
    const UndoDialect &m_tables;   // the server that makes the working tables
};
