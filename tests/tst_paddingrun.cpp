// The card-number padding run on real servers through ODBC: PostgreSQL in its own dialect (on
// varchar columns, and on text and char(n) ones), PostgreSQL speaking the SQL Server texts verbatim
// (with char(n) columns, so trailing blanks compare as SQL Server compares them), and SQLite (on
// varchar columns, and on columns without a declared type, which keep integers as integers). The
// same cases run on all of them, and every one must leave what SQL Server would. The backends and
// the run on them are support/RunFixture.h, shared with the tests of the units around the run
// (tst_libquery, tst_referencescan, tst_snapshotreader, tst_postgresqlplans).

#include "common/unGlobal.h"
#include "run/CheckStatements.h"
#include "run/AlsoColumn.h"
#include "run/PaddingRun.h"
#include "platform/Exceptions.h"
#include "support/PaddingModel.h"
#include "support/RunFixture.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

Q_DECLARE_METATYPE(model::Library)
Q_DECLARE_METATYPE(model::Columns)

class TestPaddingRun : public QObject, protected RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpBackends(); }
    void cleanupTestCase() { tearDownBackends(); }

    void dialectFromServerName_data()
    {
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<int>("dialect");
        QTest::newRow("sql server") << "Microsoft SQL Server" << int(Dialect::SqlServer);
        QTest::newRow("postgresql") << "PostgreSQL" << int(Dialect::PostgreSQL);
        QTest::newRow("sqlite") << "SQLite" << int(Dialect::SQLite);
        QTest::newRow("unknown") << "Adaptive Server Enterprise" << int(Dialect::SqlServer);
        QTest::newRow("empty") << "" << int(Dialect::SqlServer);
    }
    void dialectFromServerName()
    {
        QFETCH(QString, dbms);
        QFETCH(int, dialect);
        QCOMPARE(int(PaddingStatements::dialectFor(dbms)), dialect);
    }

    // Cases with their outcome written out by hand; each also checks the rules' second writing.
    void rules_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<model::Library>("before");
        QTest::addColumn<QString>("length");
        QTest::addColumn<model::Library>("after");
        QTest::addColumn<QStringList>("collisions");   // in the order of the passes
        QTest::addColumn<QList<int>>("passes");

        addBackendRows("worked example", [](QTestData &row) {
            row << library({{"7", "x"}, {"07", "y"}}, {"7", "07"}) << "4"
                << library({{"0007", "x"}, {"07", "y"}}, {"0007", "07"}) << QStringList{"07"} << QList<int>{1, 2};
        });
        addBackendRows("loan without reader", [](QTestData &row) {
            row << library({{"123", "p"}}, {"55", "123", "123456"}) << "5"
                << library({{"00123", "p"}}, {"00055", "00123", "123456"}) << QStringList{} << QList<int>{2, 3};
        });
        addBackendRows("collision within a pass", [](QTestData &row) {
            row << library({{"12", "a"}, {"0012", "b"}, {"34", "c"}}, {"12", "34", "0012"}) << "4"
                << library({{"12", "a"}, {"0012", "b"}, {"0034", "c"}}, {"12", "0034", "0012"}) << QStringList{"12"}
                << QList<int>{2};
        });
        addBackendRows("collisions across passes", [](QTestData &row) {
            row << library({{"1", "a"}, {"01", "b"}, {"001", "c"}}, {"1", "01", "001"}) << "4"
                << library({{"0001", "a"}, {"01", "b"}, {"001", "c"}}, {"0001", "01", "001"})
                << QStringList{"01", "001"} << QList<int>{1, 2, 3};
        });
        addBackendRows("loan padded onto a reader is left", [](QTestData &row) {
            row << library({{"5", "a"}, {"005", "b"}}, {"5"}) << "3" << library({{"5", "a"}, {"005", "b"}}, {"5"})
                << QStringList{"5"} << QList<int>{1};
        });
        addBackendRows("passwords", [](QTestData &row) {
            row << library({{"7", "7"}, {"8", ""}, {"9", QString()}, {"10", "secret"}, {"11", "011"}}) << "3"
                << library({{"007", "007"}, {"008", "008"}, {"009", QString()}, {"010", "secret"}, {"011", "011"}})
                << QStringList{} << QList<int>{1, 2};
        });
        addBackendRows("password of a reader left alone", [](QTestData &row) {
            row << library({{"7", "7"}, {"0007", "0007"}}) << "4" << library({{"7", "7"}, {"0007", "0007"}})
                << QStringList{"7"} << QList<int>{1};
        });
        addBackendRows("long and empty numbers untouched", [](QTestData &row) {
            row << library({{"", "z"}, {"123456789", "p"}, {"1234567890", "1234567890"}}, {"", "123456789"}) << "9"
                << library({{"", "z"}, {"123456789", "p"}, {"1234567890", "1234567890"}}, {"", "123456789"})
                << QStringList{} << QList<int>{};
        });
        addBackendRows("length 1 only marks and restores", [](QTestData &row) {
            row << library({{"7", "7"}, {"5", ""}, {"6", "x"}}, {"7"}) << "1"
                << library({{"7", "7"}, {"5", "5"}, {"6", "x"}}, {"7"}) << QStringList{} << QList<int>{};
        });
        addBackendRows("length 0", [](QTestData &row) {
            row << library({{"7", "x"}}, {"7"}) << "0" << library({{"7", "x"}}, {"7"}) << QStringList{} << QList<int>{};
        });
        addBackendRows("negative length", [](QTestData &row) {
            row << library({{"7", "x"}}, {"7"}) << "-5" << library({{"7", "x"}}, {"7"}) << QStringList{}
                << QList<int>{};
        });
        addBackendRows("length 9 runs eight passes", [](QTestData &row) {
            row << library({{"1", ""}, {"12", ""}, {"123", ""}, {"1234", ""}, {"12345", ""}, {"123456", ""},
                            {"1234567", ""}, {"12345678", ""}})
                << "9"
                << library({{"000000001", "000000001"}, {"000000012", "000000012"}, {"000000123", "000000123"},
                            {"000001234", "000001234"}, {"000012345", "000012345"}, {"000123456", "000123456"},
                            {"001234567", "001234567"}, {"012345678", "012345678"}})
                << QStringList{} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        });
        addBackendRows("only lengths that occur are run", [](QTestData &row) {
            row << library({{"123", "a"}, {"123456", "b"}}, {"12", "123"}) << " 9"
                << library({{"000000123", "a"}, {"000123456", "b"}}, {"000000012", "000000123"}) << QStringList{}
                << QList<int>{2, 3, 6};
        });
        // Above 13 a pass adds at most the literal's 12 zeros; the pass of the new length adds the rest.
        addBackendRows("length above 13: twelve zeros at a time", [](QTestData &row) {
            row << library({{"1", "1"}, {"12", "b"}}, {"1"}) << "$F"
                << library({{"000000000000001", "000000000000001"}, {"000000000000012", "b"}}, {"000000000000001"})
                << QStringList{} << QList<int>{1, 2, 13, 14};
        });
        // The 1-character number meets the 13-character reader after its first twelve zeros: it is
        // listed and keeps its loan, and the 13-character reader gets its one zero.
        addBackendRows("length above 13: collision after twelve zeros", [](QTestData &row) {
            row << library({{"7", "7"}, {"0000000000007", "x"}}, {"7"}) << "14"
                << library({{"7", "7"}, {"00000000000007", "x"}}, {"7"}) << QStringList{"7"} << QList<int>{1, 13};
        });
        // Six numbers left alone in the pass of 12 characters take the bar from 96 past its end (100)
        // to 0 and 1; the pass of 13 starts beyond the end (104) and its number takes the bar to 0.
        addBackendRows("length above 13: the progress starts again after the bar's end", [](QTestData &row) {
            const model::Library alone = library({{"100000000001", "a"}, {"00100000000001", "b"},
                                                  {"100000000002", "c"}, {"00100000000002", "d"},
                                                  {"100000000003", "e"}, {"00100000000003", "f"},
                                                  {"100000000004", "g"}, {"00100000000004", "h"},
                                                  {"100000000005", "i"}, {"00100000000005", "j"},
                                                  {"100000000006", "k"}, {"00100000000006", "l"},
                                                  {"1000000000007", "m"}, {"01000000000007", "n"}});
            row << alone << "14" << alone
                << QStringList{"100000000001", "100000000002", "100000000003", "100000000004", "100000000005",
                               "100000000006", "1000000000007"}
                << QList<int>{12, 13};
        });
        addBackendRows("length above 13: collision in the second pass of a number", [](QTestData &row) {
            row << library({{"5", "5"}, {"000000000000005", "y"}}, {"5", "5"}) << "15"
                << library({{"0000000000005", "0000000000005"}, {"000000000000005", "y"}},
                           {"0000000000005", "0000000000005"})
                << QStringList{"0000000000005"} << QList<int>{1, 13};
        });

        // Trailing blanks never count, whatever the column type: "7" collides with "000000007 ", so
        // reader and loan stay and 7 is listed (padding them would give two readers one number).
        addBackendRows("reader's number with a trailing blank is taken", [](QTestData &row) {
            row << library({{"7", "x"}, {"000000007 ", "y"}}, {"7"}) << "9"
                << library({{"7", "x"}, {"000000007 ", "y"}}, {"7"}) << QStringList{"7"} << QList<int>{1};
        });
        addBackendRows("password with a trailing blank follows its card", [](QTestData &row) {
            row << library({{"1234567", "1234567 "}, {"7654321 ", "7654321"}}) << "9"
                << library({{"001234567", "001234567"}, {"007654321", "007654321"}}) << QStringList{}
                << QList<int>{7};
        });
        addBackendRows("blank-only password is empty", [](QTestData &row) {
            row << library({{"12", " "}, {"34", "  "}, {"56", "x "}}) << "4"
                << library({{"0012", "0012"}, {"0034", "0034"}, {"0056", "x"}}) << QStringList{} << QList<int>{2};
        });
        // Cards with a trailing blank among passwords without one: the password that takes the card
        // number takes the new number, not the old one with its blank.
        addBackendRows("empty password of a card with a trailing blank", [](QTestData &row) {
            row << library({{"55 ", ""}, {"7", "7"}}, {"55"}) << "9"
                << library({{"000000055", "000000055"}, {"000000007", "000000007"}}, {"000000055"}) << QStringList{}
                << QList<int>{1, 2};
        });
        addBackendRows("password of a card with a trailing blank", [](QTestData &row) {
            row << library({{"55 ", "55"}, {"7", "x"}}, {"55 "}) << "9"
                << library({{"000000055", "000000055"}, {"000000007", "x"}}, {"000000055"}) << QStringList{}
                << QList<int>{1, 2};
        });
        addBackendRows("blanks after short numbers", [](QTestData &row) {
            row << library({{"5 ", "5"}, {"0005", "a"}, {"6 ", "b"}}, {"5 ", "6 ", "6"}) << "4"
                << library({{"5 ", "5"}, {"0005", "a"}, {"0006", "b"}}, {"5 ", "0006", "0006"}) << QStringList{"5"}
                << QList<int>{1};
        });
        // An integer is the card number (or password) it shows: integer 8 collides with "0008",
        // integer 7 and the text "7" are one number.
        addBackendRows("integers are the numbers they show", [](QTestData &row) {
            using model::integer;
            row << library({{integer(7), "7"}, {"0008", "p"}, {integer(8), integer(8)}, {"55", integer(55)}},
                           {integer(7), integer(8), "55"})
                << "4"
                << library({{"0007", "0007"}, {"0008", "p"}, {integer(8), integer(8)}, {"0055", "0055"}},
                           {"0007", integer(8), "0055"})
                << QStringList{"8"} << QList<int>{1, 2};
        });
        addBackendRows("collisions listed as the numbers show", [](QTestData &row) {
            row << library({{model::integer(12), "a"}, {"0012", "b"}, {"07", "c"}, {"0007", "d"}}) << "4"
                << library({{model::integer(12), "a"}, {"0012", "b"}, {"07", "c"}, {"0007", "d"}})
                << QStringList{"12", "07"} << QList<int>{2};
        });

        // Where the server folds case (and width), its comparison decides which number is taken.
        using model::Fold;
        const auto foldsCase = [](Fold fold) { return fold != Fold::Binary; };
        addBackendRows("loan that is a reader's padded number but for case", [&](QTestData &row, const Backend &backend) {
            const bool folds = foldsCase(backend.fold);
            row << library({{"000AB12", "x"}}, {"ab12"}) << "7"
                << library({{"000AB12", "x"}}, {folds ? "ab12" : "000ab12"}) << QStringList{} << QList<int>{4};
        });
        addBackendRows("case twin of a reader", [&](QTestData &row, const Backend &backend) {
            const bool folds = foldsCase(backend.fold);
            row << library({{"ab12", "ab12"}, {"000AB12", "q"}}, {"ab12", "AB12"}) << "7"
                << library({{folds ? "ab12" : "000ab12", folds ? "ab12" : "000ab12"}, {"000AB12", "q"}},
                           {folds ? "ab12" : "000ab12", "AB12"})
                << (folds ? QStringList{"ab12"} : QStringList{}) << QList<int>{4};
        });
        // An unrelated number with a trailing blank makes the statements compare trimmed values,
        // which must not lose the column's comparison.
        addBackendRows("case twin of a reader, values trimmed", [&](QTestData &row, const Backend &backend) {
            const bool folds = foldsCase(backend.fold);
            row << library({{"ab12", "p"}, {"000AB12", "q"}, {"99 ", "r"}}) << "7"
                << library({{folds ? "ab12" : "000ab12", "p"}, {"000AB12", "q"}, {"0000099", "r"}})
                << (folds ? QStringList{"ab12"} : QStringList{}) << QList<int>{2, 4};
        });
        addBackendRows("width twin of a reader", [&](QTestData &row, const Backend &backend) {
            const bool folds = backend.fold == Fold::CaseAndWidth;
            row << library({{"\uFF11\uFF12", "\uFF11\uFF12"}, {"0012", "q"}}, {"\uFF11\uFF12"}) << "4"
                << library({{folds ? "\uFF11\uFF12" : "00\uFF11\uFF12", folds ? "\uFF11\uFF12" : "00\uFF11\uFF12"}, {"0012", "q"}},
                           {folds ? "\uFF11\uFF12" : "00\uFF11\uFF12"})
                << (folds ? QStringList{"\uFF11\uFF12"} : QStringList{}) << QList<int>{2};
        });
        addBackendRows("password equal to the card number but for case", [&](QTestData &row, const Backend &backend) {
            const bool folds = foldsCase(backend.fold);
            row << library({{"AB1", "ab1"}, {"CD2", "x"}}) << "4"
                << library({{"0AB1", folds ? "0AB1" : "ab1"}, {"0CD2", "x"}}) << QStringList{} << QList<int>{3};
        });
    }
    void rules()
    {
        QFETCH(QString, backend);
        QFETCH(model::Library, before);
        QFETCH(QString, length);
        QFETCH(model::Library, after);
        QFETCH(QStringList, collisions);
        QFETCH(QList<int>, passes);

        // The rules' second writing agrees with the hand-written outcome.
        const model::Outcome predicted = model::run(before, StrToIntOr(length), m_backends[backend].fold);
        QCOMPARE(model::canonicalReaders(predicted.after.readers), model::canonicalReaders(after.readers));
        QCOMPARE(model::canonicalLoans(predicted.after.loans), model::canonicalLoans(after.loans));
        QCOMPARE(predicted.collisions(), collisions);

        const RunResult result = runOn(backend, before, length);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(after.readers));
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(after.loans));
        // Pass by pass, exactly the passes the lengths call for. Computed as a whole, the run shows the
        // passes of the readers' lengths (those of numbers found only in loans need no pass of their
        // own), each with its progress.
        const Backend &b = m_backends[backend];
        const bool byPasses = b.passByPass || b.forced == Dialect::SqlServer;
        if (byPasses) {
            QCOMPARE(result.passes, passes);
        } else {
            for (const int n : result.passes)
                QVERIFY2(passes.contains(n), qPrintable(QString::number(n)));
        }
        if (collisions.isEmpty()) {
            QCOMPARE(result.view.lines, QStringList{"处理成功完成!"});
        } else {
            QCOMPARE(result.view.lines.size(), 2);
            QCOMPARE(result.view.lines[0], QStringLiteral("以下条码修改后会与现有的条码重复,因此系统没有改动,请手工修改:"));
            QVERIFY(result.view.lines[1].startsWith(u' '));
            QCOMPARE(passByPass(result.view), passByPass(collisions));
        }
        QVERIFY(result.view.done);
        QVERIFY(!result.view.progressVisible);
        QCOMPARE(result.view.finished, 1);
        // The window's bar: each pass starts at n * 8, every number it leaves alone moves the bar one
        // step, and after 100 it starts again from 0. (A number left alone in pass n shows n characters.)
        QList<int> positions;
        for (const int n : result.passes) {
            int position = n * 8;
            positions << position;
            for (const QString &number : collisions) {
                if (number.size() == n) {
                    position = position < 100 ? position + 1 : 0;
                    positions << position;
                }
            }
        }
        QCOMPARE(result.view.positions, positions);
        // Every statement, the updates too, went out on a forward-only, read-only cursor, and the
        // driver kept it so (FreeTDS would otherwise open a server cursor for each).
        // (The SQLite driver knows one concurrency only, "lock".)
        QCOMPARE(result.view.forwardOnly.size(), result.statements.size());
        for (qsizetype i = 0; i < result.statements.size(); ++i) {
            QVERIFY2(result.view.forwardOnly[i], qPrintable(result.statements[i]));
            QVERIFY2(result.view.readOnly[i] || backend.startsWith(QStringLiteral("sqlite")), qPrintable(result.statements[i]));
        }
    }

    // Computed as a whole, the readers left alone are listed in the order of their numbers within
    // each pass, whatever order the tables hold them in: a preview and its apply list them alike.
    // (Pass by pass, the order within a pass is the server's.)
    void leftAloneInOrderWithinPass_data()
    {
        QTest::addColumn<QString>("backend");
        for (auto it = m_backends.cbegin(); it != m_backends.cend(); ++it) {
            if (!it.value().passByPass && !it.value().forced && inMatrix(it.key()))
                QTest::newRow(qPrintable(it.key())) << it.key();
        }
    }
    void leftAloneInOrderWithinPass()
    {
        QFETCH(QString, backend);
        // Each reader's padded twin is there already; the readers go in against the order of their
        // numbers, the twins too.
        const model::Library before = library({{"9", "a"}, {"8", "b"}, {"7", "c"}, {"3", "d"}, {"52", "e"}, {"41", "f"},
                                                {"0052", "g"}, {"0041", "h"}, {"0009", "i"}, {"0008", "j"}, {"0007", "k"},
                                                {"0003", "l"}},
                                               {"9", "3", "52"});
        for (const PaddingRun::Ending ending : {PaddingRun::Ending::RollBack, PaddingRun::Ending::Commit}) {
            m_ending = ending;
            const RunResult result = runOn(backend, before, QStringLiteral("4"));
            m_ending = PaddingRun::Ending::Commit;
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            QCOMPARE(collisionsShown(result.view), (QStringList{"3", "7", "8", "9", "41", "52"}));
        }
    }

