#include "servers/postgresql/PostgreSqlRun.h"

QStringList PostgreSqlRun::transactionSettings() const
{
    return {QStringLiteral("set local work_mem = '64MB'")};
}

QStringList PostgreSqlRun::consistentReading() const
{
    return {QStringLiteral("set transaction isolation level repeatable read")};
}

QStringList PostgreSqlRun::lockTables() const
{
    return {QStringLiteral("lock table lib_people, lib_jieshu in exclusive mode")};
}

bool PostgreSqlRun::waitedInVain(const QString &) const
{
    return false;   // it waits until the timer cancels the statement
}

QStringList PostgreSqlRun::deferConstraints() const
{
    return {QStringLiteral("set constraints all deferred")};
}

QStringList PostgreSqlRun::checkDeferredConstraints() const
{
    return {QStringLiteral("set constraints all immediate")};
}

QStringList PostgreSqlRun::noReaderHasPadded(const CardSql &sql, const QString &table, const QString &column, const QString &zeros) const
{
    // An anti-join, whatever the memory setting. The readers inside get a name of their own, so
    // that the column on the right means the row being updated also when the table updated is
    // lib_people itself.
    return {QStringLiteral("  and not exists ("),
            QStringLiteral("      select 1 from lib_people p where ") + sql.comparedCard(QStringLiteral("p.pe_id")) + u'='
                + sql.comparedPadded(zeros, table + u'.' + column) + u')'};
}

bool PostgreSqlRun::cardLengthsAsMasks() const
{
    return true;
}

bool PostgreSqlRun::computesAsAWhole() const
{
    return true;
}

bool PostgreSqlRun::readsFromSnapshot() const
{
    return true;
}

bool PostgreSqlRun::defersForeignKey(bool declaredDeferrable) const
{
    return declaredDeferrable;
}
