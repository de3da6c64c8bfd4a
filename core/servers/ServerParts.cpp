// Which part each server has: the one place that names every server's parts, so that the shared
// rules (run/, undo/) know only their bases and a server's folder stands above them.

#include "servers/postgresql/PostgreSqlCards.h"
#include "servers/postgresql/PostgreSqlChecks.h"
#include "servers/postgresql/PostgreSqlReport.h"
#include "servers/postgresql/PostgreSqlRun.h"
#include "servers/postgresql/PostgreSqlSet.h"
#include "servers/postgresql/PostgreSqlUndo.h"
#include "servers/sqlite/SqliteCards.h"
#include "servers/sqlite/SqliteChecks.h"
#include "servers/sqlite/SqliteReport.h"
#include "servers/sqlite/SqliteRun.h"
#include "servers/sqlite/SqliteSet.h"
#include "servers/sqlite/SqliteUndo.h"
#include "servers/sqlserver/SqlServerCards.h"
#include "servers/sqlserver/SqlServerChecks.h"
#include "servers/sqlserver/SqlServerReport.h"
#include "servers/sqlserver/SqlServerRun.h"
#include "servers/sqlserver/SqlServerSet.h"
#include "servers/sqlserver/SqlServerUndo.h"

namespace {

// The part of `dialect` among one base's three, each made once.
template <typename Part, typename SqlServerPart, typename PostgreSqlPart, typename SqlitePart>
const Part &partOf(CardSql::Dialect dialect)
{
    // Function-local statics, so each server's part is built once, on first use, for each
    // instantiation of partOf, and the returned references stay valid until the program ends.
    static const SqlServerPart sqlServer;
    static const PostgreSqlPart postgreSql;
    static const SqlitePart sqlite;
    switch (dialect) {
    case CardSql::Dialect::SqlServer:
        return sqlServer;
    case CardSql::Dialect::PostgreSQL:
        return postgreSql;
    // SQLite breaks out to the final return, as does any value outside the three enumerators.
    case CardSql::Dialect::SQLite:
        break;
    }
    return sqlite;
}

} // namespace

// Each of() pairs a base with its servers' classes in the order SQL Server, PostgreSQL, SQLite.
// Since all three derive from the same base, a wrong order still compiles and hands a dialect
// another server's part.
const CardDialect &CardDialect::of(CardSql::Dialect dialect)
{
    return partOf<CardDialect, SqlServerCards, PostgreSqlCards, SqliteCards>(dialect);
}

const ReportDialect &ReportDialect::of(CardSql::Dialect dialect)
{
    return partOf<ReportDialect, SqlServerReport, PostgreSqlReport, SqliteReport>(dialect);
}

const CheckDialect &CheckDialect::of(CardSql::Dialect dialect)
{
    return partOf<CheckDialect, SqlServerChecks, PostgreSqlChecks, SqliteChecks>(dialect);
}

const RunDialect &RunDialect::of(CardSql::Dialect dialect)
{
    return partOf<RunDialect, SqlServerRun, PostgreSqlRun, SqliteRun>(dialect);
}

const SetDialect &SetDialect::of(CardSql::Dialect dialect)
{
    return partOf<SetDialect, SqlServerSet, PostgreSqlSet, SqliteSet>(dialect);
}

const UndoDialect &UndoDialect::of(CardSql::Dialect dialect)
{
    return partOf<UndoDialect, SqlServerUndo, PostgreSqlUndo, SqliteUndo>(dialect);
}