private:
    // How a random library keeps trailing blanks, in each of the three columns: some values have them
    // and the column's type counts them (the statements compare that column trimmed), or no value
    // has them, or the column's type ignores them (PostgreSQL's char(n); SQLite's rtrim collation,
    // which the statements overrule, so there the values decide); and which of the two card-number
    // columns have an index.
    struct RandomColumns
    {
        struct Column
        {
            bool blanks = true;   // some values end in blanks
            bool typeIgnoresBlanks = false;
        };
        Column cards, passwords, loans;
        bool readersIndexed = false;
        bool loansIndexed = false;
    };

    // Seeds 1 to 8 give the three columns these trailing blanks (K: some values keep them and the type
    // counts them, so the statements compare the column trimmed; N: no value has them, the column is
    // compared as it stands; T: values have them and the type ignores them, also compared as it
    // stands): card numbers and passwords compared trimmed or as they stand in all four ways with
    // lengths up to 9, both mixed ways with lengths above 13 too. A type that cannot ignore blanks
    // without changing how the server folds case (citext, nocase), or that the backend's texts need
    // as it is, stays, and its values have no blanks. Each choice of the two indexes comes twice.
    static RandomColumns randomColumns(int seed, const Backend &backend)
    {
        // Cards, passwords, loans.
        static const char *const blanksBySeed[] = {"KKK", "KNN", "NKK", "TTT", "NNN", "KTN", "KNK", "TKT"};
        const QLatin1String blanks(blanksBySeed[(seed - 1) % 8]);
        const bool sqlite = backend.connectionString.contains(sqliteDriver());
        const auto column = [&](qsizetype at, bool typeMayIgnore) {
            RandomColumns::Column c;
            c.blanks = blanks[at] != u'N';
            c.typeIgnoresBlanks = blanks[at] == u'T';
            if (c.typeIgnoresBlanks && !typeMayIgnore)
                c = {false, false};
            // SQLite's statements name pe_id's collation on every value they compare, so there the
            // values decide: rtrim goes on a column whose values have no blanks.
            else if (c.typeIgnoresBlanks && sqlite)
                c.blanks = false;
            return c;
        };
        const QString cards = backend.columns.readerCard;
        RandomColumns columns;
        const bool foldsByType =
            cards == QStringLiteral("citext") || (sqlite && cards.contains(QStringLiteral(" collate ")));
        columns.cards = column(0, !backend.forced && !foldsByType);
        columns.passwords = column(1, !backend.forced);
        columns.loans = column(2, !backend.forced);
        columns.readersIndexed = ((seed - 1) & 1) != 0;
        columns.loansIndexed = ((seed - 1) & 2) != 0;
        return columns;
    }

    // The library without trailing blanks where the columns have none.
    static model::Library withBlanksOf(model::Library lib, const RandomColumns &columns)
    {
        const auto trim = [](QString &value) {
            if (!value.isNull() && !value.startsWith(u'#')) {
                while (value.endsWith(u' '))
                    value.chop(1);
            }
        };
        for (model::Reader &reader : lib.readers) {
            if (!columns.cards.blanks)
                trim(reader.id);
            if (!columns.passwords.blanks)
                trim(reader.password);
        }
        if (!columns.loans.blanks) {
            for (QString &loan : lib.loans)
                trim(loan);
        }
        return lib;
    }

    // The backend's column types, each one counting trailing blanks or ignoring them as the columns
    // ask, where the backend's comparison allows it: PostgreSQL's citext readers' numbers and SQLite's
    // nocase ones stay (they decide how the server folds case); the SQL Server texts need char(n).
    static model::Columns columnTypes(const Backend &backend, const RandomColumns &columns)
    {
        const bool pg = backend.connectionString.contains(pgDriver());
        const bool sqlite = backend.connectionString.contains(sqliteDriver());
        const auto type = [&](const QString &given, int width, const RandomColumns::Column &column, bool cards) {
            if (backend.forced || !(pg || sqlite))
                return given;
            if (pg) {
                if (!column.typeIgnoresBlanks)
                    return given.startsWith(QStringLiteral("char(")) ? QStringLiteral("var") + given : given;
                if (given.startsWith(QStringLiteral("varchar(")))
                    return given.mid(3);
                if (given == QStringLiteral("text") || (given == QStringLiteral("citext") && !cards))
                    return QStringLiteral("char(%1)").arg(width);
                return given;
            }
            const qsizetype collate = given.indexOf(QStringLiteral(" collate "));
            if (!column.typeIgnoresBlanks || (cards && collate >= 0))
                return given;
            return ((collate >= 0 ? given.left(collate) : given) + QStringLiteral(" collate rtrim")).trimmed();
        };
        return {type(backend.columns.readerCard, 20, columns.cards, true),
                type(backend.columns.loanCard, 18, columns.loans, false),
                type(backend.columns.password, 20, columns.passwords, false)};
    }

    static QStringList indexes(const RandomColumns &columns)
    {
        QStringList sql{QStringLiteral("select 1")};
        if (columns.readersIndexed)
            sql << QStringLiteral("create index lib_people_pe_id on lib_people (pe_id)");
        if (columns.loansIndexed)
            sql << QStringLiteral("create index lib_jieshu_js_libcard on lib_jieshu (js_libcard)");
        return sql;
    }

    // A random library as the seed's columns hold it: the library, its length, the column types and
    // the indexes to make.
    struct RandomCase
    {
        model::Library before;
        int length = 0;
        model::Columns types;
        QStringList indexes;
    };
    RandomCase randomCase(int seed, const QString &backend) const
    {
        const Backend &b = m_backends[backend];
        const auto [lib, length] = randomLibrary(seed);
        const RandomColumns columns = randomColumns(seed, b);
        return {withBlanksOf(lib, columns), length, columnTypes(b, columns), indexes(columns)};
    }

