#include "run/TableLocks.h"

#include "db/CancelTimer.h"
#include "platform/Exceptions.h"

namespace {

[[noreturn]] void lockTimedOut(const QString &how)
{
    throw EAbort(QStringLiteral("%1也没能锁定表lib_people和lib_jieshu：另一个会话（借还台或另一次处理）"
                                "正在改动它们，系统没有做任何改动。请稍后再试")
                     .arg(how));
}

// Whether the lock statement failed because it waited in vain for a lock another connection holds:
// SQLite gives up by itself (SQLITE_BUSY) once the data source's timeout is over; the other servers
// wait until the timer cancels the statement.
bool waitedInVain(PaddingStatements::Dialect server, const EDatabaseError &error)
{
    switch (server) {
    case PaddingStatements::Dialect::SQLite:
        return PaddingStatements::isSqliteBusy(error.message());
    case PaddingStatements::Dialect::SqlServer:
    case PaddingStatements::Dialect::PostgreSQL:
        break;
    }
    return false;
}

} // namespace

void lockLibraryTables(StatementRunner &sql, PaddingStatements::Dialect server, int timeoutSeconds)
{
    const CancelTimer timer(timeoutSeconds);
    try {
        sql.exec(PaddingStatements::lockTables(server));
    } catch (const EInterrupted &) {
        if (!timer.fired())
            throw;
        lockTimedOut(QStringLiteral("等了%1秒").arg(timeoutSeconds));
    } catch (const EDatabaseError &error) {
        if (!waitedInVain(server, error))
            throw;
        lockTimedOut(QStringLiteral("等到了数据源设置的等待时间(Timeout)"));
    }
}
