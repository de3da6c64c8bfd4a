/*
 * Reads back the CSV record of a run's changes. rowsOf splits the bytes once into a Rows value,
 * whose cells are views into one compacted text, and both parse and implausibleRow work from that
 * value. parse turns data rows into UndoCards. It counts readers left alone and hands the loans
 * and column values already under a new number to the reader card with that number. implausibleRow
 * checks every row against what a run of a given length, or its undo, could have written, and
 * names the first row that fails. read fetches the file through RecordFile::readRegular and passes
 * its bytes to parse.
 */
#include "records/RecordReader.h"

#include "platform/RecordFile.h"
#include "records/ChangeRecord.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace RecordReader {

namespace {

// Maps a password cell to a one-letter code by comparing it with three of the texts ChangeRecord
// writes. Any other text gives 'U', the unchanged text included. The static strings are built on
// the first call only.
char passwordCode(QStringView text)
{
    static const QString followed = ChangeRecord::passwordText(PasswordChange::FollowsCard, true);
    static const QString filled = ChangeRecord::passwordText(PasswordChange::WasEmpty, true);
    static const QString emptied = ChangeRecord::passwordText(PasswordChange::Emptied, true);
    if (text == followed)
        return 'F';
    if (text == filled)
        return 'E';
    if (text == emptied)
        return 'X';
    return 'U';
}

} // namespace

// Copies one row's cells into separate strings. It is used for the header comparison and to show a
// row in a message, not inside the per-row loops.
QStringList Rows::cells(qsizetype row) const
{
    QStringList cells;
    for (qsizetype column = 0; column < cellCount(row); ++column)
        cells << cell(row, column).toString();
    return cells;
}

// Fields split at commas outside quotes, "" in quotes one quote, rows at line ends outside quotes;
// a line with nothing on it is no row. A cell's value is never longer than its text in the file,
// so the values are written over the text itself as it is read, each right after the one before.
Rows rowsOf(const QByteArray &content)
{
    // A leading UTF-8 byte order mark is skipped so that the first header cell can compare equal
    // to ChangeRecord::Header.
    const QByteArrayView bytes = content.startsWith("\xEF\xBB\xBF") ? QByteArrayView(content).sliced(3) : QByteArrayView(content);
    Rows rows;
    // The text is decoded once, and the loop writes values back into this same buffer. `to` never
    // passes `i`: each character read yields at most one character written, and quotes, commas and
    // line ends yield none.
    rows.m_text = QString::fromUtf8(bytes);
    const qsizetype size = rows.m_text.size();
    QChar *const text = rows.m_text.data();
    // These are only capacity guesses, about one cell per six characters and one row per thirty. A
    // wrong guess just lets the lists grow.
    rows.m_cellEnds.reserve(size / 6 + 1);
    rows.m_rowEnds.reserve(size / 30 + 1);
    qsizetype to = 0;   // where the next character of a value goes
    bool any = false;   // the row has begun: a comma, a quote or a character
    const auto endRow = [&] {
        // endRow closes the last cell at `to` and stores the running cell count as the row's end.
        // Rows are therefore delimited by indices alone. For example, a,"b""c" followed by a line
        // end gives text ab"c, cell ends [1,4] and row ends [2].
        rows.m_cellEnds.append(to);
        rows.m_rowEnds.append(rows.m_cellEnds.size());
        any = false;
    };
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        // A quote opens a quoted run anywhere in a field, not only at its start. Its characters
        // join the current value.
        if (c == u'"') {
            any = true;
            ++i;
            // Up to the closing quote, or without one the rest of the text.
            while (i < size) {
                if (text[i] != u'"') {
                    text[to++] = text[i++];
                } else if (i + 1 < size && text[i + 1] == u'"') {
                    text[to++] = u'"';
                    i += 2;
                } else {
                    ++i;
                    break;
                }
            }
        } else if (c == u',') {
            rows.m_cellEnds.append(to);
            any = true;
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end, and a lone CR or a lone LF also ends a row.
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                ++i;
            ++i;
            // A blank line leaves `any` false and makes no row. A line holding only a comma
            // becomes a row of two empty cells.
            if (any)
                endRow();
        } else {
            text[to++] = c;
            any = true;
            ++i;
        }
    }
    // The last row does not need a line end after it.
    if (any)
        endRow();
    // Cuts the text down to the compacted values; every cell end points inside what is left.
    rows.m_text.truncate(to);
    return rows;
}