private slots:
    // Random libraries with short numbers, padded twins, unknown cards, trailing blanks, blank
    // passwords and integers: the run leaves exactly what the rules predict, on every server, with
    // the card numbers, passwords and loans compared trimmed or as they stand, indexed or not.
    void matchesTheRules_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 8; ++seed) {
            addBackendRows(qPrintable(QStringLiteral("seed %1").arg(seed)), [seed](QTestData &row) { row << seed; });
        }
    }
    void matchesTheRules()
    {
        QFETCH(QString, backend);
        QFETCH(int, seed);
        const RandomCase c = randomCase(seed, backend);
        const model::Outcome predicted = model::run(c.before, c.length, m_backends[backend].fold);
        const RunResult result = runOn(backend, c.before, QString::number(c.length), c.indexes, c.types);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(predicted.after.readers));
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(predicted.after.loans));
        QCOMPARE(passByPass(result.view), passByPass(predicted.collisions()));
    }

    // The report of a run (its figures and the record of changed cards) reads with the run's own
    // comparisons: on random libraries with trailing blanks and integers it is exactly the
    // difference of the tables before and after, row for row (old and new number, what happened to
    // the password, loans moved, numbers found only in loans), and a preview (rolled back) reports
    // the same and changes nothing.
    void reportMatchesTheRules_data() { matchesTheRules_data(); }
    void reportMatchesTheRules()
    {
        QFETCH(QString, backend);
        QFETCH(int, seed);
        const RandomCase c = randomCase(seed, backend);
        checkReport(backend, c.before, c.length, c.indexes, c.types);
    }

    // The record gives the server's own answers where it folds case and width: a loan belongs to the
    // reader whose number it equals by the server's comparison, and a loan taken for a reader's
    // padded number is left as the run leaves it. With and without a record the run does the same.
    void recordFollowsTheServersComparison_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<model::Library>("before");
        QTest::addColumn<int>("length");
        addBackendRows("loan that is a reader's padded number but for case",
                       [](QTestData &row) { row << library({{"000AB12", "x"}}, {"ab12"}) << 7; });
        addBackendRows("loans of a reader in another case",
                       [](QTestData &row) { row << library({{"A12", "A12"}}, {"a12", "a12"}) << 5; });
        addBackendRows("case twins", [](QTestData &row) {
            row << library({{"ab12", "ab12"}, {"000AB12", "q"}, {"AB7", ""}}, {"ab12", "AB12", "ab7", "Ab7"}) << 7;
        });
        addBackendRows("width twins", [](QTestData &row) {
            row << library({{"\uFF11\uFF12", "12"}, {"0012", "q"}, {"\uFF13", "3"}}, {"\uFF11\uFF12", "3", "\uFF13"}) << 4;
        });
    }
    void recordFollowsTheServersComparison()
    {
        QFETCH(QString, backend);
        QFETCH(model::Library, before);
        QFETCH(int, length);
        checkReport(backend, before, length);
        const model::Outcome predicted = model::run(before, length, m_backends[backend].fold);
        const RunResult result = runOn(backend, before, QString::number(length));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(predicted.after.readers));
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(predicted.after.loans));
    }

    // The length is read before the run touches the connection (PaddingRun::execute), the same way
    // whatever the backend: one PostgreSQL and one SQLite backend show that nothing is sent and
    // nothing changes.
    void invalidLengthChangesNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("length");
        for (const char *length : {"", "abc", "9 ", "2147483648", "$"}) {
            for (const QString &backend : {QStringLiteral("pg"), QStringLiteral("sqlite")}) {
                QTest::newRow(qPrintable(QStringLiteral("%1: '%2'").arg(backend, QLatin1String(length))))
                    << backend << QString::fromLatin1(length);
            }
        }
    }
    void invalidLengthChangesNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QString, length);
        const model::Library before = library({{"7", "7"}, {"07", ""}}, {"7"});
        const RunResult result = runOn(backend, before, length);
        QCOMPARE(result.error, QStringLiteral("'%1' is not a valid integer value").arg(length));
        QVERIFY(result.statements.isEmpty());
        checkNothingChanged(result, before);
    }

    // The checks before anything changes. Refused: a reader without a card number (which would make
    // every "not in" test unknown and pad nothing), a database without the tables and columns the
    // run uses, a card-number column of a numeric type, a card number that would be padded beyond
    // its column, a password that the last step would set to a number longer than its column.
    // Let through: a narrow column that nothing would overflow (an empty error below).
    void checksBeforeChanging_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<model::Library>("before");
        QTest::addColumn<QString>("length");
        QTest::addColumn<model::Columns>("columns");
        QTest::addColumn<QStringList>("extraSql");
        QTest::addColumn<QString>("error");
        const QString done = QStringLiteral("，系统没有做任何改动");

        addBackendRows("reader without a number", [&](QTestData &row, const Backend &backend) {
            row << library({{"7", "7"}, {QString(), "x"}, {QString(), ""}}, {"7"}) << "9" << backend.columns << QStringList{}
                << QStringLiteral("读者表中有2条记录的借书证号为空(NULL)，系统没有做任何改动。请先处理这些记录");
        });

        // Widths of the readers' card number, the loans' card number and the password, in the
        // backend's bounded type.
        const auto widths = [](const Backend &backend, int reader, int loan, int password) {
            const auto type = [&](int width) { return backend.boundedType.arg(width); };
            return model::Columns{type(reader), type(loan), type(password)};
        };
        const auto cardTooLong = [&](int length, const char *column, int width) {
            return QStringLiteral("借书证长度%1超过了字段%2能存放的长度%3").arg(length).arg(QLatin1String(column)).arg(width) + done;
        };
        const auto passwordTooLong = [&](int length, int width) {
            return QStringLiteral("有读者的密码处理后会是%1位的借书证号，超过了字段lib_people.pe_passwd能存放的长度%2")
                       .arg(length)
                       .arg(width)
                + done;
        };
        addBackendRows("typing slip", [&](QTestData &row, const Backend &backend) {
            row << library({{"7", "7"}}, {"7"}) << "99999999" << widths(backend, 20, 18, 20) << QStringList{}
                << cardTooLong(99999999, "lib_jieshu.js_libcard", 18);
        });
        addBackendRows("one more than the loans' column holds", [&](QTestData &row, const Backend &backend) {
            row << library({{"7", "7"}}, {"7"}) << "19" << widths(backend, 20, 18, 20) << QStringList{}
                << cardTooLong(19, "lib_jieshu.js_libcard", 18);
        });
        addBackendRows("readers' column too narrow", [&](QTestData &row, const Backend &backend) {
            row << library({{"123456", "x"}, {"7", "y"}}) << "9" << widths(backend, 6, 18, 20) << QStringList{}
                << cardTooLong(9, "lib_people.pe_id", 6);
        });
        addBackendRows("loans' column too narrow, but no loan to pad", [&](QTestData &row, const Backend &backend) {
            row << library({{"7", "x"}}, {"", QString()}) << "9" << widths(backend, 20, 6, 20) << QStringList{} << QString();
        });
        addBackendRows("marked password longer than its column", [&](QTestData &row, const Backend &backend) {
            row << library({{"123", "123"}, {"45", "x"}}) << "9" << widths(backend, 20, 18, 8) << QStringList{}
                << passwordTooLong(9, 8);
        });
        addBackendRows("password column narrower than the length, no password to set", [&](QTestData &row, const Backend &backend) {
            row << library({{"123", "secret"}, {"123456789", "x"}, {"45", QString()}}, {"123"}) << "9"
                << widths(backend, 20, 18, 8) << QStringList{} << QString();
        });
        addBackendRows("long card copied into an empty password", [&](QTestData &row, const Backend &backend) {
            row << library({{"12", "12"}, {"123456789", ""}}) << "4" << widths(backend, 20, 18, 8) << QStringList{}
                << passwordTooLong(9, 8);
        });
        addBackendRows("long card copied into a blank password", [&](QTestData &row, const Backend &backend) {
            row << library({{"123456789", " "}}) << "4" << widths(backend, 20, 18, 8) << QStringList{}
                << passwordTooLong(9, 8);
        });
        addBackendRows("long card copied, length 1", [&](QTestData &row, const Backend &backend) {
            row << library({{"1234567890", ""}}) << "1" << widths(backend, 20, 18, 8) << QStringList{}
                << passwordTooLong(10, 8);
        });
        addBackendRows("long card with its own password", [&](QTestData &row, const Backend &backend) {
            row << library({{"123456789", "x"}, {"1", "1"}}) << "4" << widths(backend, 20, 18, 8) << QStringList{}
                << QString();
        });

        // Unbounded text holds the limit of 255.
        const model::Columns pgText{QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("text")};
        const model::Columns untyped{QString(), QString(), QString()};
        for (const auto &[name, columns] : {std::pair{"pg", pgText}, std::pair{"sqlite", untyped}}) {
            QTest::addRow("%s: unbounded columns, typing slip", name)
                << name << library({{"7", "7"}}, {"7"}) << "300" << columns << QStringList{}
                << QStringLiteral("借书证长度300超过了255") + done;
            QTest::addRow("%s: unbounded columns, long length", name)
                << name << library({{"7", "7"}}, {"7"}) << "40" << columns << QStringList{} << QString();
        }

        // Card-number columns that cannot keep leading zeros.
        const auto numeric = [&](const char *columns) {
            return QStringLiteral("字段%1是数值类型，存不下借书证号前面补的0，系统没有做任何改动。请先把它改成字符类型")
                .arg(QString::fromUtf8(columns));
        };
        addBackendRows("readers' numbers are integers", [&](QTestData &row, const Backend &backend) {
            model::Columns columns = backend.columns;
            columns.readerCard = QStringLiteral("integer");
            row << library({{"7", "7"}}, {"7"}) << "9" << columns << QStringList{} << numeric("lib_people.pe_id");
        });
        const auto numericRow = [&](const char *backend, const char *name, const char *length,
                                    const model::Columns &columns, const char *refused) {
            QTest::addRow("%s: %s", backend, name) << backend << library({{"7", "7"}}, {"7"}) << length << columns
                                                   << QStringList{} << numeric(refused);
        };
        const auto pg = m_backends[QStringLiteral("pg")].columns;
        const auto sqlite = m_backends[QStringLiteral("sqlite")].columns;
        numericRow("pg", "loans' numbers are numeric", "9", {pg.readerCard, QStringLiteral("numeric(12,0)"), pg.password},
                   "lib_jieshu.js_libcard");
        numericRow("pg", "both bigint, length 1", "1", {QStringLiteral("bigint"), QStringLiteral("bigint"), pg.password},
                   "lib_people.pe_id、lib_jieshu.js_libcard");
        numericRow("pg-sqlserver-texts", "smallint", "9",
                   {QStringLiteral("smallint"), QStringLiteral("char(18)"), QStringLiteral("char(20)")}, "lib_people.pe_id");
        // SQLite goes by the declared type: "string" and "decimal" have numeric affinity.
        numericRow("sqlite", "loans' numbers declared string", "9", {sqlite.readerCard, QStringLiteral("string"), sqlite.password},
                   "lib_jieshu.js_libcard");
        numericRow("sqlite", "readers' numbers declared decimal(12)", "9",
                   {QStringLiteral("decimal(12)"), sqlite.loanCard, sqlite.password}, "lib_people.pe_id");

        // Tables and columns missing: the data source points at another database.
        const auto missing = [&](const char *what) {
            return QStringLiteral("数据库中没有%1，系统没有做任何改动。请确认数据源指向的是图书馆的数据库").arg(QString::fromUtf8(what));
        };
        for (const char *name : {"pg", "sqlite"}) {
            const model::Columns columns = m_backends[QLatin1String(name)].columns;
            QTest::addRow("%s: empty database", name)
                << name << library({{"7", "7"}}, {"7"}) << "9" << columns
                << QStringList{"drop table lib_people", "drop table lib_jieshu"} << missing("表lib_people、表lib_jieshu");
            QTest::addRow("%s: no loans table", name) << name << library({{"7", "7"}}, {"7"}) << "1" << columns
                                                      << QStringList{"drop table lib_jieshu"} << missing("表lib_jieshu");
            QTest::addRow("%s: no password column", name)
                << name << library({{"7", "7"}}, {"7"}) << "9" << columns
                << QStringList{"alter table lib_people drop column pe_passwd"} << missing("字段lib_people.pe_passwd");
            QTest::addRow("%s: card-number columns renamed", name)
                << name << library({{"7", "7"}}, {"7"}) << "9" << columns
                << QStringList{"alter table lib_people rename column pe_id to pe_card",
                               "alter table lib_jieshu rename column js_libcard to js_card"}
                << missing("字段lib_people.pe_id、字段lib_jieshu.js_libcard");
        }
    }
    void checksBeforeChanging()
    {
        QFETCH(QString, backend);
        QFETCH(model::Library, before);
        QFETCH(QString, length);
        QFETCH(model::Columns, columns);
        QFETCH(QStringList, extraSql);
        QFETCH(QString, error);
        const RunResult result = runOn(backend, before, length, extraSql, columns);
        if (error.isEmpty()) {
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            const model::Outcome predicted = model::run(before, length.toInt(), m_backends[backend].fold);
            QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(predicted.after.readers));
            QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(predicted.after.loans));
            QVERIFY(result.view.done);
            return;
        }
        QCOMPARE(result.error, error);
        checkWindowAsAtTheError(result);
        // Where the tables are as made, they are unchanged (the others cannot be read back the same
        // way); and no statement but the locks and the checks' reached the server.
        if (extraSql.isEmpty())
            checkNothingChanged(result, before);
        for (const QString &statement : result.statements) {
            const bool lock = statement.startsWith(QStringLiteral("lock table"))
                || statement == QStringLiteral("update lib_people set pe_id=pe_id where 0\r\n");
            QVERIFY2(lock || statement.startsWith(QStringLiteral("select")) || statement.startsWith(QStringLiteral("set local"))
                         || statement.startsWith(QStringLiteral("pragma")),
                     qPrintable(statement));
        }
    }

    // On a server that tells case and width apart, the report names the short numbers whose padded
    // form differs from another reader's number only in case or width (the run makes both); where
    // the server folds them, the run leaves such numbers alone and there is nothing to name.
    void caseTwins_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows("twins", [](QTestData &) {});
    }
    void caseTwins()
    {
        QFETCH(QString, backend);
        const Backend &b = m_backends[backend];
        const model::Library before =
            library({{"ab12", "p"}, {"000AB12", "q"}, {"\uFF11\uFF12", "r"}, {"0000012", "s"}, {"12345", "t"}}, {"ab12"});
        PaddingReport report;
        report.findCaseTwins = true;
        m_report = &report;
        m_ending = PaddingRun::Ending::RollBack;
        const RunResult result = runOn(backend, before, "7");
        m_report = nullptr;
        m_ending = PaddingRun::Ending::Commit;
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QStringList found;
        for (const CaseTwin &twin : std::as_const(report.caseTwins))
            found << twin.number + u'|' + twin.padded + u'|' + twin.other;
        found.sort();
        QStringList expected;
        const bool pg = b.connectionString.contains(pgDriver()) && !b.forced;
        const bool sqlite = b.connectionString.contains(sqliteDriver());
        if (b.fold == model::Fold::Binary && (pg || sqlite))
            expected << QStringLiteral("ab12|000ab12|000AB12");
        // Width is folded where the server can (PostgreSQL's normalize() on a UTF-8 database).
        if (b.fold == model::Fold::Binary && pg)
            expected << QStringLiteral("\uFF11\uFF12|00000\uFF11\uFF12|0000012");
        expected.sort();
        QCOMPARE(found, expected);
    }

    // The run keeps every other writer of both tables out from its start to its commit, so that
    // everything in them at the commit has been through it; readers go on reading. Another session
    // that holds a lock first makes the run wait, for as long as its lock timeout says.
    void locks_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("desk");          // a second connection's own settings
        QTest::addColumn<QStringList>("holdLock");  // statements a desk session runs and keeps open
        // Whether the desk lends during a preview: computed as a whole on PostgreSQL it reads a
        // snapshot and holds no lock; SQLite's shared lock lets no writer commit while it reads; the
        // preview of the pass-by-pass statements makes the changes and holds the run's locks.
        QTest::addColumn<bool>("lendsDuringPreview");
        QTest::newRow("pg") << "pg" << QStringLiteral("set lock_timeout = '300ms'")
                            << QStringList{QStringLiteral("update lib_jieshu set js_book = 'desk' where js_id = 1")} << true;
        QTest::newRow("pg-sqlserver-texts") << "pg-sqlserver-texts" << QStringLiteral("set lock_timeout = '300ms'")
                                            << QStringList{QStringLiteral("update lib_jieshu set js_book = 'desk' where js_id = 1")}
                                            << false;
        QTest::newRow("sqlite") << "sqlite" << QString()
                                << QStringList{QStringLiteral("update lib_jieshu set js_book = 'desk' where js_id = 1")} << false;
    }
    void locks()
    {
        QFETCH(QString, backend);
        QFETCH(QString, desk);
        QFETCH(QStringList, holdLock);
        QFETCH(bool, lendsDuringPreview);
        const bool sqlite = backend.startsWith(QStringLiteral("sqlite"));
        // The desk gives up on a lock after 300 ms.
        QString deskConnection = m_backends[backend].connectionString;
        if (sqlite)
            deskConnection += QStringLiteral(";Timeout=300");
        const model::Library before = library({{"7", "7"}, {"12", "x"}}, {"7", "12", "7"});

        // During the run (just before its commit) the desk can read both tables but cannot lend.
        QString readDuringRun;
        QString lendDuringRun;
        m_beforeCommit = [&] {
            try {
                const QList<QStringList> rows =
                    selectRows(deskConnection, QStringLiteral("select count(*) from lib_people where pe_id = '7'"));
                readDuringRun = rows.value(0).value(0);
            } catch (const std::exception &error) {
                readDuringRun = QString::fromStdString(error.what());
            }
            try {
                QStringList statements{QStringLiteral("insert into lib_jieshu values (99, '12', 'desk')")};
                if (!desk.isEmpty())
                    statements.prepend(desk);
                execSql(deskConnection, statements);
                lendDuringRun = QStringLiteral("lent");
            } catch (const std::exception &error) {
                lendDuringRun = QString::fromStdString(error.what());
            }
        };
        const RunResult result = runOn(backend, before, "4");
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(readDuringRun, QStringLiteral("1"));   // the tables as before the run: the run is not committed
        QVERIFY2(lendDuringRun != QStringLiteral("lent"), "a loan was written during the run");
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(model::run(before, 4).after.loans));

        // A preview, with the same desk at the same moment (all of it read, nothing rolled back yet).
        m_ending = PaddingRun::Ending::RollBack;
        const RunResult previewed = runOn(backend, before, "4");
        m_ending = PaddingRun::Ending::Commit;
        m_beforeCommit = nullptr;
        QVERIFY2(previewed.error.isEmpty(), qPrintable(previewed.error));
        QCOMPARE(readDuringRun, QStringLiteral("1"));
        QVERIFY2((lendDuringRun == QStringLiteral("lent")) == lendsDuringPreview, qPrintable(lendDuringRun));
        if (lendsDuringPreview) {
            // Reading, the preview sent no change and took no lock.
            for (const QString &statement : previewed.statements) {
                QVERIFY2(!statement.startsWith(QStringLiteral("update"), Qt::CaseInsensitive)
                             && !statement.startsWith(QStringLiteral("lock"), Qt::CaseInsensitive),
                         qPrintable(statement));
            }
        }

        // A desk session that holds a lock: the run waits for it, and gives up after its lock timeout
        // with nothing changed.
        const QString runConnection = m_backends[backend].connectionString;
        if (sqlite)
            m_backends[backend].connectionString = deskConnection;
        QSqlDatabase held = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("desk"));
        held.setDatabaseName(m_backends[backend].connectionString);
        QVERIFY2(held.open(), qPrintable(held.lastError().text()));
        {
            QSqlDatabase db = prepare(m_backends[backend], before);
            db.close();
        }
        closeLibDB();
        QVERIFY(held.transaction());
        {
            QSqlQuery deskQuery(held);
            for (const QString &statement : holdLock)
                QVERIFY2(deskQuery.exec(statement), qPrintable(deskQuery.lastError().text()));
        }
        m_lockTimeout = 1;
        QElapsedTimer waited;
        waited.start();
        m_keepTables = true;
        const RunResult refused = runOn(backend, before, "4");
        m_keepTables = false;
        m_backends[backend].connectionString = runConnection;
        m_lockTimeout = 0;
        QVERIFY(held.rollback());
        held.close();
        held = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("desk"));
        // (SQLite's driver waits for the data source's Timeout, here 300 ms, whatever the run asks.)
        QVERIFY2(refused.error.contains(sqlite ? QStringLiteral("等到了数据源设置的等待时间(Timeout)也没能锁定")
                                               : QStringLiteral("等了1秒也没能锁定")),
                 qPrintable(refused.error));
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
        checkNothingChanged(refused, before);
    }

    // A column of another table that holds card numbers (fines) is padded with the loans, by their
    // rule, in the same run, and recorded; a name that is not such a column is refused before any
    // change.
    void alsoColumns_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("also");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("setup");   // after lib_fine (fi_id, fi_card, fi_date) holds the fines
        QTest::addColumn<QString>("probe");       // the padded column, read back in the fines' order
        const QString fines = QStringLiteral("select fi_card from lib_fine order by fi_id");
        addBackendRows("fines", [&](QTestData &row) { row << "lib_fine.fi_card" << QString() << QStringList{} << fines; });
        for (const char *backend : {"pg", "sqlite"}) {
            QTest::addRow("%s: the readers' own column", backend) << backend << "lib_people.pe_id" << "处理本来就改动的字段" << QStringList{} << fines;
            QTest::addRow("%s: no such column", backend) << backend << "lib_fine.fi_cards" << "数据库中没有字段lib_fine.fi_cards" << QStringList{} << fines;
            QTest::addRow("%s: a number column", backend) << backend << "lib_fine.fi_id" << "是数值类型" << QStringList{} << fines;
        }
        // The names as the README and the preview's scan write them: quoted, with a schema, in mixed
        // case; each looked for as the identifier it is.
        const QStringList mixedCase{QStringLiteral("drop table if exists \"LibFine\""),
                                    QStringLiteral("create table \"LibFine\" (fi_id integer, c varchar(20))"),
                                    QStringLiteral("insert into \"LibFine\" select fi_id, fi_card from lib_fine")};
        const QString mixedProbe = QStringLiteral("select c from \"LibFine\" order by fi_id");
        QTest::newRow("pg: quoted mixed case") << "pg" << "\"LibFine\".c" << QString() << mixedCase << mixedProbe;
        QTest::newRow("pg: schema, quoted") << "pg" << "public.\"LibFine\".c" << QString() << mixedCase << mixedProbe;
        QTest::newRow("pg: schema, as the scan names it") << "pg" << "public.LibFine.c" << QString() << mixedCase << mixedProbe;
        QTest::newRow("pg: case of the column differs") << "pg" << "LibFine.C" << "数据库中没有字段LibFine.C" << mixedCase << mixedProbe;
        QTest::newRow("pg: case of the table differs") << "pg" << "libfine.c" << "数据库中没有字段libfine.c" << mixedCase << mixedProbe;
        QTest::newRow("pg: no such schema") << "pg" << "nowhere.lib_fine.fi_card" << "数据库中没有字段nowhere.lib_fine.fi_card" << QStringList{} << fines;
        QTest::newRow("pg: a date column") << "pg" << "lib_fine.fi_date" << "字段lib_fine.fi_date是date类型" << QStringList{} << fines;
        QTest::newRow("pg: a bytea column")
            << "pg" << "lib_fine.fi_blob" << "字段lib_fine.fi_blob是bytea类型"
            << QStringList{QStringLiteral("alter table lib_fine add column fi_blob bytea")} << fines;
        QTest::newRow("pg: a domain over text")
            << "pg" << "lib_fine.fi_code" << QString()
            << QStringList{QStringLiteral("drop domain if exists card_code cascade"), QStringLiteral("create domain card_code as varchar(20)"),
                           QStringLiteral("alter table lib_fine add column fi_code card_code"), QStringLiteral("update lib_fine set fi_code = fi_card")}
            << QStringLiteral("select fi_code from lib_fine order by fi_id");
        QTest::newRow("pg: the readers' own column, with its schema") << "pg" << "public.lib_people.pe_passwd" << "处理本来就改动的字段" << QStringList{} << fines;
        QTest::newRow("pg: a table of the same name in another schema")
            << "pg" << "other.lib_people.pe_id" << QString()
            << QStringList{QStringLiteral("drop schema if exists other cascade"), QStringLiteral("create schema other"),
                           QStringLiteral("create table other.lib_people (fi_id integer, pe_id varchar(20))"),
                           QStringLiteral("insert into other.lib_people select fi_id, fi_card from lib_fine")}
            << QStringLiteral("select pe_id from other.lib_people order by fi_id");
        QTest::newRow("sqlite: names ignore case") << "sqlite" << "LIBFINE.C" << QString() << mixedCase << mixedProbe;
        QTest::newRow("sqlite: quoted") << "sqlite" << "\"LibFine\".c" << QString() << mixedCase << mixedProbe;
        QTest::newRow("sqlite: the main schema") << "sqlite" << "main.lib_fine.fi_card" << QString() << QStringList{} << fines;
        QTest::newRow("sqlite: the readers' own column, with its schema") << "sqlite" << "main.lib_people.pe_id" << "处理本来就改动的字段" << QStringList{} << fines;
        QTest::newRow("sqlite: no such schema") << "sqlite" << "other.lib_fine.fi_card" << "数据库中没有字段other.lib_fine.fi_card" << QStringList{} << fines;
        QTest::newRow("sqlite: a date column") << "sqlite" << "lib_fine.fi_date" << "是数值类型" << QStringList{} << fines;
    }
    void alsoColumns()
    {
        QFETCH(QString, backend);
        QFETCH(QString, also);
        QFETCH(QString, error);
        QFETCH(QStringList, setup);
        QFETCH(QString, probe);
        const Backend &b = m_backends[backend];
        const QString text = b.columns.loanCard.isEmpty() ? QString() : b.columns.loanCard;
        const model::Library before = library({{"7", "7"}, {"12", "x"}, {"0012", "y"}, {"ab", "z"}}, {"7", "12", "55"});
        const QStringList fines{"7", "7 ", "12", "55", "AB", "123456789", "3"};
        QStringList sql{QStringLiteral("drop table if exists lib_fine"),
                        QStringLiteral("create table lib_fine (fi_id integer, fi_card %1, fi_date date)").arg(text)};
        for (qsizetype i = 0; i < fines.size(); ++i)
            sql << QStringLiteral("insert into lib_fine values (%1, '%2', null)").arg(i + 1).arg(fines[i]);
        sql += setup;
        const std::optional<AlsoColumn> column = AlsoColumn::parse(also);
        QVERIFY(column);
        m_also = {*column};
        m_probe = probe;
        CollectingSink sink;
        PaddingReport report(&sink);
        m_report = &report;
        const RunResult result = runOn(backend, before, "4", sql);
        m_report = nullptr;
        m_also.clear();
        m_probe.clear();
        // What the names needed goes, so that no other case finds it.
        if (b.connectionString.contains(pgDriver()) && !setup.isEmpty())
            m_pg->exec({QStringLiteral("drop table if exists \"LibFine\""), QStringLiteral("drop schema if exists other cascade"),
                        QStringLiteral("drop domain if exists card_code cascade")});
        else if (!setup.isEmpty())
            execSql(b.connectionString, {QStringLiteral("drop table if exists \"LibFine\"")});
        if (!error.isEmpty()) {
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            QVERIFY(result.error.contains(QStringLiteral("系统没有做任何改动")));
            checkNothingChanged(result, before);
            return;
        }
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // The fines are loans to the rules.
        model::Library withFines = before;
        withFines.loans += fines;
        const model::Outcome predicted = model::run(withFines, 4, b.fold);
        QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(predicted.after.readers));
        QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(predicted.after.loans.mid(0, before.loans.size())));
        QStringList finesAfter;
        for (const QString &fine : predicted.after.loans.mid(before.loans.size()))
            finesAfter << trimmedText(fine);
        QCOMPARE(result.probed, finesAfter);
        // The record has the fines that changed, as values of their column.
        qint64 recorded = 0;
        for (const ChangedCard &card : std::as_const(sink.cards)) {
            if (card.also == column->name()) {
                QCOMPARE(card.newNumber.size(), 4);
                recorded += card.loans;
            }
        }
        qint64 changed = 0;
        for (qsizetype i = 0; i < fines.size(); ++i)
            changed += trimmedText(fines[i]) != finesAfter[i] ? 1 : 0;
        QCOMPARE(recorded, changed);
        QCOMPARE(report.totals().alsoPadded, changed);
    }

    // Card numbers are data: numbers that would be statements if pasted into one (with PostgreSQL's
    // standard_conforming_strings off, a backslash escapes the quote that doubling was to protect)
    // are padded, recorded and left alone like any other, in a preview and in an apply.
    void hostileNumbers_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("extraSql");
        QTest::newRow("pg, standard_conforming_strings off")
            << "pg" << QStringList{QStringLiteral("set standard_conforming_strings = off")};
        QTest::newRow("sqlite") << "sqlite" << QStringList{};
    }
    void hostileNumbers()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, extraSql);
        const QString update = QStringLiteral("\\'); update lib_people set pe_passwd=$$x$$; --");
        const QString commit = QStringLiteral("\\');commit;--");
        const QString quote = QStringLiteral("o'b,rien\\");
        const model::Library before = library({{commit, commit}, {quote, "p"}, {QStringLiteral("00000") + commit, "q"}, {"7", "7"}},
                                              {update, update, commit, quote, QStringLiteral("00") + quote, "7"});
        const QString text = m_backends[backend].connectionString.contains(pgDriver()) ? QStringLiteral("text") : QString();
        checkReport(backend, before, 60, extraSql, model::Columns{text, text, text});
    }

    // Keys and constraints a migrated library carries. A unique key that would see one card twice
    // after padding, and a foreign key the run cannot satisfy, are refused by name before any change;
    // foreign keys that can be checked at the end of the transaction, or that cascade, let the run
    // complete, and a table that cascades follows the readers.
    void constraints_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<model::Library>("before");
        QTest::addColumn<QStringList>("extraSql");
        QTest::addColumn<QString>("error");         // a part of the refusal; empty: the run completes
        QTest::addColumn<QString>("probe");         // read back afterwards
        QTest::addColumn<QStringList>("probed");

        const model::Library plain = library({{"7", "7"}, {"12", "x"}, {"0000012", "y"}}, {"7", "7", "12"});
        const QStringList pgKey{QStringLiteral("alter table lib_people add constraint readers_key primary key (pe_id)")};
        const QString fine = QStringLiteral("select fi_card from lib_fine order by fi_id");
        const auto pgFine = [&](const char *rule) {
            return pgKey + QStringList{QStringLiteral("drop table if exists lib_fine"),
                                       QStringLiteral("create table lib_fine (fi_id integer, fi_card varchar(20) "
                                                      "constraint fines_card references lib_people(pe_id) %1)")
                                           .arg(QLatin1String(rule)),
                                       QStringLiteral("insert into lib_fine values (1, '7'), (2, '0000012')")};
        };
        const auto pgLoans = [&](const char *clause) {
            return pgKey + QStringList{QStringLiteral("alter table lib_jieshu add constraint loans_card foreign key (js_libcard) "
                                                      "references lib_people(pe_id) %1").arg(QLatin1String(clause))};
        };
        const QString refused = QStringLiteral("系统没有做任何改动");

        QTest::newRow("pg: primary key sees 7 and '7 '")
            << "pg" << library({{"7", "a"}, {"7 ", "b"}}, {"7"}) << pgKey << QStringLiteral("唯一约束readers_key") << QString()
            << QStringList{};
        QTest::newRow("pg: unique loans' numbers")
            << "pg" << library({{"9", "a"}}, {"7", "7 "})
            << QStringList{QStringLiteral("create unique index loans_once on lib_jieshu (js_libcard)")}
            << QStringLiteral("唯一约束loans_once") << QString() << QStringList{};
        QTest::newRow("pg-ci: unique key under a case-insensitive collation")
            << "pg-ci" << library({{"ab ", "a"}, {"AB", "b"}}, {"ab"}) << pgKey << QStringLiteral("唯一约束readers_key") << QString()
            << QStringList{};
        QTest::newRow("pg: primary key, no twins") << "pg" << plain << pgKey << QString() << QString() << QStringList{};
        QTest::newRow("pg: loans' key not deferrable")
            << "pg" << plain << pgLoans("") << QStringLiteral("外键loans_card") << QString() << QStringList{};
        QTest::newRow("pg: loans' key deferrable")
            << "pg" << plain << pgLoans("deferrable") << QString() << QString() << QStringList{};
        QTest::newRow("pg: loans' key deferred, cascading")
            << "pg" << plain << pgLoans("on update cascade deferrable initially deferred") << QString() << QString() << QStringList{};
        QTest::newRow("pg: loans' key cascading")
            << "pg" << plain << pgLoans("on update cascade") << QString() << QString() << QStringList{};
        QTest::newRow("pg: fines cascade") << "pg" << plain << pgFine("on update cascade") << QString() << fine
                                           << QStringList{"0000007", "0000012"};
        QTest::newRow("pg: fines do not follow")
            << "pg" << plain << pgFine("") << QStringLiteral("外键fines_card") << fine << QStringList{"7", "0000012"};
        QTest::newRow("pg: fines set null")
            << "pg" << plain << pgFine("on update set null") << QStringLiteral("ON UPDATE SET NULL") << fine
            << QStringList{"7", "0000012"};
        QTest::newRow("pg: loans' numbers must be in another table")
            << "pg" << plain
            << QStringList{QStringLiteral("drop table if exists lib_card cascade"),
                           QStringLiteral("create table lib_card (card varchar(20) primary key)"),
                           QStringLiteral("insert into lib_card values ('7'), ('12')"),
                           QStringLiteral("alter table lib_jieshu add constraint loans_cards foreign key (js_libcard) references lib_card(card)")}
            << QStringLiteral("外键loans_cards") << QString() << QStringList{};
        // SQL Server has no deferred constraints: a cascading key moves the loans with the readers.
        QTest::newRow("pg-sqlserver-texts: loans' key cascading")
            << "pg-sqlserver-texts" << plain << pgLoans("on update cascade") << QString() << QString() << QStringList{};
        QTest::newRow("pg-sqlserver-texts: loans' key not cascading")
            << "pg-sqlserver-texts" << plain << pgLoans("deferrable") << QStringLiteral("外键loans_card") << QString() << QStringList{};

        // SQLite enforces foreign keys where the connection asks for them; the run defers them all.
        const QStringList sqliteKeys{
            QStringLiteral("create unique index readers_once on lib_people (pe_id)"),
            QStringLiteral("create table lib_jieshu_k (js_id integer, js_libcard varchar(18) references lib_people(pe_id), js_book varchar(20))"),
            QStringLiteral("insert into lib_jieshu_k select * from lib_jieshu"), QStringLiteral("drop table lib_jieshu"),
            QStringLiteral("alter table lib_jieshu_k rename to lib_jieshu"), QStringLiteral("drop table if exists lib_fine")};
        const auto sqliteFine = [&](const char *rule) {
            return sqliteKeys + QStringList{QStringLiteral("create table lib_fine (fi_id integer, fi_card varchar(20) "
                                                           "references lib_people(pe_id) %1)").arg(QLatin1String(rule)),
                                            QStringLiteral("insert into lib_fine values (1, '7'), (2, '0000012')"),
                                            QStringLiteral("pragma foreign_keys = on")};
        };
        QTest::newRow("sqlite: loans' key enforced") << "sqlite" << plain << sqliteFine("on update cascade") << QString() << fine
                                                     << QStringList{"0000007", "0000012"};
        QTest::newRow("sqlite: fines do not follow")
            << "sqlite" << plain << sqliteFine("") << QStringLiteral("ON UPDATE NO ACTION") << fine << QStringList{"7", "0000012"};
        QTest::newRow("sqlite: keys not enforced") << "sqlite" << plain << (sqliteKeys + QStringList{QStringLiteral("pragma foreign_keys = off")})
                                                   << QString() << QString() << QStringList{};
        QTest::newRow("sqlite: unique index sees 7 and '7 '")
            << "sqlite" << library({{"7", "a"}, {"7 ", "b"}}, {"7"})
            << QStringList{QStringLiteral("create unique index readers_once on lib_people (pe_id)")}
            << QStringLiteral("唯一约束readers_once") << QString() << QStringList{};
        QTest::newRow("sqlite-nocase: unique index sees ab and 'AB '")
            << "sqlite-nocase" << library({{"ab", "a"}, {"AB ", "b"}}, {"7"})
            << QStringList{QStringLiteral("create unique index readers_once on lib_people (pe_id)")}
            << QStringLiteral("唯一约束readers_once") << QString() << QStringList{};
        Q_UNUSED(refused)
    }
    void constraints()
    {
        QFETCH(QString, backend);
        QFETCH(model::Library, before);
        QFETCH(QStringList, extraSql);
        QFETCH(QString, error);
        QFETCH(QString, probe);
        QFETCH(QStringList, probed);
        m_probe = probe;
        const RunResult result = runOn(backend, before, QStringLiteral("7"), extraSql);
        m_probe.clear();
        if (error.isEmpty()) {
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            const model::Outcome predicted = model::run(before, 7, m_backends[backend].fold);
            QCOMPARE(model::canonicalReaders(result.after.readers), model::canonicalReaders(predicted.after.readers));
            QCOMPARE(model::canonicalLoans(result.after.loans), model::canonicalLoans(predicted.after.loans));
        } else {
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            QVERIFY2(result.error.contains(QStringLiteral("系统没有做任何改动")), qPrintable(result.error));
            checkNothingChanged(result, before);
            for (const QString &statement : result.statements)
                QVERIFY2(!statement.startsWith(QStringLiteral("update lib_people set pe_passwd")), qPrintable(statement));
        }
        if (!probe.isEmpty())
            QCOMPARE(result.probed, probed);
    }

    // A statement failing in the third pass: both tables, passwords included, exactly as before.
    void failureInTheThirdPassChangesNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("trigger");
        const QStringList pg{
            QStringLiteral("create function boom() returns trigger language plpgsql as $$ begin "
                           "if length(rtrim(old.pe_id)) = 3 then raise exception 'boom in pass 3'; end if; "
                           "return new; end $$"),
            QStringLiteral("create trigger boom before update of pe_id on lib_people for each row execute function boom()")};
        const QStringList sqlite{QStringLiteral(
            "create trigger boom before update of pe_id on lib_people when length(rtrim(old.pe_id)) = 3 "
            "begin select raise(abort, 'boom in pass 3'); end")};
        QTest::newRow("pg") << "pg" << pg;
        QTest::newRow("pg-sqlserver-texts") << "pg-sqlserver-texts" << pg;
        QTest::newRow("sqlite") << "sqlite" << sqlite;
    }
    void failureInTheThirdPassChangesNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, trigger);
        const model::Library before =
            library({{"1", "1"}, {"12", ""}, {"123", "123"}, {"0012", "x"}, {"55", QString()}}, {"1", "12", "123", "9"});
        QStringList sql = trigger;
        if (backend != QStringLiteral("sqlite"))
            sql.prepend(QStringLiteral("drop function if exists boom() cascade"));
        const RunResult result = runOn(backend, before, "6", sql);
        QVERIFY2(result.error.contains(QStringLiteral("boom in pass 3")), qPrintable(result.error));
        checkNothingChanged(result, before);
    }

    // The SQL Server texts, byte for byte, CR LF after every line.
    void sqlServerTextsExactly()
    {
        const RunResult result = runOn(QStringLiteral("pg-sqlserver-texts"),
                                       library({{"1", "a"}, {"12", "b"}, {"123", "c"}}, {"1"}), "4");
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // The locks are the server's own (here PostgreSQL's), the catalogue query is
        // INFORMATION_SCHEMA's; everything else is SQL Server's.
        QStringList expected{
            "lock table lib_people, lib_jieshu in exclusive mode\r\n",
            "select count(*) from lib_people\r\nwhere pe_id is null\r\n",
            "update lib_people set pe_passwd=''\r\nwhere pe_id=pe_passwd\r\n",
            "select distinct len(rtrim(pe_id)) from lib_people\r\nwhere len(rtrim(pe_id))<4\r\nunion\r\n"
            "select distinct len(rtrim(js_libcard)) from lib_jieshu\r\nwhere len(rtrim(js_libcard))<4\r\n",
            "select pe_id from lib_people\r\nwhere len(rtrim(pe_id))=1\r\n  and '000'+rtrim(pe_id) in (\r\n"
            "      select pe_id from lib_people)\r\n",
            "update lib_jieshu set\r\n  js_libcard='000'+rtrim(js_libcard)\r\nwhere len(rtrim(js_libcard))=1\r\n"
            "  and '000'+rtrim(js_libcard) not in (\r\n      select pe_id from lib_people)\r\n",
            "update lib_people set\r\n  pe_id='000'+rtrim(pe_id)\r\nwhere len(rtrim(pe_id))=1\r\n"
            "  and '000'+rtrim(pe_id) not in (\r\n      select pe_id from lib_people)\r\n",
            "select pe_id from lib_people\r\nwhere len(rtrim(pe_id))=2\r\n  and '00'+rtrim(pe_id) in (\r\n"
            "      select pe_id from lib_people)\r\n",
            "update lib_jieshu set\r\n  js_libcard='00'+rtrim(js_libcard)\r\nwhere len(rtrim(js_libcard))=2\r\n"
            "  and '00'+rtrim(js_libcard) not in (\r\n      select pe_id from lib_people)\r\n",
            "update lib_people set\r\n  pe_id='00'+rtrim(pe_id)\r\nwhere len(rtrim(pe_id))=2\r\n"
            "  and '00'+rtrim(pe_id) not in (\r\n      select pe_id from lib_people)\r\n",
            "select pe_id from lib_people\r\nwhere len(rtrim(pe_id))=3\r\n  and '0'+rtrim(pe_id) in (\r\n"
            "      select pe_id from lib_people)\r\n",
            "update lib_jieshu set\r\n  js_libcard='0'+rtrim(js_libcard)\r\nwhere len(rtrim(js_libcard))=3\r\n"
            "  and '0'+rtrim(js_libcard) not in (\r\n      select pe_id from lib_people)\r\n",
            "update lib_people set\r\n  pe_id='0'+rtrim(pe_id)\r\nwhere len(rtrim(pe_id))=3\r\n"
            "  and '0'+rtrim(pe_id) not in (\r\n      select pe_id from lib_people)\r\n",
            "update lib_people set pe_passwd=pe_id\r\nwhere pe_passwd=''\r\n"};
        expected.prepend(PaddingStatements::text(CheckStatements(CardSql(Dialect::SqlServer)).foreignKeys()));
        QCOMPARE(result.statements, expected);
    }

    // PostgreSQL's own dialect never asks for NOT IN (subquery), which its stock settings run row by
    // row, and gives the run's transaction, and only it, room for its hash joins.
    void postgresqlDialect()
    {
        const RunResult result = runOn(QStringLiteral("pg"), library({{"1", "a"}, {"12", "b"}}, {"1"}), "4");
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.statements.isEmpty());
        QCOMPARE(result.statements.first(), QStringLiteral("set local work_mem = '64MB'\r\n"));
        QCOMPARE(result.workMemAfter, QStringLiteral("4MB"));
        for (const QString &statement : result.statements) {
            QVERIFY2(!statement.contains(QStringLiteral("not in")), qPrintable(statement));
            QVERIFY2(!statement.contains(QStringLiteral("len(")), qPrintable(statement));
            QVERIFY2(!statement.contains(QStringLiteral("'+")) && !statement.contains(QStringLiteral("+rtrim")), qPrintable(statement));
        }
    }

private:
    static int StrToIntOr(const QString &text)
    {
        bool ok = false;
        const int v = text.trimmed().startsWith(u'$') ? text.trimmed().mid(1).toInt(&ok, 16) : text.trimmed().toInt(&ok);
        return ok ? v : 0;
    }
};

QTEST_GUILESS_MAIN(TestPaddingRun)
#include "tst_paddingrun.moc"
