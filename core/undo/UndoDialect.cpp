#include "undo/UndoDialect.h"

#include "servers/postgresql/PostgreSqlUndo.h"
#include "servers/sqlite/SqliteUndo.h"
#include "servers/sqlserver/SqlServerUndo.h"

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

QStringList UndoDialect::insertByRow(const QString &table, int rows, const QString &integer)
{
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << QStringLiteral("(cast(? as %1), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint))").arg(integer);
    return {QStringLiteral("insert into %1 (seq, old_number, new_number, kind, pw, loans, joined, also_joined) values").arg(table),
            values.join(QStringLiteral(",\n"))};
}
