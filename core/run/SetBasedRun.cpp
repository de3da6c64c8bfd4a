/*
 * Runs the padding as a few set statements rather than pass by pass. readOutcome builds the
 * working tables, reads the passes and the readers left alone, shows them in the window as the
 * pass-by-pass run does, and reads the card groups' fates into m_fates. With a report, it also
 * turns the fates into figures per pass (report) and, with a change sink, lists every changed card
 * (record). run() then changes the passwords, the loans, the other columns and the readers, in
 * that order, checking each change's row count against the fates. preview() and readRecord() read
 * the same and change nothing, and each entry point ends by running the dialect's drops of the
 * working tables.
 */
#include "run/SetBasedRun.h"

#include "platform/Exceptions.h"
#include "run/ReportStatements.h"
#include "run/SetStatements.h"

#include <QMap>

#include <algorithm>
#include <tuple>

namespace {

// The passes in which a card's numbers are padded: twelve zeros at a time from its length n, then
// the last step; `zeros` of them in all.
QList<int> stepPasses(int n, int zeros, int length)
{
    // Each pass adds min(L - at, 12) zeros until `zeros` are added: for n = 3, L = 30 and 27 zeros
    // the passes are 3, 15 and 27, with steps of 12, 12 and 3. With no zeros the list is empty.
    QList<int> passes;
    int at = n;
    int done = 0;
    while (done < zeros) {
        passes << at;
        const int step = std::min(length - at, 12);
        at += step;
        done += step;
    }
    return passes;
}

} // namespace

void SetBasedRun::run(int length, QList<int> &passes, QString &collisionList, const std::function<void()> &beforeChanges)
{
    const bool recording = m_report != nullptr;
    const SetStatements set(m_statements.cards(), length, m_statements.alsoColumns());
    readOutcome(length, passes, collisionList);
    if (beforeChanges)
        beforeChanges();

    // What marking the passwords and restoring them leaves, then the loans, then the readers. With
    // a report, every change is checked against what was read. The fates were read with the updates'
    // own conditions; should a trigger of the library's own make an update touch other rows, nothing
    // of it is kept.
    if (recording) {
        // Counted with the update's own conditions just before it runs, so that the check compares
        // the same rows.
        const qint64 settle = m_sql.scalar(set.passwordsToSettle(true)).toLongLong();
        m_passwordsSettled = m_sql.exec(set.passwordsToSettle(false));
        checkChangedRows(QStringLiteral("密码等于借书证号或为空的读者"), m_passwordsSettled, settle);
    } else {
        m_passwordsSettled = m_sql.exec(set.passwordsToSettle(false));
    }
    // With a length of at most 1 no number is shorter than it, so nothing is padded.
    if (length > 1) {
        qint64 loans = 0;
        qint64 readers = 0;
        qint64 also = 0;
        for (const Fate &fate : std::as_const(m_fates)) {
            // A group adds its loans and values only where its loans get zeros, and its readers
            // only where they get zeros, because only those rows match the updates' kl > 0 and kr
            // > 0.
            if (fate.loanZeros > 0) {
                loans += fate.loans;
                also += fate.also;
            }
            if (fate.readerZeros > 0)
                readers += fate.readers;
        }
        // Where the server moves the loans with their readers, no update of the loans is sent and
        // padding the readers carries them.
        if (!m_statements.constraints().loansFollowReaders)
            checkChangedRows(QStringLiteral("补0的借阅记录"), m_sql.exec(set.padLoans()), loans);
        qint64 alsoChanged = 0;
        for (const AlsoColumn &column : m_statements.alsoColumns())
            alsoChanged += m_sql.exec(set.padAlso(column));
        if (!m_statements.alsoColumns().isEmpty())
            checkChangedRows(QStringLiteral("其他表中补0的借书证号"), alsoChanged, also);
        // Readers go last: padReaders tells a password that follows its card by what it holds,
        // which needs the passwords settled first.
        checkChangedRows(QStringLiteral("补0的读者"), m_sql.exec(set.padReaders()), readers);
    }
    dropWorkingTables(set);
}

void SetBasedRun::preview(int length, QList<int> &passes, QString &collisionList)
{
    const SetStatements set(m_statements.cards(), length, m_statements.alsoColumns());
    readOutcome(length, passes, collisionList);
    // A count under the update's conditions, so that passwordsSettled() gives what run() would
    // change.
    m_passwordsSettled = m_sql.scalar(set.passwordsToSettle(true)).toLongLong();
    dropWorkingTables(set);
}

void SetBasedRun::readRecord(int length)
{
    QList<int> passes;
    QString collisionList;
    // The passes and the collision list are thrown away; only the fates and the report are kept.
    preview(length, passes, collisionList);
}

void SetBasedRun::dropWorkingTables(const SetStatements &set)
{
    // Each drop runs as its own statement; the list is empty where the server drops the tables at
    // commit.
    for (const QString &drop : set.dropWorkingTables())
        m_sql.exec({drop});
}

