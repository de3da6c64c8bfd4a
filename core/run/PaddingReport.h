#pragma once

#include "records/ChangedCard.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a padding run changed, for the front ends that show it before and after (the terminal
// command): figures per card-number length, and, when asked for, one entry per changed card.

// The figures of one pass: the card numbers of one length.
struct PassFigures
{
    int length = 0;
    qint64 readersPadded = 0;
    qint64 loansPadded = 0;
    qint64 readersLeftAlone = 0;
    qint64 passwordsFollowing = 0;
    // Loans already under a padded reader's new number before the pass, which now belong to it.
    qint64 loansJoined = 0;
    // Values of the columns of other tables padded with the loans.
    qint64 alsoPadded = 0;
};

// A short card number whose padded form differs from another reader's number only in case or
// width (on a server that tells them apart, the run makes both).
struct CaseTwin
{
    QString number;
    QString padded;
    QString other;
};

class PaddingReport
{
public:
    // With a sink, the run also lists every changed card; without, it only counts.
    explicit PaddingReport(ChangeSink *changes = nullptr) : m_changes(changes) {}

    ChangeSink *changes() const { return m_changes; }

    // Asks the run to look for case and width twins first (see CaseTwin).
    bool findCaseTwins = false;

    QList<PassFigures> passes;
    // Readers whose password was empty and is now their card number.
    qint64 emptyPasswordsFilled = 0;
    // Columns of other tables that follow the readers' card numbers by a cascading foreign key.
    QStringList cascadingColumns;
    QList<CaseTwin> caseTwins;
    // Above length 13 a number can be padded in two passes (twelve zeros, then the rest): what a
    // later pass counted again, which the totals count once.
    PassFigures countedAgain;

    PassFigures totals() const
    {
        PassFigures sum;
        sum.readersPadded = -countedAgain.readersPadded;
        sum.loansPadded = -countedAgain.loansPadded;
        sum.passwordsFollowing = -countedAgain.passwordsFollowing;
        sum.alsoPadded = -countedAgain.alsoPadded;
        for (const PassFigures &pass : passes) {
            sum.readersPadded += pass.readersPadded;
            sum.loansPadded += pass.loansPadded;
            sum.readersLeftAlone += pass.readersLeftAlone;
            sum.passwordsFollowing += pass.passwordsFollowing;
            sum.loansJoined += pass.loansJoined;
            sum.alsoPadded += pass.alsoPadded;
        }
        return sum;
    }

    void clear()
    {
        passes.clear();
        emptyPasswordsFilled = 0;
        cascadingColumns.clear();
        caseTwins.clear();
        countedAgain = PassFigures{};
    }

private:
    ChangeSink *m_changes;
};
