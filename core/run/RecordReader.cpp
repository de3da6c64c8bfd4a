/*
 * Reads a saved change record, a CSV text, back into what taking a run back needs. parse removes a
 * UTF-8 byte-order mark and splits the text with csvRows. It refuses anything whose first row is
 * not ChangeRecord::Header, then checks every later row and either turns it into an UndoCard or
 * adds it to per-number tallies. Once all rows are read, AlsoOnly cards whose new number another
 * card also has are dropped, and the tallies are attached to the reader cards whose number
 * changed. read only opens the file; both report a refusal through the optional `why`.
 */
#include "run/RecordReader.h"

#include "run/ChangeRecord.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace RecordReader {

namespace {

// The rows of a CSV text: fields split at commas outside quotes, "" in quotes one quote, rows at
// line ends outside quotes.
QList<QStringList> csvRows(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Marks that the current row has content even when the field is empty, so a line holding only
    // `,` gives two empty fields and a line `""` gives one, while a blank line gives no row.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one quote, so `"a""b"` becomes a"b; the
                // second quote is skipped.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens quoting anywhere in a field, so `ab"c,d"` is the single field `abc,d`.
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end, so Windows line ends give no blank rows in between.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !field.isEmpty()) {
                row << field;
                rows << row;
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // Keeps a last row that has no line end after it.
    if (any || !field.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// Maps a password cell back to a one-letter code by comparing it with the texts
// ChangeRecord::passwordText gives; any other text, the empty one included, becomes 'U'.
char passwordCode(const QString &text)
{
    if (text == ChangeRecord::passwordText(PasswordChange::FollowsCard, true))
        return 'F';
    if (text == ChangeRecord::passwordText(PasswordChange::WasEmpty, true))
        return 'E';
    if (text == ChangeRecord::passwordText(PasswordChange::Emptied, true))
        return 'X';
    return 'U';
}

} // namespace

std::optional<Result> parse(const QByteArray &content, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<Result> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QByteArray bytes = content;
    // Without this the header's first cell would carry the mark and never match.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QStringList> rows = csvRows(QString::fromUtf8(bytes));
    if (rows.isEmpty() || rows.first() != ChangeRecord::Header)
        return refuse(QStringLiteral("第一行不是变更记录的标题行"));
    Result result;
    QHash<QString, qint64> joined;
    QHash<QString, QList<std::pair<QString, qint64>>> alsoJoined;
    // `i + 1` in the messages is the row's 1-based position, with the header as row 1.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows[i];
        if (row.size() != 5)
            return refuse(QStringLiteral("第%1行不是5列").arg(i + 1));
        bool ok = false;
        // The loans cell must be a whole number of at least 0, so "12" passes, while "-1" or an
        // empty cell refuses the record.
        const qint64 loans = row[3].toLongLong(&ok);
        if (!ok || loans < 0)
            return refuse(QStringLiteral("第%1行的借阅记录数不是数字").arg(i + 1));
        // Counts every row that passed these checks, left-alone and joined rows included.
        ++result.rows;
        const QString oldNumber = ChangeRecord::cellValue(row[0]);
        const QString newNumber = ChangeRecord::cellValue(row[1]);
        const QString category = ChangeRecord::cellValue(row[4]);
        if (category == ChangeRecord::LeftAloneCategory) {
            ++result.leftAlone;
            continue;
        }
        if (category == ChangeRecord::JoinedCategory) {
            // Sums per new number: two joined rows of 3 and 4 loans under one number give 7.
            joined[newNumber] += loans;
            continue;
        }
        // A category that is only the prefix, with no column name after it, falls through to the
        // checks below.
        if (category.startsWith(ChangeRecord::AlsoJoinedCategory) && category.size() > ChangeRecord::AlsoJoinedCategory.size()) {
            alsoJoined[newNumber].append({category.mid(ChangeRecord::AlsoJoinedCategory.size()), loans});
            continue;
        }
        UndoCard card;
        card.oldNumber = oldNumber;
        card.newNumber = newNumber;
        card.password = passwordCode(ChangeRecord::cellValue(row[2]));
        card.loans = loans;
        if (category == ChangeRecord::LoanOnlyCategory) {
            card.kind = UndoCard::Kind::LoanOnly;
        } else if (category.startsWith(ChangeRecord::AlsoCategory) && category.size() > ChangeRecord::AlsoCategory.size()) {
            card.kind = UndoCard::Kind::AlsoOnly;
            card.also = category.mid(ChangeRecord::AlsoCategory.size());
            // Each column is listed once, in order of first appearance.
            if (!result.alsoColumns.contains(card.also))
                result.alsoColumns << card.also;
        } else if (category != ChangeRecord::ReaderCategory) {
            return refuse(QStringLiteral("第%1行的类别“%2”不可读").arg(i + 1).arg(category));
        }
        result.cards << card;
    }
    // A column's values under a number that a reader or a loan card has go back with that card.
    QSet<QString> cardNumbers;
    for (const UndoCard &card : std::as_const(result.cards)) {
        if (card.kind != UndoCard::Kind::AlsoOnly)
            cardNumbers.insert(card.newNumber);
    }
    result.cards.removeIf([&](const UndoCard &card) { return card.kind == UndoCard::Kind::AlsoOnly && cardNumbers.contains(card.newNumber); });
    for (UndoCard &card : result.cards) {
        // take() removes the entry, so when two changed readers share a new number only the first
        // receives its tallies.
        if (card.kind == UndoCard::Kind::Reader && card.oldNumber != card.newNumber) {
            card.joinedLoans = joined.take(card.newNumber);
            card.alsoJoined = alsoJoined.take(card.newNumber);
        }
    }
    return result;
}

// A file that cannot be opened yields the device's error text as the reason.
std::optional<Result> read(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return std::nullopt;
    }
    return parse(file.readAll(), why);
}

} // namespace RecordReader
