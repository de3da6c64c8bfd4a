#include "undo/UndoRun.h"

#include "connection/LibConnection.h"
#include "connection/OdbcConnection.h"
#include "db/Transaction.h"
#include "platform/Exceptions.h"
#include "run/PaddingRun.h"
#include "run/RunChecks.h"
#include "run/StatementRunner.h"
#include "run/TableLocks.h"
#include "undo/UndoStatements.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <future>
#include <type_traits>
#include <vector>

class UndoRun::Work
{
public:
    Work(UndoRun &undo, PaddingStatements::Dialect dialect, PaddingStatements::Dialect server)
        : m_undo(undo), m_sql(undo.m_query, undo.m_view), m_statements(dialect), m_server(server)
    {
        m_sql.setObserver(undo.m_observer);
    }

    // Plans the undo; true when it may go on to change the tables.
    bool plan()
    {
        UndoPlan &plan = m_undo.m_plan;
        plan = UndoPlan{};
        const UndoStatements undo(m_statements.cards(), m_server);
        // The record's inserts are made meanwhile, for the columns that are there as a rule.
        const int perInsert = undo.rowsPerInsert();
        const bool byColumn = undo.parametersByColumn();
        std::future<QList<Insert>> inserts =
            std::async(std::launch::async, [this, perInsert, byColumn] { return insertsOf(perInsert, byColumn, {}); });
        // A column padded with the loans whose table or column is gone: its values cannot go back.
        for (const AlsoColumn &also : m_undo.m_also) {
            if (columnExists(also))
                m_also << also;
            else
                plan.alsoMissing << also.name();
        }
        m_statements.setAlsoColumns(m_also);
        if (const QStringList settings = m_statements.transactionSettings(); !settings.isEmpty())
            m_sql.exec(settings);
        RunChecks checks(m_sql, m_statements);
        checks.checkSchema();
        lockLibraryTables(m_sql, m_server, m_undo.m_lockTimeout);
        checks.readTrimming();
        if (const QStringList defer = m_statements.deferConstraints(); !defer.isEmpty())
            m_sql.exec(defer);

        // Loans that follow their readers by a foreign key move with the readers: the plan counts them.
        m_loansByUpdate = undo.loansCountedByUpdate() && !m_statements.constraints().loansFollowReaders;
        if (const QStringList memory = undo.workingMemory(); !memory.isEmpty())
            m_sql.select(memory, [](const LibQuery &) {});
        m_sql.exec(undo.createTable());
        QList<Insert> ready = inserts.get();
        if (!plan.alsoMissing.isEmpty())
            ready = insertsOf(perInsert, byColumn, plan.alsoMissing);
        const qsizetype loaded = loadCards(undo, ready);
        for (const QStringList &statement : undo.preparePlan())
            m_sql.exec(statement);
        m_sql.exec(undo.plan(!m_loansByUpdate, readersToPlan(undo, loaded)));
        if (const QStringList statistics = undo.planStatistics(); !statistics.isEmpty())
            m_sql.exec(statistics);

        m_sql.select(undo.planFigures(), [&](const LibQuery &row) {
            const QString action = row.value(0);
            if (action == QStringLiteral("R")) {
                plan.readersBack += row.int64Value(3);
                plan.passwordsBack += row.int64Value(4);
                plan.loansBack += row.int64Value(5);
                plan.passwordsChangedSince += row.int64Value(6);
            } else if (action == QStringLiteral("P")) {
                plan.passwordsBack += row.int64Value(4);
                plan.passwordsOnly += row.int64Value(4);
                plan.passwordsChangedSince += row.int64Value(6);
            }
        });
        m_sql.select(undo.conflicts(), [&](const LibQuery &row) {
            const QString reason = row.value(1);
            UndoPlan::Conflict why = UndoPlan::Conflict::OldNumberTaken;
            if (reason == QStringLiteral("M"))
                why = UndoPlan::Conflict::MoreReaders;
            else if (reason == QStringLiteral("L"))
                why = UndoPlan::Conflict::NumberOnlyInLoansTaken;
            else if (reason == QStringLiteral("J"))
                why = UndoPlan::Conflict::JoinedLoans;
            else if (reason == QStringLiteral("K"))
                why = UndoPlan::Conflict::JoinedAlso;
            else if (reason == QStringLiteral("D"))
                why = UndoPlan::Conflict::SameNumberReaders;
            plan.conflicts.append({row.intValue(0), why});
        });
        m_sql.select(undo.leftAsTheyAre(), [&](const LibQuery &row) { plan.gone << row.intValue(0); });
        // Per card of the record (its seq), as the other per-card figures below: a list, not a hash.
        QList<TakenBack> bySeq(m_undo.m_cards.size());
        qsizetype takenRows = 0;
        m_sql.select(undo.takenBack(), [&](const LibQuery &row) {
            forEachLine<9>(row.value(0), [&](const std::array<qint64, 9> &number, QStringView line) {
                if (!isCard(number[0]) || !isCard(number[8]) || bySeq[number[0]].rank != 0)
                    throw EAbort(QStringLiteral("撤销的计划中有一行读不懂（%1），系统没有做任何改动").arg(line));
                TakenBack &card = bySeq[number[0]];
                card.card = int(number[0]);
                card.rank = 1;   // numbered below
                card.readers = number[2];
                card.follows = number[3];
                card.empties = number[4];
                card.followFates = number[5];
                card.emptyFates = number[6];
                card.loans = number[7];
                card.first = int(number[8]);
                ++takenRows;
            });
        });
        // In the record's order, each row with its place among the rows of its number.
        QList<qint64> rowsOfNumber(m_undo.m_cards.size(), 0);
        m_taken.reserve(takenRows);
        for (TakenBack &card : bySeq) {
            if (card.rank == 0)
                continue;
            card.rank = ++rowsOfNumber[card.first];
            m_taken.append(card);
        }
        // The values of the other columns that go back, per card and per column.
        QHash<int, qint64> alsoOfCard;
        for (const AlsoColumn &also : std::as_const(m_also)) {
            UndoPlan::AlsoBack column{also.name(), 0};
            QHash<int, qint64> values;
            m_sql.select(undo.alsoValues(also), [&](const LibQuery &row) {
                values[row.intValue(0)] += row.int64Value(1);
                column.values += row.int64Value(1);
            });
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                alsoOfCard[it.key()] += it.value();
            m_alsoValues << values;
            plan.alsoBack << column;
        }
        for (TakenBack &taken : m_taken)
            taken.also = alsoOfCard.value(taken.card);
        if (m_loansByUpdate)
            return true;   // concluded once the loans' update has counted them
        conclude();
        return !plan.refused;
    }

