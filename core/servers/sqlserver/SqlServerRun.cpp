#include "servers/sqlserver/SqlServerRun.h"

QStringList SqlServerRun::transactionSettings() const
{
    return {};
}

QStringList SqlServerRun::consistentReading() const
{
    return {};
}

QStringList SqlServerRun::lockTables() const
{
    // Exclusive table locks held to the end of the transaction.
    return {QStringLiteral("select (select count(*) from lib_people with (tablockx, holdlock)),"),
            QStringLiteral("       (select count(*) from lib_jieshu with (tablockx, holdlock))")};
}

bool SqlServerRun::waitedInVain(const QString &) const
{
    return false;   // it waits until the timer cancels the statement
}

QStringList SqlServerRun::deferConstraints() const
{
    return {};
}

QStringList SqlServerRun::checkDeferredConstraints() const
{
    return {};
}

QStringList SqlServerRun::noReaderHasPadded(const CardSql &sql, const QString &, const QString &column, const QString &zeros) const
{
    return notInReaders(sql, column, zeros);
}

bool SqlServerRun::cardLengthsAsMasks() const
{
    return false;
}

bool SqlServerRun::computesAsAWhole() const
{
    // Pass by pass: the statements of the run computed as a whole are not written for it.
    return false;
}

bool SqlServerRun::readsFromSnapshot() const
{
    return false;
}

bool SqlServerRun::defersForeignKey(bool) const
{
    return false;   // none
}
