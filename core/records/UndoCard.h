#pragma once

#include <QList>
#include <QString>

#include <utility>

// One card of a committed run's record, as the undo takes it back: a reader whose card number (or
// only whose password) the run changed, or a number found only in loans.
struct UndoCard
{
    QString oldNumber;   // before the run (trailing blanks removed)
    QString newNumber;   // after it
    // A number found only in a column of another table that the run padded with the loans.
    enum class Kind { Reader, LoanOnly, AlsoOnly } kind = Kind::Reader;
    // What the run did to the password: followed the card number (F), gave the card number to an
    // empty one (E), emptied it (X, an undo did), or nothing (U).
    char password = 'U';
    qint64 loans = 0;
    // Loans that were under the new number before the run and joined this reader.
    qint64 joinedLoans = 0;
    // AlsoOnly: the column (TABLE.COLUMN).
    QString also;
    // Values of columns padded with the loans (TABLE.COLUMN, how many) that held the new number
    // before the run: they stay, and so does the card.
    QList<std::pair<QString, qint64>> alsoJoined;
};