std::optional<Result> parse(const QByteArray &content, QString *why)
{
    return parse(rowsOf(content), why);
}

std::optional<Result> parse(const Rows &rows, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<Result> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The header must match exactly. After that, any data row without five cells, or without a
    // non-negative whole number of loans, refuses the whole record, and the message names the row
    // counting from one.
    if (rows.isEmpty() || rows.cells(0) != ChangeRecord::Header)
        return refuse(QStringLiteral("第一行不是变更记录的标题行"));
    Result result;
    result.cards.reserve(rows.size());
    // joined sums, per new number, the loans that were already under it. alsoJoined keeps each
    // column with its count. After the loop both go to the matching reader cards.
    QHash<QString, qint64> joined;
    QHash<QString, QList<std::pair<QString, qint64>>> alsoJoined;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.cellCount(i) != 5)
            return refuse(QStringLiteral("第%1行不是5列").arg(i + 1));
        const auto cell = [&](qsizetype column) { return ChangeRecord::cellValue(rows.cell(i, column)); };
        bool ok = false;
        const qint64 loans = rows.cell(i, 3).toLongLong(&ok);
        if (!ok || loans < 0)
            return refuse(QStringLiteral("第%1行的借阅记录数不是数字").arg(i + 1));
        // Every data row that passes the column and loan checks is counted, left-alone and joined
        // rows included.
        ++result.rows;
        const QStringView newNumber = cell(1);
        const QStringView category = cell(4);
        if (category == ChangeRecord::LeftAloneCategory) {
            ++result.leftAlone;
            continue;
        }
        if (category == ChangeRecord::JoinedCategory) {
            joined[newNumber.toString()] += loans;
            continue;
        }
        // The size test requires a column name after the prefix, so a category that is only the
        // prefix is not read as this kind.
        if (category.startsWith(ChangeRecord::AlsoJoinedCategory) && category.size() > ChangeRecord::AlsoJoinedCategory.size()) {
            alsoJoined[newNumber.toString()].append({category.sliced(ChangeRecord::AlsoJoinedCategory.size()).toString(), loans});
            continue;
        }
        UndoCard card;
        card.oldNumber = cell(0).toString();
        card.newNumber = newNumber.toString();
        card.password = passwordCode(cell(2));
        card.loans = loans;
        // A reader row keeps whatever kind UndoCard starts with; only loan-only and column rows
        // set a kind here.
        if (category == ChangeRecord::LoanOnlyCategory) {
            card.kind = UndoCard::Kind::LoanOnly;
        } else if (category.startsWith(ChangeRecord::AlsoCategory) && category.size() > ChangeRecord::AlsoCategory.size()) {
            card.kind = UndoCard::Kind::AlsoOnly;
            card.also = category.sliced(ChangeRecord::AlsoCategory.size()).toString();
            // alsoColumns lists each column once, in the order the rows first name it.
            if (!result.alsoColumns.contains(card.also))
                result.alsoColumns << card.also;
        } else if (category != ChangeRecord::ReaderCategory) {
            return refuse(QStringLiteral("第%1行的类别“%2”不可读").arg(i + 1).arg(category));
        }
        result.cards.append(std::move(card));
    }
    // A column's values under a number that a reader or a loan card has go back with that card.
    if (!result.alsoColumns.isEmpty()) {
        // The new numbers of every reader and loan-only card. Only AlsoOnly cards under one of
        // these numbers are removed.
        QSet<QString> cardNumbers;
        for (const UndoCard &card : std::as_const(result.cards)) {
            if (card.kind != UndoCard::Kind::AlsoOnly)
                cardNumbers.insert(card.newNumber);
        }
        result.cards.removeIf(
            [&](const UndoCard &card) { return card.kind == UndoCard::Kind::AlsoOnly && cardNumbers.contains(card.newNumber); });
    }
    for (UndoCard &card : result.cards) {
        // Only a reader whose number changed takes the loans and values under its new number.
        // take() removes them, so a second card with the same new number gets none. For example,
        // joined rows of 4 and 2 loans under 000123 give 6 to the reader card 123 → 000123.
        if (card.kind == UndoCard::Kind::Reader && card.oldNumber != card.newNumber) {
            card.joinedLoans = joined.take(card.newNumber);
            card.alsoJoined = alsoJoined.take(card.newNumber);
        }
    }
    return result;
}

