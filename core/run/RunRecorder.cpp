/*
 * Records what the padding run changes, for its report. Before each step it reads, with the steps'
 * own conditions, the rows about to change: case twins, password figures, readers with empty
 * passwords, and each pass's readers, loans and --also values. After the step it checks the
 * server's counts against them and hands each changed card to the report's change sink.
 * beforeMarking() fills counts that beforePassUpdates() consumes and afterRestore() flushes.
 * beforePassUpdates() sets the length that emitRow() needs. A card that several passes pad waits
 * in m_pending until a later pass pads it again or afterRestore(), so that it is listed once from
 * its number before the run to its last one.
 */
#include "run/RunRecorder.h"

#include "run/ReportDialect.h"

#include <algorithm>
#include <utility>

namespace {

// Takes one from the count under the key and drops the key at zero, so the hash works as a
// multiset of numbers; it returns false and leaves the counts alone where the key is absent.
bool take(QHash<QString, qint64> &counts, const QString &key)
{
    const auto it = counts.find(key);
    if (it == counts.end())
        return false;
    if (--it.value() == 0)
        counts.erase(it);
    return true;
}

} // namespace

void RunRecorder::beforeChanges(int length)
{
    m_report.caseTwins.clear();
    // Twins are looked for only where asked, where the target length is at least 2, and where the
    // server compares card numbers with case.
    if (!m_report.findCaseTwins || length < 2 || !m_statements.cards().columns().caseSensitiveCards)
        return;
    const ReportDialect &server = ReportDialect::of(m_statements.dialect());
    if (!server.looksForCaseTwins())
        return;
    const ReportStatements report(m_statements.cards());
    const QStringList encoding = report.databaseEncoding();
    // Without an encoding query the database counts as not Unicode; otherwise the server's answer
    // must equal its own Unicode encoding name.
    const bool unicode = !encoding.isEmpty() && m_sql.scalar(encoding) == server.unicodeEncoding();
    m_sql.select(report.caseTwins(length, unicode), [&](const LibQuery &row) {
        m_report.caseTwins.append({withoutTrailingBlanks(row.value(0)), row.value(1), withoutTrailingBlanks(row.value(2))});
    });
}

void RunRecorder::beforeMarking()
{
    m_report.passes.clear();
    m_emptyPasswords.clear();
    m_emptyPasswordsPadded.clear();
    const ReportStatements report(m_statements.cards());
    // The number of rows the marking and the restoring will change, read now so that
    // afterMarking() and afterRestore() can check the server's counts.
    m_sql.select(report.passwordFigures(), [&](const LibQuery &row) {
        m_marking = row.int64Value(0);
        m_restoring = row.int64Value(1);
        m_report.emptyPasswordsFilled = row.int64Value(2);
    });
    // Counted rather than flagged, so that several readers sharing one number each get matched.
    m_sql.select(report.readersWithEmptyPassword(),
                 [&](const LibQuery &row) { ++m_emptyPasswords[withoutTrailingBlanks(row.value(0))]; });
}

void RunRecorder::afterMarking(qint64 marked)
{
    checkChangedRows(QStringLiteral("标记密码等于借书证号的读者"), marked, m_marking);
}

void RunRecorder::collision(int length, int n, const QString &number)
{
    // A reader whose padded number is already taken keeps its number; the change list shows the
    // number it would have had, marked as left alone.
    ++m_pass.readersLeftAlone;
    if (ChangeSink *sink = m_report.changes()) {
        const QString trimmed = withoutTrailingBlanks(number);
        ChangedCard card{trimmed, PaddingStatements::padZeros(length, n) + trimmed};
        card.leftAlone = true;
        sink->add(card);
    }
}

