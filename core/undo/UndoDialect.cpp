/*
 * Defaults shared by every server: no line-joining aggregate, and an insert builder with one
 * placeholder per value.
 */
#include "undo/UndoDialect.h"

QString UndoDialect::joinedLines(const QString &) const
{
    return {};
}

QStringList UndoDialect::insertByRow(const QString &table, int rows, const QString &integer)
{
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << QStringLiteral("(cast(? as %1), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint))").arg(integer);
    return {QStringLiteral("insert into %1 (seq, old_number, new_number, kind, pw, loans, joined, also_joined) values").arg(table),
            values.join(QStringLiteral(",\n"))};
}