namespace {

// Characters as the server counts them: a surrogate pair is one.
qsizetype characters(QStringView text)
{
    // Subtracts the number of low surrogates from the UTF-16 length, so a 4-unit text holding one
    // surrogate pair counts as 3.
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

// The password fates as a record writes them, made once for all rows.
struct PasswordTexts
{
    // Built once per firstProblem call, so that every row compares against the same four strings.
    QString followed = ChangeRecord::passwordText(PasswordChange::FollowsCard, true);
    QString filled = ChangeRecord::passwordText(PasswordChange::WasEmpty, true);
    QString emptied = ChangeRecord::passwordText(PasswordChange::Emptied, true);
    QString kept = ChangeRecord::passwordText(PasswordChange::Unchanged, true);
};

// Whether `longer` is `shorter` with the zeros a run of `length` gives it in front; the numbers
// named as the row names them (in an undo's record the shorter one is the new number).
QString paddingProblem(QStringView shorter, QStringView longer, int length, bool pads)
{
    // Names the numbers by their columns: in a run the shorter one is the old number, in an undo
    // it is the new number.
    const QString shorterName = pads ? QStringLiteral("原证号") : QStringLiteral("新证号");
    const QString longerName = pads ? QStringLiteral("新证号") : QStringLiteral("原证号");
    const qsizetype n = characters(shorter);
    const qsizetype m = characters(longer);
    if (n == 0)
        return QStringLiteral("证号为空");
    // A number that already has the length or more would not have been padded.
    if (n >= length)
        return QStringLiteral("%1%2不短于借书证长度%3，不会是补0之前的证号").arg(shorterName, shorter).arg(length);
    // The longer number must end with the shorter one and carry at least one character before it,
    // all of them zeros.
    if (!longer.endsWith(shorter) || longer.size() <= shorter.size()
        || !std::all_of(longer.begin(), longer.end() - shorter.size(), [](QChar c) { return c == u'0'; }))
        return QStringLiteral("%1%2不是%3%4前面补0").arg(longerName, longer, shorterName, shorter);
    // With length 30 and a 5-character shorter number, a longer one of 30 passes, and so does one
    // of 17 (twelve zeros, 17 < 30). One of 10 fails because 5 is not a multiple of twelve.
    if (m != length && !(m < length && (m - n) % 12 == 0))
        return QStringLiteral("%1%2的长度%3不是借书证长度%4（也不是中途的一步）").arg(longerName, longer).arg(m).arg(length);
    return {};
}

// Picks the rules by the row's category and returns an empty text when the row fits them. The
// loans cell is looked at only for readers left alone.
QString rowProblem(const RecordReader::Rows &rows, qsizetype row, RecordReader::Direction direction, int length,
                   const QStringList &alsoColumns, const PasswordTexts &texts)
{
    const QStringView oldNumber = ChangeRecord::cellValue(rows.cell(row, 0));
    const QStringView newNumber = ChangeRecord::cellValue(rows.cell(row, 1));
    const QStringView password = ChangeRecord::cellValue(rows.cell(row, 2));
    const QStringView category = ChangeRecord::cellValue(rows.cell(row, 4));
    const bool pads = direction == RecordReader::Direction::Pads;
    const auto changed = [&]() -> QString {
        return pads ? paddingProblem(oldNumber, newNumber, length, true) : paddingProblem(newNumber, oldNumber, length, false);
    };
    const QString &followed = texts.followed;
    const QString &filled = texts.filled;
    const QString &emptied = texts.emptied;
    const QString &kept = texts.kept;
    const bool alsoJoined = category.startsWith(ChangeRecord::AlsoJoinedCategory) && category.size() > ChangeRecord::AlsoJoinedCategory.size();
    // Rows of readers left alone, of loans already under the new number, and of column values
    // already there come from a run only, and they never carry a password fate.
    if (category == ChangeRecord::LeftAloneCategory || category == ChangeRecord::JoinedCategory || alsoJoined) {
        if (!pads)
            return QStringLiteral("撤销的记录中没有这一类");
        if (!password.isEmpty())
            return QStringLiteral("这一类没有密码的去向");
        if (category == ChangeRecord::LeftAloneCategory)
            return rows.cell(row, 3) != u"0" ? QStringLiteral("未处理的读者没有移动借阅记录") : changed();
        if (alsoJoined) {
            const QString column = category.sliced(ChangeRecord::AlsoJoinedCategory.size()).toString();
            if (!alsoColumns.contains(column))
                return QStringLiteral("列%1不是这次处理一起补0的列").arg(column);
        }
        // These rows hold what was already under the new number, so both number cells must hold
        // that same non-empty number.
        if (oldNumber != newNumber || oldNumber.isEmpty())
            return alsoJoined ? QStringLiteral("原已在新证号下的值，两个证号应当相同") : QStringLiteral("原已在新证号下的借阅记录，两个证号应当相同");
        return {};
    }
    if (category == ChangeRecord::ReaderCategory) {
        if (oldNumber == newNumber) {
            // Only the password: given to an empty one by a run (and a redo), taken away by an undo.
            if (oldNumber.isEmpty())
                return QStringLiteral("证号为空");
            // A run fills an empty password and an undo empties it again, so the allowed fate
            // depends on the direction.
            if (password != (pads ? filled : emptied))
                return QStringLiteral("证号不变的读者，密码只能是“%1”").arg(pads ? filled : emptied);
            return {};
        }
        // A reader whose number changed may name the followed fate, the kept fate, or the fate
        // that belongs to this direction.
        if (password != followed && password != kept && password != (pads ? filled : emptied))
            return QStringLiteral("密码的去向“%1”不是这类读者可能有的").arg(password);
        return changed();
    }
    if (!password.isEmpty())
        return QStringLiteral("不是读者的证号没有密码的去向");
    // A column row must name one of alsoColumns. The loan-only category is left out of this test
    // even when its text starts with the prefix.
    if (category.startsWith(ChangeRecord::AlsoCategory) && category.size() > ChangeRecord::AlsoCategory.size()
        && category != ChangeRecord::LoanOnlyCategory) {
        const QString column = category.sliced(ChangeRecord::AlsoCategory.size()).toString();
        if (!alsoColumns.contains(column))
            return QStringLiteral("列%1不是这次处理一起补0的列").arg(column);
    }
    // Loan-only rows, column rows and any other category are judged by their numbers alone.
    return changed();
}

// Checks the data rows in order, stops at the first failure and stores its index in *at. When
// every row passes, *at is rows.size(), which lets Either compare how far each direction got. The
// header is not checked here.
QString firstProblem(const RecordReader::Rows &rows, RecordReader::Direction direction, int length, const QStringList &alsoColumns,
                     qsizetype *at)
{
    const PasswordTexts texts;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.cellCount(i) != 5) {
            *at = i;
            return QStringLiteral("不是5列");
        }
        if (const QString problem = rowProblem(rows, i, direction, length, alsoColumns, texts); !problem.isEmpty()) {
            *at = i;
            return problem;
        }
    }
    *at = rows.size();
    return {};
}

} // namespace

