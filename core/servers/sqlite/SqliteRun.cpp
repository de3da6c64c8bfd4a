#include "servers/sqlite/SqliteRun.h"

QStringList SqliteRun::transactionSettings() const
{
    return {QStringLiteral("pragma cache_size = -65536")};
}

QStringList SqliteRun::consistentReading() const
{
    return {};
}

QStringList SqliteRun::lockTables() const
{
    // The write lock, which a write statement takes (one that changes no row).
    return {QStringLiteral("update lib_people set pe_id=pe_id where 0")};
}

bool SqliteRun::waitedInVain(const QString &error) const
{
    // SQLite gives up by itself (SQLITE_BUSY, as the driver words it) once the data source's
    // timeout is over.
    return error.contains(QStringLiteral("database is locked")) || error.contains(QStringLiteral("(5)"));
}

QStringList SqliteRun::deferConstraints() const
{
    return {QStringLiteral("pragma defer_foreign_keys = on")};
}

QStringList SqliteRun::checkDeferredConstraints() const
{
    // Selected, not changed: the run stops when it returns a row.
    return {QStringLiteral("select count(*) from pragma_foreign_key_check")};
}

QStringList SqliteRun::noReaderHasPadded(const CardSql &sql, const QString &, const QString &column, const QString &zeros) const
{
    return notInReaders(sql, column, zeros);
}

bool SqliteRun::cardLengthsAsMasks() const
{
    return false;
}

bool SqliteRun::computesAsAWhole() const
{
    return true;
}

bool SqliteRun::readsFromSnapshot() const
{
    return false;
}

bool SqliteRun::defersForeignKey(bool) const
{
    return true;   // any foreign key
}
