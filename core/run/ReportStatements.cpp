/*
 * Builds the report's selects as lists of lines and runs none of them. Every comparison, trim,
 * length and emptiness test comes from the CardSql expressions in m_sql, so each count groups and
 * matches cards as the run's own updates do. `n` is the length of the numbers a pass handles and
 * `zeros` is what that pass puts in front, so padded numbers are n + zeros.size() long. The
 * case-twin look and the encoding question come from ReportDialect::of for the connection's
 * dialect.
 */
#include "run/ReportStatements.h"

#include "run/ReportDialect.h"

QStringList ReportStatements::passwordFigures() const
{
    // A reader counts as marked when its card number and its password compare equal under the
    // run's card and password comparisons.
    const QString same = m_sql.comparedCard(QStringLiteral("pe_id")) + u'=' + m_sql.comparedPassword(QStringLiteral("pe_passwd"));
    const QString empty = m_sql.emptyPassword(QStringLiteral("pe_passwd"));
    // Three sums in one row: equal; empty or equal; empty with a non-empty number. A reader "7"
    // with an empty password counts in the second and third sums only.
    return {QStringLiteral("select sum(case when ") + same + QStringLiteral(" then 1 else 0 end),"),
            QStringLiteral("       sum(case when ") + empty + QStringLiteral(" or ") + same + QStringLiteral(" then 1 else 0 end),"),
            QStringLiteral("       sum(case when ") + empty + QStringLiteral(" and ") + m_sql.len(QStringLiteral("pe_id"))
                + QStringLiteral(">0 then 1 else 0 end)"),
            QStringLiteral("from lib_people")};
}

QStringList ReportStatements::readersWithEmptyPassword() const
{
    // asText returns the number as stored, untrimmed.
    return {QStringLiteral("select ") + m_sql.asText(QStringLiteral("pe_id")) + QStringLiteral(" from lib_people"),
            QStringLiteral("where ") + m_sql.emptyPassword(QStringLiteral("pe_passwd")) + QStringLiteral(" and ")
                + m_sql.len(QStringLiteral("pe_id")) + QStringLiteral(">0")};
}

QString ReportStatements::readerPadded(const QString &zeros, const QString &reader) const
{
    return m_sql.comparedPadded(zeros, reader);
}

QStringList ReportStatements::readersToPad(int n, const QString &zeros) const
{
    const QString card = m_sql.comparedCard(QStringLiteral("p.pe_id"));
    const QString loanCard = m_sql.comparedLoan(QStringLiteral("js_libcard"));
    // Within each group of readers that compare as one card, only the one sorted first by pe_id
    // gets the card's loans, so no loan is counted twice.
    const QString first = QStringLiteral("row_number() over (partition by ") + card + QStringLiteral(" order by p.pe_id) = 1");
    // A derived table of loan counts per card, limited to loan numbers of exactly `length`
    // characters and grouped by the loan comparison.
    const auto loansOfLength = [&](qint64 length) {
        return QStringLiteral("(select ") + loanCard + QStringLiteral(" as card, count(*) as loans from lib_jieshu where ")
            + m_sql.len(QStringLiteral("js_libcard")) + u'=' + QString::number(length) + QStringLiteral(" group by ") + loanCard
            + u')';
    };
    return {QStringLiteral("select ") + m_sql.asText(QStringLiteral("p.pe_id")) + QStringLiteral(", case when ")
                + m_sql.emptyPassword(QStringLiteral("p.pe_passwd")) + QStringLiteral(" then 1 else 0 end,"),
            QStringLiteral("       case when ") + first + QStringLiteral(" then coalesce(m.loans, 0) else 0 end,"),
            QStringLiteral("       case when ") + first + QStringLiteral(" then coalesce(j.loans, 0) else 0 end"),
            QStringLiteral("from lib_people p"),
            QStringLiteral("left join ") + loansOfLength(n) + QStringLiteral(" m on m.card = ") + card,
            QStringLiteral("left join ") + loansOfLength(qint64(n) + zeros.size()) + QStringLiteral(" j on j.card = ")
                + readerPadded(zeros, QStringLiteral("p.pe_id")),
            QStringLiteral("where ") + m_sql.len(QStringLiteral("p.pe_id")) + u'=' + QString::number(n),
            QStringLiteral("  and ") + m_sql.noReaderHas(readerPadded(zeros, QStringLiteral("p.pe_id")))};
}