QString implausibleRow(const QByteArray &content, Direction direction, int length, const QStringList &alsoColumns)
{
    return implausibleRow(rowsOf(content), direction, length, alsoColumns);
}

QString implausibleRow(const Rows &rows, Direction direction, int length, const QStringList &alsoColumns)
{
    qsizetype at = 0;
    QString problem;
    if (direction == Direction::Either) {
        // One way for the whole record: the one that gets further decides what is named.
        qsizetype other = 0;
        // The padding direction is tried first, and the unpadding direction only when padding
        // fails somewhere.
        problem = firstProblem(rows, Direction::Pads, length, alsoColumns, &at);
        const QString unpads = problem.isEmpty() ? QString() : firstProblem(rows, Direction::Unpads, length, alsoColumns, &other);
        // The unpadding result replaces the padding one when it passes, or when it fails on a
        // later row; on a tie the padding problem is named. For example, padding failing at row 3
        // and unpadding at row 7 names row 7.
        if (!problem.isEmpty() && (unpads.isEmpty() || other > at)) {
            problem = unpads;
            at = other;
        }
    } else {
        problem = firstProblem(rows, direction, length, alsoColumns, &at);
    }
    if (problem.isEmpty())
        return {};
    // The row is shown counting from one, its cells joined by commas as they were read, with
    // quotes already undone.
    return QStringLiteral("第%1行（%2）：%3").arg(at + 1).arg(rows.cells(at).join(u','), problem);
}

std::optional<Result> read(const QString &path, QString *why)
{
    // readRegular fills `why` when the file cannot be read; otherwise parse fills it.
    const std::optional<QByteArray> content = RecordFile::readRegular(path, why);
    if (!content)
        return std::nullopt;
    return parse(*content, why);
}

} // namespace RecordReader
