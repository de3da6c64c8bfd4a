// The query the run reads the library through (LibQuery) on real servers through ODBC: values
// come back whole, NULL as NULL.

#include "support/RunFixture.h"

using namespace testenv;
using Dialect = PaddingStatements::Dialect;

class TestLibQuery : public QObject, protected RunFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpBackends(); }
    void cleanupTestCase() { tearDownBackends(); }

    // Values come back whole whatever their length, column by column and row by row, NULL as NULL:
    // a long value is read in pieces, into a buffer that the values after it use again.
    void queryReadsValuesWhole_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("pg") << "pg";
        QTest::newRow("sqlite") << "sqlite";
    }
    void queryReadsValuesWhole()
    {
        QFETCH(QString, backend);
        const QString longest = QString(1000, u'x') + QStringLiteral("é");
        const QString longer = QString(300, u'证') + QStringLiteral("7");
        QSqlDatabase db = prepare(m_backends[backend], library({{"7", "7"}}, {}));
        QList<QStringList> rows;
        QList<bool> nulls;
        {
            LibQuery query(db);
            query.exec(QStringLiteral("select 1, cast(? as text), cast(? as text), cast(? as text)"
                                      " union all select 2, cast(? as text), cast(? as text), cast(null as text) order by 1"),
                       {longest, QStringLiteral("y"), longer, QStringLiteral("z"), longer + u'!'});
            while (query.next()) {
                // The last column first: the ones before it are read on the way.
                const QString last = query.value(3);
                rows << QStringList{query.value(1), query.value(2), last};
                nulls << query.isNull(3);
            }
        }
        db = QSqlDatabase();
        closeLibDB();
        QCOMPARE(rows, (QList<QStringList>{{longest, QStringLiteral("y"), longer}, {QStringLiteral("z"), longer + u'!', QString()}}));
        QCOMPARE(nulls, (QList<bool>{false, true}));
    }
};

QTEST_GUILESS_MAIN(TestLibQuery)
#include "tst_libquery.moc"