void RunRecorder::beforePassUpdates(int length, int n)
{
    // emitRow() compares new numbers with this length to tell final numbers from ones that a later
    // pass may pad again.
    m_length = length;
    const QString zeros = PaddingStatements::padZeros(length, n);
    const ReportStatements report(m_statements.cards());
    m_loansMoved = 0;
    m_passRows.clear();
    m_sql.select(report.readersToPad(n, zeros), [&](const LibQuery &row) {
        const QString number = withoutTrailingBlanks(row.value(0));
        ChangedCard card{number, zeros + number, true, PasswordChange::Unchanged, row.int64Value(2), row.int64Value(3)};
        if (row.intValue(1) == 1) {
            // Empty now: it was empty before the run, or it was the card number (marked).
            if (take(m_emptyPasswords, number) || take(m_emptyPasswordsPadded, number)) {
                card.password = PasswordChange::WasEmpty;
                ++m_emptyPasswordsPadded[card.newNumber];
            } else {
                card.password = PasswordChange::FollowsCard;
                ++m_pass.passwordsFollowing;
            }
        }
        ++m_pass.readersPadded;
        m_loansMoved += card.loans;
        m_pass.loansJoined += card.joinedLoans;
        m_passRows.append(card);
    });
    // Where loans follow their readers, the reader rows already carry them. Otherwise loans whose
    // number no reader has are read as rows of their own.
    if (!m_statements.constraints().loansFollowReaders) {
        m_sql.select(report.loanOnlyCards(n, zeros), [&](const LibQuery &row) {
            const QString number = withoutTrailingBlanks(row.value(0));
            m_passRows.append({number, zeros + number, false, PasswordChange::Unchanged, row.int64Value(1), 0});
            m_loansMoved += row.int64Value(1);
        });
    }
    m_alsoMoved.clear();
    for (const AlsoColumn &also : m_statements.alsoColumns()) {
        qint64 moved = 0;
        m_sql.select(report.alsoValues(also, n, zeros), [&](const LibQuery &row) {
            const QString number = withoutTrailingBlanks(row.value(0));
            ChangedCard card{number, zeros + number, false, PasswordChange::Unchanged, row.int64Value(1), 0};
            card.also = also.name();
            m_passRows.append(card);
            moved += card.loans;
        });
        m_alsoMoved << moved;
        // Values that held the number a reader gets before the run: recorded so that an undo
        // leaves them (where a later pass pads the number again they move with it).
        if (listing() && qint64(n) + zeros.size() == length) {
            m_sql.select(report.alsoJoined(also, n, zeros), [&](const LibQuery &row) {
                const QString number = withoutTrailingBlanks(row.value(0));
                ChangedCard card{zeros + number, zeros + number, false, PasswordChange::Unchanged, 0, row.int64Value(1)};
                card.also = also.name();
                m_alsoJoined.append(card);
            });
        }
    }
}

void RunRecorder::afterPass(int n, qint64 loansChanged, qint64 readersChanged, const QList<qint64> &alsoChanged)
{
    // The pass's own figures (readers padded, passwords following, loans joined) are taken and
    // reset for the next pass.
    PassFigures figures = m_pass;
    m_pass = PassFigures{};
    figures.length = n;
    // The readers and loans were read before the updates with the updates' own conditions.
    checkChangedRows(QStringLiteral("长度为%1的借书证的读者").arg(n), readersChanged, figures.readersPadded);
    checkChangedRows(QStringLiteral("长度为%1的借书证的借阅记录").arg(n), loansChanged, m_loansMoved);
    // Moved by the run, or by the server with their readers.
    figures.loansPadded = m_loansMoved;
    // alsoChanged may hold fewer entries than there are columns; a column without a count from the
    // server is not checked but is still added to the figures.
    for (qsizetype i = 0; i < m_alsoMoved.size(); ++i) {
        if (i < alsoChanged.size()) {
            checkChangedRows(QStringLiteral("长度为%1的%2").arg(n).arg(m_statements.alsoColumns()[i].name()),
                             alsoChanged[i], m_alsoMoved[i]);
        }
        figures.alsoPadded += m_alsoMoved[i];
    }
    // m_passRows is emptied before settling, so that the next pass starts with none.
    const QList<ChangedCard> rows = std::exchange(m_passRows, {});
    for (const ChangedCard &card : rows)
        settle(card);
    if (ChangeSink *sink = m_report.changes()) {
        for (const ChangedCard &card : std::as_const(m_alsoJoined))
            sink->add(card);
    }
    m_alsoJoined.clear();
    m_report.passes.append(figures);
}