    // With every figure known: the cards that go back, the loans lent since, and whether the undo
    // is refused (conflicts without partial, or nothing to change).
    void conclude()
    {
        UndoPlan &plan = m_undo.m_plan;
        for (const TakenBack &taken : std::as_const(m_taken)) {
            const UndoCard &card = m_undo.m_cards.at(taken.card);
            if (taken.rank != 1 || movesNothing(taken))
                continue;   // a number's readers, loans and values are on its first row
            // Loans under the new number beyond those the run moved there were lent since.
            plan.loansSince += std::max<qint64>(taken.loans - card.loans, 0);
            plan.back.append({taken.card, card.oldNumber == card.newNumber ? 0 : taken.readers, taken.loans, taken.also});
        }
        qint64 alsoValues = 0;
        for (const UndoPlan::AlsoBack &column : std::as_const(plan.alsoBack))
            alsoValues += column.values;
        // What the server would change; nothing at all is no undo.
        plan.nothingToUndo = plan.readersBack == 0 && plan.passwordsBack == 0 && plan.loansBack == 0 && alsoValues == 0;
        plan.refused = plan.nothingToUndo || ((!plan.conflicts.isEmpty() || !plan.alsoMissing.isEmpty()) && !m_undo.m_partial);
    }

    // Makes the changes; false when the undo turns out refused (see conclude()), before any change
    // but the loans' (which the transaction's rollback takes back).
    bool apply()
    {
        const UndoStatements undo(m_statements.cards(), m_server);
        UndoPlan &plan = m_undo.m_plan;
        // The undo's own record is written while the server makes the changes: it needs only the
        // plan and the loans' figures, and every change after it is checked against the plan before
        // the commit. Its error stops the undo as the changes' would; an error of theirs waits for it.
        std::future<void> recorded;
        const auto startRecord = [&] { recorded = std::async(std::launch::async, [this] { record(); }); };
        if (m_loansByUpdate) {
            // The loans each card's number takes back, as the server moved them (on the number's first row).
            QList<qint64> moved(m_undo.m_cards.size(), 0);
            m_sql.select(undo.moveLoansBack(), [&](const LibQuery &row) {
                forEachLine<2>(row.value(0), [&](const std::array<qint64, 2> &number, QStringView) {
                    if (!isCard(number[0]))
                        throw EAbort(QStringLiteral("移回借阅记录时数据库报告了记录里没有的一行（%1），系统没有做任何改动").arg(number[0]));
                    moved[number[0]] = number[1];
                });
            });
            plan.loansBack = 0;
            for (TakenBack &taken : m_taken) {
                taken.loans = moved.at(taken.card);
                plan.loansBack += taken.loans;
            }
            conclude();
            if (plan.refused)
                return false;
            startRecord();
        } else {
            startRecord();
            if (!m_statements.constraints().loansFollowReaders)
                plan.loansBack =
                    checkChangedRows(QStringLiteral("移回的借阅记录"), m_sql.exec(undo.moveLoansBack()), plan.loansBack);
        }
        for (qsizetype i = 0; i < m_also.size(); ++i) {
            UndoPlan::AlsoBack &column = plan.alsoBack[i];
            column.values = checkChangedRows(QStringLiteral("移回的%1").arg(column.column),
                                             m_sql.exec(undo.alsoBack(m_also[i])), column.values);
        }
        plan.passwordsBack =
            checkChangedRows(QStringLiteral("恢复原样的密码"), m_sql.exec(undo.passwordsBack()), plan.passwordsBack);
        plan.readersBack =
            checkChangedRows(QStringLiteral("恢复原证号的读者"), m_sql.exec(undo.readersBack()), plan.readersBack);
        RunChecks(m_sql, m_statements).checkDeferredKeys(QStringLiteral("撤销"));
        recorded.get();
        return true;
    }