void SetBasedRun::readOutcome(int length, QList<int> &passes, QString &collisionList)
{
    const bool recording = m_report != nullptr;
    const bool listing = recording && m_report->changes();
    const SetStatements set(m_statements.cards(), length, m_statements.alsoColumns());
    // Cleared first: with a length of at most 1 no group is read, and fates() is then empty.
    m_fates.clear();

    if (length > 1) {
        // Each working table, with its statistics where the next statements need them.
        const auto create = [&](const QStringList &creation) {
            m_sql.exec(creation);
            // Only the tables that later statements join (fates, claims, outcome and joined) get
            // statistics.
            if (const QStringList statistics = set.statisticsFor(creation); !statistics.isEmpty())
                m_sql.exec(statistics);
        };
        for (const QStringList &statement : set.workingTables())
            create(statement);

        QList<int> present;
        m_sql.select(set.presentLengths(), [&](const LibQuery &row) { present << row.intValue(0); });
        passes = PaddingStatements::passesFor(length, present);

        // The readers left alone, pass by pass, with the progress the passes show.
        QMap<int, QStringList> leftAlone;
        // Column 0 is the reader's number as the run would leave it, column 1 the pass that leaves
        // the reader alone. The rows come ordered by pass, then by number, so each pass's list
        // keeps that order.
        m_sql.select(set.collisions(), [&](const LibQuery &row) { leftAlone[row.intValue(1)] << row.value(0); });
        for (qsizetype i = 0; i < passes.size(); ++i) {
            const int n = passes[i];
            m_view.passStarted(n, int(i), int(passes.size()));
            int position = PaddingRunView::passProgress(n);
            m_view.setProgressPosition(position);
            m_view.showProgressNow();
            for (const QString &number : leftAlone.value(n)) {
                // A blank before each number, so two readers give a blank, the first, a blank, the
                // second.
                collisionList += u' ';
                collisionList += number;
                if (listing) {
                    const QString trimmed = withoutTrailingBlanks(number);
                    // The record holds the trimmed number and, as its new number, that number with
                    // the zeros of pass n in front, marked as left alone.
                    ChangedCard card{trimmed, PaddingStatements::padZeros(length, n) + trimmed};
                    card.leftAlone = true;
                    m_report->changes()->add(card);
                }
                position = PaddingRunView::nextProgress(position);
                m_view.setProgressPosition(position);
            }
            m_view.showProgressNow();
        }

        // norvel_joined is built from norvel_outcome, so it comes after the working tables, and
        // figures(true) joins it, so it comes before the figures.
        if (recording)
            create(set.joinedLoans());
        m_sql.select(set.figures(recording), [&](const LibQuery &row) {
            Fate fate;
            fate.n = row.intValue(0);
            fate.q = row.intValue(1);
            // A null pass, meaning readers not left alone, becomes 0 as Fate expects.
            fate.collisionPass = row.isNull(2) ? 0 : row.intValue(2);
            fate.readerZeros = row.intValue(3);
            fate.loanZeros = row.intValue(4);
            fate.readers = row.int64Value(5);
            fate.loans = row.int64Value(6);
            fate.follows = row.int64Value(7);
            fate.also = row.int64Value(8);
            // Column 9 exists only in figures(true).
            fate.joined = recording ? row.int64Value(9) : 0;
            m_fates << fate;
        });
        if (recording)
            report(length, passes, m_fates);
        if (listing)
            record(length);
    } else if (recording) {
        // No pass is made here; only the empty passwords that marking fills are counted, and then
        // recorded.
        m_report->passes.clear();
        m_report->emptyPasswordsFilled = m_sql.scalar(set.emptyPasswordsFilled()).toLongLong();
        if (listing)
            record(length);
    }
}

bool SetBasedRun::sameCounts(QList<Fate> a, QList<Fate> b)
{
    // The groups in one order, whatever order the server returned them in; what joined loans each
    // group has is the report's alone.
    const auto key = [](const Fate &f) { return std::tuple(f.n, f.q, f.collisionPass, f.readerZeros, f.loanZeros); };
    // The lists are taken by value, so sorting them leaves the caller's lists in their order.
    const auto byKey = [&](const Fate &x, const Fate &y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), byKey);
    std::sort(b.begin(), b.end(), byKey);
    // std::equal with four iterators is false when the counts of groups differ; joined is left out
    // of the comparison.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Fate &x, const Fate &y) {
        return key(x) == key(y) && x.readers == y.readers && x.loans == y.loans && x.follows == y.follows && x.also == y.also;
    });
}

