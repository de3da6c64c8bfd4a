/*
 * Parses extra column names, TABLE.COLUMN or SCHEMA.TABLE.COLUMN with each part bare or in double
 * quotes, and writes them back as a dialect's identifiers. parseList splits a comma-separated list
 * and hands each item to parse, so one malformed item refuses the whole list with parse's reason.
 */
#include "run/AlsoColumn.h"

QString AlsoColumn::tableIdentifier(CardSql::Dialect dialect) const
{
    const QString name = CardSql::quotedIdentifier(table, dialect);
    // A schema, when there is one, is quoted apart from the table, so a dot inside a quoted name
    // stays part of that name.
    return schema.isEmpty() ? name : CardSql::quotedIdentifier(schema, dialect) + u'.' + name;
}

QString AlsoColumn::columnIdentifier(CardSql::Dialect dialect) const
{
    return CardSql::quotedIdentifier(column, dialect);
}

std::optional<AlsoColumn> AlsoColumn::parse(const QString &text, QString *why)
{
    const auto refuse = [&](const QString &reason) -> std::optional<AlsoColumn> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QStringList parts;
    QString part;
    // `wasQuoted` marks a part that began with a quote: once it closes, only a dot may follow,
    // since bare letters and a second quote are both refused.
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one quote, so "a""b" gives a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    part += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                part += c;
            }
        } else if (c == u'"' && part.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == u'.') {
            parts << part;
            part.clear();
            wasQuoted = false;
        } else if (!wasQuoted && (c.isLetterOrNumber() || c == u'_' || c == u'$')) {
            part += c;
        } else {
            return refuse(QStringLiteral("“%1”不是“表.字段”形式的名称").arg(text));
        }
    }
    if (quoted)
        return refuse(QStringLiteral("“%1”中的引号没有配对").arg(text));
    parts << part;
    // A wrong count or an empty part is refused: "a.b.c.d", a trailing dot, "a..b" or an empty
    // quoted "" all fail, while "s.t.c" gives schema s.
    if (parts.size() < 2 || parts.size() > 3 || parts.contains(QString()))
        return refuse(QStringLiteral("“%1”不是“表.字段”形式的名称").arg(text));
    AlsoColumn also;
    if (parts.size() == 3)
        also.schema = parts.takeFirst();
    also.table = parts[0];
    also.column = parts[1];
    return also;
}

std::optional<QList<AlsoColumn>> AlsoColumn::parseList(const QString &text, QString *why)
{
    // Commas inside a quoted name belong to the name.
    QStringList items;
    QString item;
    bool quoted = false;
    // Each quote toggles, so a doubled quote inside a name toggles twice and leaves the state as
    // it was.
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    items << item;
    QList<AlsoColumn> columns;
    for (const QString &each : std::as_const(items)) {
        // Blank items are skipped, as in "a.b,,c.d", so an empty text gives an empty list rather
        // than a refusal.
        if (each.trimmed().isEmpty())
            continue;
        const std::optional<AlsoColumn> column = parse(each.trimmed(), why);
        if (!column)
            return std::nullopt;
        // A column named twice is kept once, at its first place.
        if (!columns.contains(*column))
            columns << *column;
    }
    return columns;
}
