/*
 * Fans each changed card out to up to three sinks: the CSV, the spreadsheet and the journal's
 * copy. The first two come from the options; the journal comes later from keepInJournal. Calls go
 * add for each card, then finish, then commitSent only when committing, then publish. A failing
 * journal step drops just that copy and keeps its reason for publish, while a failure in the CSV
 * or the spreadsheet propagates. publish collects lines and problems rather than printing them,
 * and howToCheck uses the first card that really changed.
 */
#include "Records.h"

#include "Console.h"

#include "platform/Exceptions.h"
#include "platform/RecordFile.h"

#include <QDateTime>

Records::Records(const PadOptions &options)
{
    if (!options.changesFile.isEmpty())
        m_csv = std::make_unique<ChangeRecord>(options.changesFile);
    if (!options.sheetFile.isEmpty())
        m_sheet = std::make_unique<SheetRecord>(options.sheetFile);
}

Records::~Records() = default;

// Returns an empty string on success, else the reason. setManifest should come first, since the
// journal copy is built from m_manifest.
QString Records::keepInJournal()
{
    try {
        m_journal = std::make_unique<JournalRecord>(m_manifest);
    } catch (const NorvelError &error) {
        return error.message();
    }
    return {};
}

template<typename F>
void Records::journalStep(F &&step)
{
    // Without a journal copy, or after it was dropped, every step is skipped.
    if (!m_journal)
        return;
    try {
        step();
    } catch (const NorvelError &error) {
        // The run goes on without its copy in the journal; publish() says so.
        m_journalLost = error.message();
        m_journal.reset();
    }
}

void Records::add(const ChangedCard &card)
{
    if (m_csv)
        m_csv->add(card);
    if (m_sheet)
        m_sheet->add(card);
    journalStep([&] { m_journal->add(card); });
    // The example for howToCheck is the first card with a reader that was not left alone and whose
    // number actually changed.
    if (!m_example && card.reader && !card.leftAlone && card.oldNumber != card.newNumber)
        m_example = card;
}

void Records::finish()
{
    if (m_csv)
        m_csv->finish();
    if (m_sheet)
        m_sheet->finish();
    journalStep([&] { m_journal->finish(); });
}

void Records::commitSent()
{
    if (m_csv)
        m_csv->commitSent();
    if (m_sheet)
        m_sheet->commitSent();
    journalStep([&] { m_journal->commitSent(); });
}

Records::Outcome Records::publish(Kind kind, const QString &suffix, const QByteArray &note)
{
    Outcome outcome;
    // One time for the record's manifest and the journal's: the journal's copy is the record's twin.
    const QDateTime committed = QDateTime::currentDateTimeUtc();
    // Returns true only when the file reached its name. On failure, the problem and the place name
    // the kept path instead. A failed .unconfirmed marker is reported as a problem, but the file
    // still counts as published.
    const auto one = [&](auto &file, const QString &what) -> bool {
        if (!file)
            return false;
        QString why;
        if (!file->publish(&why)) {
            outcome.problems << QStringLiteral("%1没能放到%2（%3）：完整的%1在%4。").arg(what, file->path(), why, file->keptPath());
            outcome.places << QStringLiteral("%1：%2").arg(what, file->keptPath());
            return false;
        }
        QString line = QStringLiteral("%1%2：%3，%4行").arg(what, suffix, file->path()).arg(file->rows());
        if (!note.isEmpty()) {
            const QString marker = file->path() + QStringLiteral(".unconfirmed");
            const QString failed = RecordFile::writeNew(marker, note);
            if (failed.isEmpty())
                line += QStringLiteral("（未确认：见%1）").arg(marker);
            else
                outcome.problems << QStringLiteral("无法写入%1（%2）：%3%4属于一次提交结果不明的处理。").arg(marker, failed, what, file->path());
        }
        outcome.lines << line;
        outcome.places << QStringLiteral("%1：%2").arg(what, file->path());
        return true;
    };
    // The manifest is written only when the CSV reached its name. A preview's manifest carries no
    // commit time; Applied and Unconfirmed runs get the shared time.
    if (one(m_csv, QStringLiteral("变更记录"))) {
        // The manifest last: its presence says that the record beside it is complete.
        RunManifest manifest = m_manifest;
        manifest.state = kind == Kind::Preview     ? RunManifest::State::Preview
                         : kind == Kind::Applied ? RunManifest::State::Applied
                                                 : RunManifest::State::Unconfirmed;
        if (kind != Kind::Preview)
            manifest.committed = committed;
        if (const QString why = manifest.writeBeside(m_csv->path(), m_csv->rows()); why.isEmpty())
            outcome.lines << QStringLiteral("清单：%1").arg(RunManifest::pathFor(m_csv->path()));
        else
            outcome.problems << QStringLiteral("无法写入清单文件%1（%2）：没有它，这个变更记录不能用来撤销。")
                                    .arg(RunManifest::pathFor(m_csv->path()), why);
    }
    one(m_sheet, QStringLiteral("表格"));
    // An empty path back from the journal means it failed. A copy dropped during the run is
    // reported only for runs that committed or tried to.
    if (m_journal) {
        QString why;
        const QString kept = m_journal->publish(kind == Kind::Applied, &why, committed);
        if (kept.isEmpty())
            outcome.problems << QStringLiteral("没能把变更记录保存到处理日志中（%1）。").arg(why);
        else
            outcome.lines << QStringLiteral("处理日志：%1").arg(kept);
    } else if (!m_journalLost.isEmpty() && kind != Kind::Preview) {
        outcome.problems << QStringLiteral("处理日志无法写入（%1）：这次不会出现在--runs中。").arg(m_journalLost);
    }
    return outcome;
}

void Records::Outcome::printLines(Console &console) const
{
    for (const QString &line : lines)
        console.out(line + u'\n');
}

void Records::Outcome::printProblems(Console &console) const
{
    for (const QString &problem : problems)
        console.err(QStringLiteral("norvel-pad: %1\n").arg(problem));
}

// For example, an example card 1042 padded to 000001042 gives a check telling whether that
// reader's number in lib_people is now 000001042.
QString Records::howToCheck(int length) const
{
    if (m_example) {
        return QStringLiteral("在表lib_people中找原借书证号为“%1”的读者（不计末尾的空格）：如果他的借书证号已经是“%2”，"
                              "改动已经提交，变更记录就是这次的改动；如果仍是“%1”，改动没有提交，数据库与处理前相同。")
            .arg(m_example->oldNumber, m_example->newNumber);
    }
    // Without an example card, the check falls back to any reader whose number is shorter than the
    // length.
    return QStringLiteral("找一位借书证号短于%1位的读者，看他的证号是否已经补了0：补了，改动已经提交；没有，改动没有提交。").arg(length);
}