    void finish()
    {
        for (const QString &drop : UndoStatements(m_statements.cards(), m_server).dropTable())
            m_sql.exec({drop});
    }

private:
    struct TakenBack
    {
        int card = 0;
        qint64 rank = 0;          // the row's place among the rows of its new number
        qint64 readers = 0;       // under the new number now
        qint64 follows = 0;       // of them with the card number as password
        qint64 empties = 0;       // with an empty one
        qint64 followFates = 0;   // the number's rows whose password the run made the card number (F, E)
        qint64 emptyFates = 0;    // ... or emptied (X)
        qint64 loans = 0;         // loans moving back (on the number's first row)
        qint64 also = 0;          // values of other columns moving back
        int first = 0;            // the card of the number's first row
    };

    // Each line of a value the server returned (lines joined by ';', or one), as its N integers
    // separated by commas, to `take(numbers, line)`; a line that is not that stops the undo.
    template<int N, typename Take>
    static void forEachLine(const QString &value, Take &&take)
    {
        for (const QStringView line : QStringView(value).tokenize(u';')) {
            std::array<qint64, N> numbers{};
            qsizetype at = 0;
            for (qsizetype i = 0; i < N; ++i) {
                qsizetype end = line.indexOf(u',', at);
                if (end < 0)
                    end = line.size();
                // Every number but the last ends at a comma.
                bool ok = (i + 1 < N) == (end < line.size());
                if (ok)
                    numbers[i] = line.sliced(at, end - at).trimmed().toLongLong(&ok);
                if (!ok)
                    throw EAbort(QStringLiteral("撤销的计划中有一行读不懂（%1），系统没有做任何改动").arg(line.left(200)));
                at = end + 1;
            }
            take(numbers, line);
        }
    }

    // A card of the record: the plan's rows name them by their place in it.
    bool isCard(qint64 seq) const { return seq >= 0 && seq < m_undo.m_cards.size(); }

    // A number found only in loans whose loans are gone (counted by their update): nothing of it moved.
    bool movesNothing(const TakenBack &taken) const
    {
        return m_undo.m_cards.at(taken.card).kind == UndoCard::Kind::LoanOnly && taken.loans == 0 && taken.also == 0;
    }

