#pragma once

#include <QString>

#include <utility>

// One card a run or an undo changed, as its records keep it, and where such cards go.

// What happened to a reader's password.
enum class PasswordChange {
    FollowsCard,    // it was the card number and is the new card number
    WasEmpty,       // it was empty and is now the card number
    Emptied,        // it was the card number and is now empty (an undo gives it back)
    Unchanged,
};

// Trailing blanks never count: a number is recorded without them.
inline QString withoutTrailingBlanks(QString number)
{
    qsizetype end = number.size();
    while (end > 0 && number.at(end - 1) == u' ')
        --end;
    number.truncate(end);
    return number;
}

// One changed card number: a reader (whose number or password changes), or a number found only
// in loans; or, so that the record answers which readers need work by hand, a reader left alone
// (its number with the zeros would be another card's: newNumber is that number).
struct ChangedCard
{
    ChangedCard() = default;
    ChangedCard(QString oldNumber_, QString newNumber_, bool reader_ = true, PasswordChange password_ = PasswordChange::Unchanged,
                qint64 loans_ = 0, qint64 joinedLoans_ = 0)
        : oldNumber(std::move(oldNumber_)), newNumber(std::move(newNumber_)), reader(reader_), password(password_), loans(loans_),
          joinedLoans(joinedLoans_)
    {
    }

    QString oldNumber;   // trailing blanks removed
    QString newNumber;   // equal to oldNumber when only the password changes
    bool reader = true;
    PasswordChange password = PasswordChange::Unchanged;
    qint64 loans = 0;    // loans that moved to the new number
    // Loans that were under the new number already (no reader had it) and now belong to this reader.
    qint64 joinedLoans = 0;
    bool leftAlone = false;
    // A column of another table padded with the loans (TABLE.COLUMN): the number's values there
    // (`loans` counts them); empty for loans.
    QString also;
};

// Receives the changed cards as the run finds them, before its commit.
class ChangeSink
{
public:
    virtual ~ChangeSink() = default;
    virtual void add(const ChangedCard &card) = 0;
};
