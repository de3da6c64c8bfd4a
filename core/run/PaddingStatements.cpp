/*
 * Builds the padding run's SQL texts line by line for one dialect, handing the server-specific
 * pieces to RunDialect and CardSql, and works out which passes a length needs. The shared pad()
 * update serves the loans, the other columns and the readers alike. The empty password serves as
 * the marker between markPasswords() and restorePasswords(). The constraint statements are empty
 * unless the checks have set Constraints::defer.
 */
#include "run/PaddingStatements.h"

#include "run/RunDialect.h"

#include <algorithm>

QString PaddingStatements::text(const QStringList &lines)
{
    QString text;
    // The size counts two extra characters per line for the CR LF, so the text is reserved once
    // and never grows while it is joined.
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString PaddingStatements::padZeros(int length, int n)
{
    // For example, length 8 and pass 3 give five zeros. Above 13, say length 20 and pass 2,
    // left(18) returns the whole 12-character literal. A pass at or beyond the length gets the
    // empty string.
    return ZeroLiteral.left(std::max(qint64(length) - n, qint64(0)));
}

QList<int> PaddingStatements::passesFor(int length, const QList<int> &present)
{
    // A number of length n < L becomes one of length n + (L - n, at most 12): L itself up to 13,
    // shorter above, and such a number is padded again in the pass of its new length.
    QList<bool> runs(std::max(length, 0), false);
    for (const int n : present) {
        if (n >= 1 && n < length)
            runs[n] = true;
    }
    QList<int> passes;
    for (int n = 1; n < length; ++n) {
        if (!runs[n])
            continue;
        passes << n;
        // A pass can only mark a longer length, so the ascending loop still reaches it. For length
        // 20 with present {2}, pass 2 marks 14 (2 + 12). Pass 14 gives 14 + 6 = 20, which is not
        // below the length, so the passes are {2, 14}.
        const int next = n + int(padZeros(length, n).size());
        if (next < length)
            runs[next] = true;
    }
    return passes;
}

QStringList PaddingStatements::transactionSettings() const
{
    return RunDialect::of(dialect()).transactionSettings();
}

QStringList PaddingStatements::consistentReading() const
{
    return RunDialect::of(dialect()).consistentReading();
}

QStringList PaddingStatements::lockTables(Dialect server)
{
    return RunDialect::of(server).lockTables();
}

bool PaddingStatements::lockWaitedInVain(Dialect server, const QString &error)
{
    return RunDialect::of(server).waitedInVain(error);
}

QStringList PaddingStatements::deferConstraints() const
{
    if (!m_constraints.defer)
        return {};
    return RunDialect::of(dialect()).deferConstraints();
}

QStringList PaddingStatements::checkDeferredConstraints() const
{
    if (!m_constraints.defer)
        return {};
    return RunDialect::of(dialect()).checkDeferredConstraints();
}

QStringList PaddingStatements::markPasswords() const
{
    // Passwords equal to the card number are emptied so that restorePasswords() can set them to
    // the padded number afterwards.
    return {QStringLiteral("update lib_people set pe_passwd=''"),
            QStringLiteral("where ") + m_sql.comparedCard(QStringLiteral("pe_id")) + u'=' + m_sql.comparedPassword(QStringLiteral("pe_passwd"))};
}

QStringList PaddingStatements::collisionScan(int n, const QString &zeros) const
{
    // These are exactly the readers that the pad() clause from noReaderHasPadded leaves alone.
    return {QStringLiteral("select ") + m_sql.asText(QStringLiteral("pe_id")) + QStringLiteral(" from lib_people"),
            QStringLiteral("where ") + m_sql.len(QStringLiteral("pe_id")) + u'=' + QString::number(n),
            QStringLiteral("  and ") + m_sql.comparedPadded(zeros, QStringLiteral("pe_id")) + QStringLiteral(" in ("),
            QStringLiteral("      select ") + m_sql.comparedCard(QStringLiteral("pe_id")) + QStringLiteral(" from lib_people)")};
}

QStringList PaddingStatements::pad(const QString &table, const QString &column, int n, const QString &zeros) const
{
    return QStringList{QStringLiteral("update ") + table + QStringLiteral(" set"),
                       QStringLiteral("  ") + column + u'=' + m_sql.padded(zeros, column),
                       QStringLiteral("where ") + m_sql.len(column) + u'=' + QString::number(n)}
        + RunDialect::of(dialect()).noReaderHasPadded(m_sql, table, column, zeros);
}

QStringList PaddingStatements::padLoans(int n, const QString &zeros) const
{
    // A cascading foreign key already moves the loans with each reader, so a second update would
    // pad them twice.
    if (m_constraints.loansFollowReaders)
        return {};
    return pad(QStringLiteral("lib_jieshu"), QStringLiteral("js_libcard"), n, zeros);
}

QStringList PaddingStatements::padAlso(const AlsoColumn &also, int n, const QString &zeros) const
{
    return pad(also.tableIdentifier(dialect()), also.columnIdentifier(dialect()), n, zeros);
}

QStringList PaddingStatements::padReaders(int n, const QString &zeros) const
{
    return pad(QStringLiteral("lib_people"), QStringLiteral("pe_id"), n, zeros);
}

QStringList PaddingStatements::restorePasswords() const
{
    // This also fills passwords that were empty before the run.
    return {QStringLiteral("update lib_people set pe_passwd=pe_id"),
            QStringLiteral("where ") + m_sql.emptyPassword(QStringLiteral("pe_passwd"))};
}

bool PaddingStatements::cardLengthsAsMasks() const
{
    return RunDialect::of(dialect()).cardLengthsAsMasks();
}

QStringList PaddingStatements::cardLengths(int limit) const
{
    const QString people = m_sql.len(QStringLiteral("pe_id"));
    const QString loans = m_sql.len(QStringLiteral("js_libcard"));
    if (cardLengthsAsMasks()) {
        // least() caps the shift at MaskOverflowBit so that it stays inside a bigint. The caller
        // then keeps only the lengths below `limit`, and ORs the two rows that union all returns.
        const QString mask = QStringLiteral("select bit_or(1::bigint << least(%1, %2))");
        const QString bit = QString::number(MaskOverflowBit);
        return {mask.arg(people, bit) + QStringLiteral(" from lib_people"), QStringLiteral("union all"),
                mask.arg(loans, bit) + QStringLiteral(" from lib_jieshu")};
    }
    return {QStringLiteral("select distinct ") + people + QStringLiteral(" from lib_people"),
            QStringLiteral("where ") + people + QStringLiteral("<") + QString::number(limit),
            QStringLiteral("union"),
            QStringLiteral("select distinct ") + loans + QStringLiteral(" from lib_jieshu"),
            QStringLiteral("where ") + loans + QStringLiteral("<") + QString::number(limit)};
}