    bool columnExists(const AlsoColumn &also) const
    {
        const QSqlDatabase db = QSqlDatabase::database(LibConnection::DatabaseName, false);
        const QSqlRecord record = db.record(also.schema.isEmpty() ? also.table : also.schema + u'.' + also.table);
        const int at = record.indexOf(also.column);
        return !record.isEmpty() && at >= 0 && record.fieldName(at) == also.column;
    }

    // Every reader where the record holds numbers of at least half as many readers as the server
    // estimates there are; the readers under the record's numbers otherwise, or without an estimate.
    UndoStatements::Readers readersToPlan(const UndoStatements &undo, qsizetype loaded)
    {
        if (m_undo.m_forcedReaders)
            return *m_undo.m_forcedReaders;
        const QStringList estimate = undo.readersEstimate();
        if (estimate.isEmpty())
            return UndoStatements::Readers::OfTheRecord;
        qint64 readers = -1;
        m_sql.select(estimate, [&](const LibQuery &row) { readers = row.int64Value(0); });
        return readers > 0 && loaded * 2 >= readers ? UndoStatements::Readers::Every : UndoStatements::Readers::OfTheRecord;
    }

    static char16_t kindCode(UndoCard::Kind kind)
    {
        switch (kind) {
        case UndoCard::Kind::Reader:
            return u'R';
        case UndoCard::Kind::LoanOnly:
            return u'L';
        case UndoCard::Kind::AlsoOnly:
            break;
        }
        return u'A';
    }

    // Values of the columns padded with the loans that held the card's new number before the run,
    // in the columns still there.
    static qint64 alsoJoinedOf(const UndoCard &card, const QStringList &alsoMissing)
    {
        qint64 values = 0;
        for (const auto &[column, count] : card.alsoJoined) {
            if (!alsoMissing.contains(column))
                values += count;
        }
        return values;
    }