void RunRecorder::settle(ChangedCard card)
{
    // The key joins the column name (empty for readers and loans) and the number with a newline,
    // so the same number in different columns never matches.
    const auto it = m_pending.find(card.also + u'\n' + card.oldNumber);
    if (it == m_pending.end()) {
        emitRow(card);
        return;
    }
    // A number an earlier pass made: the card goes on from the number it had before the run. The
    // loans at this number are those that moved here with the reader then, those that numbers found
    // only in loans brought here, and those that were here before the run.
    QList<ChangedCard> &earlier = it.value();
    qint64 remaining = card.loans;
    // Moves up to the remaining loans onto an earlier row, counts them as counted again because
    // both passes counted them, and points that row at this pass's number. Example: an earlier row
    // 12→012 with 3 loans and this card 012→0012 with 5 loans: 3 are carried, 2 remain, and the
    // row becomes 12→0012.
    const auto carry = [&](ChangedCard &from) {
        const qint64 carried = std::min(remaining, from.loans);
        remaining -= carried;
        (card.also.isEmpty() ? m_report.countedAgain.loansPadded : m_report.countedAgain.alsoPadded) += carried;
        from.newNumber = card.newNumber;
    };
    bool readerGoesOn = false;
    if (card.reader) {
        // Only the first earlier reader row goes on; it takes this card's joined loans, and this
        // card itself is not emitted.
        const auto reader = std::find_if(earlier.begin(), earlier.end(), [](const ChangedCard &c) { return c.reader; });
        if (reader != earlier.end()) {
            ChangedCard first = *reader;
            earlier.erase(reader);
            ++m_report.countedAgain.readersPadded;
            if (card.password == PasswordChange::FollowsCard)
                ++m_report.countedAgain.passwordsFollowing;
            carry(first);
            first.joinedLoans = card.joinedLoans;
            emitRow(first);
            readerGoesOn = true;
        }
    }
    // Loan-only rows are taken from the end while loans remain; reader rows stay pending.
    for (qsizetype i = earlier.size() - 1; i >= 0 && remaining > 0; --i) {
        if (earlier[i].reader)
            continue;
        ChangedCard loanOnly = earlier.takeAt(i);
        carry(loanOnly);
        emitRow(loanOnly);
    }
    // An emptied list is removed, so that the number no longer counts as made by an earlier pass.
    if (earlier.isEmpty())
        m_pending.erase(it);
    // A reader that no earlier pass moved keeps its own row, with only the loans that no earlier
    // row carried.
    if (card.reader && !readerGoesOn) {
        card.loans = remaining;
        emitRow(card);
    } else if (remaining > 0) {
        // Loans (or a column's values) that were under this number before the run.
        ChangedCard before{card.oldNumber, card.newNumber, false, PasswordChange::Unchanged, remaining, 0};
        before.also = card.also;
        emitRow(before);
    }
}

void RunRecorder::emitRow(const ChangedCard &card)
{
    // A changed number still shorter than the run's length may be padded again by a later pass, so
    // it waits under its new number; an unchanged number goes straight out.
    if (card.newNumber.size() < m_length && card.newNumber != card.oldNumber) {
        m_pending[card.also + u'\n' + card.newNumber].append(card);
        return;
    }
    if (ChangeSink *sink = m_report.changes())
        sink->add(card);
}

void RunRecorder::afterRestore(qint64 restored)
{
    checkChangedRows(QStringLiteral("恢复密码"), restored, m_restoring);
    // Numbers padded to a length below L that no later pass padded again (their number was taken).
    if (ChangeSink *sink = m_report.changes()) {
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            for (const ChangedCard &card : it.value())
                sink->add(card);
        }
    }
    m_pending.clear();
    if (ChangeSink *sink = m_report.changes()) {
        // Readers left with their number whose empty password became that number.
        QStringList numbers = m_emptyPasswords.keys();
        std::sort(numbers.begin(), numbers.end());
        for (const QString &number : std::as_const(numbers)) {
            for (qint64 k = m_emptyPasswords.value(number); k > 0; --k)
                sink->add({number, number, true, PasswordChange::WasEmpty, 0, 0});
        }
    }
    m_emptyPasswords.clear();
    m_emptyPasswordsPadded.clear();
}
