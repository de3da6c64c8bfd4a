// Which part each server has: the one place that names every server's parts, so that the shared
// rules (run/, undo/) know only their bases and a server's folder stands above them.

#include "servers/postgresql/PostgreSqlCards.h"
#include "servers/postgresql/PostgreSqlRun.h"
#include "servers/postgresql/PostgreSqlUndo.h"
#include "servers/sqlite/SqliteCards.h"
#include "servers/sqlite/SqliteRun.h"
#include "servers/sqlite/SqliteUndo.h"
#include "servers/sqlserver/SqlServerCards.h"
#include "servers/sqlserver/SqlServerRun.h"
#include "servers/sqlserver/SqlServerUndo.h"

const CardDialect &CardDialect::of(CardSql::Dialect dialect)
{
    static const SqlServerCards sqlServer;
    static const PostgreSqlCards postgreSql;
    static const SqliteCards sqlite;
    switch (dialect) {
    case CardSql::Dialect::SqlServer:
        return sqlServer;
    case CardSql::Dialect::PostgreSQL:
        return postgreSql;
    case CardSql::Dialect::SQLite:
        break;
    }
    return sqlite;
}

const UndoDialect &UndoDialect::of(CardSql::Dialect dialect)
{
    static const SqlServerUndo sqlServer;
    static const PostgreSqlUndo postgreSql;
    static const SqliteUndo sqlite;
    switch (dialect) {
    case CardSql::Dialect::SqlServer:
        return sqlServer;
    case CardSql::Dialect::PostgreSQL:
        return postgreSql;
    case CardSql::Dialect::SQLite:
        break;
    }
    return sqlite;
}

const RunDialect &RunDialect::of(CardSql::Dialect dialect)
{
    static const SqlServerRun sqlServer;
    static const PostgreSqlRun postgreSql;
    static const SqliteRun sqlite;
    switch (dialect) {
    case CardSql::Dialect::SqlServer:
        return sqlServer;
    case CardSql::Dialect::PostgreSQL:
        return postgreSql;
    case CardSql::Dialect::SQLite:
        break;
    }
    return sqlite;
}