void SetBasedRun::report(int length, const QList<int> &passes, const QList<Fate> &fates)
{
    const SetStatements set(m_statements.cards(), length, m_statements.alsoColumns());
    QMap<int, PassFigures> byPass;
    // Seeded so that every pass has an entry with its length, even when no group lands in it.
    for (const int n : passes) {
        byPass[n].length = n;
    }
    PassFigures again;
    for (const Fate &fate : fates) {
        const QList<int> readerSteps = stepPasses(fate.n, fate.readerZeros, length);
        if (fate.readers > 0) {
            // For 5 readers padded in passes 3, 15 and 27, each pass counts 5, and countedAgain
            // gets 10 for the two later paddings of the same readers.
            for (const int pass : readerSteps) {
                byPass[pass].readersPadded += fate.readers;
                byPass[pass].passwordsFollowing += fate.follows;
            }
            if (readerSteps.size() > 1) {
                again.readersPadded += fate.readers * (readerSteps.size() - 1);
                again.passwordsFollowing += fate.follows * (readerSteps.size() - 1);
            }
            if (fate.collisionPass > 0)
                byPass[fate.collisionPass].readersLeftAlone += fate.readers;
            // Joined loans count once, in the last pass, and only where the readers reach the full
            // length.
            if (!readerSteps.isEmpty() && fate.readerZeros == length - fate.n)
                byPass[readerSteps.last()].loansJoined += fate.joined;
        }
        const QList<int> loanSteps = stepPasses(fate.n, fate.loanZeros, length);
        for (const int pass : loanSteps) {
            byPass[pass].loansPadded += fate.loans;
            byPass[pass].alsoPadded += fate.also;
        }
        if (loanSteps.size() > 1) {
            again.loansPadded += fate.loans * (loanSteps.size() - 1);
            again.alsoPadded += fate.also * (loanSteps.size() - 1);
        }
    }
    // Only the listed passes are copied, in their order; entries made for any other pass are
    // dropped.
    m_report->passes.clear();
    for (const int n : passes)
        m_report->passes.append(byPass.value(n));
    m_report->countedAgain = again;
    m_report->emptyPasswordsFilled = m_sql.scalar(set.emptyPasswordsFilled()).toLongLong();
}

void SetBasedRun::record(int length)
{
    ChangeSink &sink = *m_report->changes();
    const SetStatements set(m_statements.cards(), length, m_statements.alsoColumns());
    // Padded with '0' to max(L, 12) characters, the most zeros a row asks for, so that left(k)
    // gives the first k of them.
    const QString zeros = PaddingStatements::ZeroLiteral.leftJustified(std::max(length, 12), u'0');
    if (length > 1) {
        m_sql.select(set.recordReaders(), [&](const LibQuery &row) {
            const QString line = row.value(0);
            // zeros,password,loans,joined,number: the number is the rest, commas and all.
            qsizetype at[4];
            qsizetype from = 0;
            // The number comes last and may hold commas, so only the first four are looked for.
            // For "12,F,3,0,AB,C" this gives 12 zeros, password F, 3 loans, 0 joined, and the
            // number "AB,C".
            for (qsizetype &comma : at) {
                comma = line.indexOf(u',', from);
                if (comma < 0)
                    throw EAbort(QStringLiteral("读取变更记录时数据库返回了无法识别的行：%1").arg(line));
                from = comma + 1;
            }
            const QStringView view(line);
            const QString number = withoutTrailingBlanks(line.mid(at[3] + 1));
            ChangedCard card{number, zeros.left(view.first(at[0]).toInt()) + number, true, PasswordChange::Unchanged,
                             view.sliced(at[1] + 1, at[2] - at[1] - 1).toLongLong(), view.sliced(at[2] + 1, at[3] - at[2] - 1).toLongLong()};
            const QStringView password = view.sliced(at[0] + 1, at[1] - at[0] - 1);
            // Any other letter, 'U' in the statement, leaves the password Unchanged.
            if (password == u"E")
                card.password = PasswordChange::WasEmpty;
            else if (password == u"F")
                card.password = PasswordChange::FollowsCard;
            sink.add(card);
        });
        // Cards with loans and no readers are listed only where the loans are updated on their
        // own.
        if (!m_statements.constraints().loansFollowReaders) {
            m_sql.select(set.recordLoanOnly(), [&](const LibQuery &row) {
                const QString number = withoutTrailingBlanks(row.value(0));
                sink.add({number, zeros.left(row.intValue(1)) + number, false, PasswordChange::Unchanged, row.int64Value(2), 0});
            });
        }
        for (const AlsoColumn &also : m_statements.alsoColumns()) {
            m_sql.select(set.recordAlso(also), [&](const LibQuery &row) {
                const QString number = withoutTrailingBlanks(row.value(0));
                ChangedCard card{number, zeros.left(row.intValue(1)) + number, false, PasswordChange::Unchanged, row.int64Value(2), 0};
                card.also = also.name();
                sink.add(card);
            });
            // Values that held a reader's new number before the run: recorded so that an undo
            // leaves them where they are.
            m_sql.select(set.recordAlsoJoined(also), [&](const LibQuery &row) {
                // These values already hold the new number, so the old and the new are the same,
                // and the count goes into the last figure.
                const QString number = zeros.left(row.intValue(1)) + withoutTrailingBlanks(row.value(0));
                ChangedCard card{number, number, false, PasswordChange::Unchanged, 0, row.int64Value(2)};
                card.also = also.name();
                sink.add(card);
            });
        }
    }
    // With an outcome, the readers the run pads are left out: they are listed above with their
    // password's fate. With a length of at most 1 there is no outcome table to exclude them.
    m_sql.select(set.recordEmptyPasswords(length > 1), [&](const LibQuery &row) {
        const QString number = withoutTrailingBlanks(row.value(0));
        sink.add({number, number, true, PasswordChange::WasEmpty, 0, 0});
    });
}