    // The inserts that load the record's cards into the working table, each its rows and values,
    // `perInsert` rows each, where the columns `alsoMissing` are gone. Only reads the record: a
    // thread of its own makes them while the server checks the tables and takes its locks.
    struct Insert
    {
        int rows = 0;
        QStringList parameters;
    };
    QList<Insert> insertsOf(int perInsert, bool byColumn, const QStringList &alsoMissing) const
    {
        const QList<UndoCard> &cards = m_undo.m_cards;
        // A number found only in a column that is gone needs nothing: it is not loaded.
        QList<int> loaded;
        loaded.reserve(cards.size());
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (cards[i].kind != UndoCard::Kind::AlsoOnly || !alsoMissing.contains(cards[i].also))
                loaded << int(i);
        }
        QList<Insert> inserts;
        for (qsizetype at = 0; at < loaded.size(); at += perInsert) {
            const int rows = int(std::min<qsizetype>(perInsert, loaded.size() - at));
            // The values of a row in the order of the table's columns, each to `put(column, value)`.
            const auto eachValue = [&](int i, auto &&put) {
                const int seq = loaded[at + i];
                const UndoCard &card = cards[seq];
                const char16_t kind = kindCode(card.kind);
                const char16_t password = char16_t(card.password);
                put(0, qint64(seq));
                put(1, QStringView(card.oldNumber));
                put(2, QStringView(card.newNumber));
                put(3, QStringView(&kind, 1));
                put(4, QStringView(&password, 1));
                put(5, card.loans);
                put(6, card.joinedLoans);
                put(7, alsoJoinedOf(card, alsoMissing));
            };
            Insert insert{rows, {}};
            QStringList &parameters = insert.parameters;
            if (byColumn) {
                // One array per column.
                std::vector<UndoStatements::ArrayText> columns;
                columns.reserve(UndoStatements::ParametersPerRow);
                for (int column = 0; column < UndoStatements::ParametersPerRow; ++column)
                    columns.emplace_back(rows);
                for (int i = 0; i < rows; ++i)
                    eachValue(i, [&](int column, auto value) { columns[column].add(value); });
                parameters.reserve(UndoStatements::ParametersPerRow);
                for (UndoStatements::ArrayText &column : columns)
                    parameters.append(column.take());
            } else {
                parameters.reserve(rows * UndoStatements::ParametersPerRow);
                for (int i = 0; i < rows; ++i) {
                    eachValue(i, [&](int, auto value) {
                        if constexpr (std::is_same_v<decltype(value), qint64>)
                            parameters.append(QString::number(value));
                        else
                            parameters.append(value.toString());
                    });
                }
            }
            inserts.append(std::move(insert));
        }
        return inserts;
    }

    // Loads the record's cards into the working table; returns how many.
    qsizetype loadCards(const UndoStatements &undo, const QList<Insert> &inserts)
    {
        qsizetype loaded = 0;
        for (const Insert &insert : inserts) {
            m_sql.exec(undo.insertRows(insert.rows), insert.parameters);
            loaded += insert.rows;
        }
        return loaded;
    }

    // The undo's own record: each reader from the run's new number back to its old one, with what
    // the undo did to its password (which a redo takes back), the loans and the other columns'
    // values that moved back. A number's readers that are left take its rows in order; of them the
    // first ones get the passwords that went back, as many as went back.
    void record()
    {
        ChangeSink *sink = m_undo.m_record;
        if (!sink)
            return;
        QList<qint64> followsLeft(m_undo.m_cards.size(), 0);
        QList<qint64> emptiesLeft(m_undo.m_cards.size(), 0);
        for (const TakenBack &taken : std::as_const(m_taken)) {
            const UndoCard &card = m_undo.m_cards.at(taken.card);
            const bool reader = card.kind == UndoCard::Kind::Reader;
            if ((reader && taken.rank > taken.readers) || movesNothing(taken))
                continue;   // fewer readers now than the run padded: the rest were deleted
            ChangedCard back{card.newNumber, card.oldNumber, reader, PasswordChange::Unchanged, taken.loans, 0};
            if (reader) {
                const int first = taken.first;
                if (taken.rank == 1) {
                    followsLeft[first] = taken.followFates > 0 ? taken.follows : 0;
                    emptiesLeft[first] = taken.emptyFates > 0 ? taken.empties : 0;
                }
                if ((card.password == 'F' || card.password == 'E') && followsLeft.at(first) > 0) {
                    --followsLeft[first];
                    back.password = card.password == 'F' ? PasswordChange::FollowsCard : PasswordChange::Emptied;
                } else if (card.password == 'X' && emptiesLeft.at(first) > 0) {
                    --emptiesLeft[first];
                    back.password = PasswordChange::WasEmpty;
                }
            }
            // A number found only in other columns is recorded by its values below.
            if (card.kind != UndoCard::Kind::AlsoOnly)
                sink->add(back);
            for (qsizetype i = 0; i < m_also.size(); ++i) {
                const qint64 values = m_alsoValues.at(i).value(taken.card);
                if (values == 0)
                    continue;
                ChangedCard moved{card.newNumber, card.oldNumber, false, PasswordChange::Unchanged, values, 0};
                moved.also = m_also.at(i).name();
                sink->add(moved);
            }
        }
    }

    UndoRun &m_undo;
    StatementRunner m_sql;
    PaddingStatements m_statements;
    PaddingStatements::Dialect m_server;
    QList<TakenBack> m_taken;
    bool m_loansByUpdate = false;
    // The columns padded with the loans that are there, and per column the values going back by card.
    QList<AlsoColumn> m_also;
    QList<QHash<int, qint64>> m_alsoValues;
};

UndoRun::UndoRun(LibQuery &query, PaddingRunView &view, QList<UndoCard> cards)
    : m_query(query), m_view(view), m_cards(std::move(cards))
{
}

void UndoRun::execute(Ending ending)
{
    QSqlDatabase db = QSqlDatabase::database(LibConnection::DatabaseName, false);
    const auto server = PaddingStatements::dialectFor(odbcDbmsName(db));
    const auto dialect = m_forcedDialect.value_or(server);
    Transaction transaction(db);
    Work work(*this, dialect, server);
    if (!work.plan() || !work.apply()) {
        transaction.rollBack();
        return;
    }
    work.finish();
    if (m_beforeCommit)
        m_beforeCommit();
    if (ending == Ending::Commit) {
        PaddingRun::commit(transaction);
    } else {
        transaction.rollBack();
    }
}