QStringList ReportStatements::loanOnlyCards(int n, const QString &zeros) const
{
    const QString loanCard = m_sql.comparedLoan(QStringLiteral("lib_jieshu.js_libcard"));
    // min() picks one stored spelling for each group of loan numbers that compare as one card.
    return {QStringLiteral("select min(") + m_sql.trimmed(QStringLiteral("lib_jieshu.js_libcard")) + QStringLiteral("), count(*)"),
            QStringLiteral("from lib_jieshu"),
            QStringLiteral("where ") + m_sql.len(QStringLiteral("lib_jieshu.js_libcard")) + u'=' + QString::number(n),
            QStringLiteral("  and ") + m_sql.noReaderHas(m_sql.comparedPadded(zeros, QStringLiteral("lib_jieshu.js_libcard"))),
            QStringLiteral("  and ") + m_sql.noReaderHas(loanCard),
            QStringLiteral("group by ") + loanCard};
}

QStringList ReportStatements::alsoValues(const AlsoColumn &also, int n, const QString &zeros) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    // Grouped by the compared value, so spellings that compare alike make one row.
    const QString value = m_sql.comparedExpression(m_sql.trimmed(column));
    return {QStringLiteral("select min(") + m_sql.trimmed(column) + QStringLiteral("), count(*)"),
            QStringLiteral("from ") + table,
            QStringLiteral("where ") + m_sql.len(column) + u'=' + QString::number(n),
            QStringLiteral("  and ") + m_sql.noReaderHas(m_sql.comparedPadded(zeros, column)),
            QStringLiteral("group by ") + value};
}

QStringList ReportStatements::alsoJoined(const AlsoColumn &also, int n, const QString &zeros) const
{
    const QString table = also.tableIdentifier(m_sql.dialect());
    const QString column = table + u'.' + also.columnIdentifier(m_sql.dialect());
    const QString value = m_sql.comparedExpression(m_sql.trimmed(column));
    const QString padded = readerPadded(zeros, QStringLiteral("p.pe_id"));
    // Each a row is one card with one count, so max(a.n) is that count and min picks one reader's
    // stored number.
    return {QStringLiteral("select min(") + m_sql.asText(QStringLiteral("p.pe_id")) + QStringLiteral("), max(a.n)"),
            QStringLiteral("from lib_people p"),
            QStringLiteral("join (select ") + value + QStringLiteral(" as card, count(*) as n from ") + table + QStringLiteral(" where ")
                + m_sql.len(column) + u'=' + QString::number(qint64(n) + zeros.size()) + QStringLiteral(" group by ") + value
                + QStringLiteral(") a on a.card = ") + padded,
            QStringLiteral("where ") + m_sql.len(QStringLiteral("p.pe_id")) + u'=' + QString::number(n),
            QStringLiteral("  and ") + m_sql.noReaderHas(padded),
            QStringLiteral("group by a.card")};
}

QStringList ReportStatements::caseTwins(int length, bool unicode) const
{
    const ReportDialect &server = ReportDialect::of(m_sql.dialect());
    const QString number = QStringLiteral("rtrim(p.pe_id)");
    const QString padded = server.padded(number, length);
    const QString fold = server.folded(unicode);
    const QString unusual = server.unusual();
    const QString binary = server.asCharacters();
    const QString other = QStringLiteral("rtrim(q.pe_id)");
    // Only a number with something else than digits can have such a twin, and only a number of the
    // padded length can be it.
    return {QStringLiteral("select p.pe_id, ") + padded + QStringLiteral(", q.pe_id"),
            QStringLiteral("from lib_people p join lib_people q"),
            QStringLiteral("  on ") + fold.arg(u'(' + padded + u')') + u'=' + fold.arg(other),
            QStringLiteral("where length(%1) between 1 and %2").arg(number).arg(length - 1),
            QStringLiteral("  and ") + unusual.arg(number) + QStringLiteral(" and length(%1) = %2").arg(other).arg(length),
            QStringLiteral("  and (") + padded + u')' + binary + QStringLiteral(" <> ") + other + binary};
}

// Returns the server's encoding question as given, which may be an empty list.
QStringList ReportStatements::databaseEncoding() const
{
    return ReportDialect::of(m_sql.dialect()).databaseEncoding();
}
