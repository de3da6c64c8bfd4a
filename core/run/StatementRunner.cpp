/*
 * Sends statement texts through the runner's one query. send() joins the lines and shows the text
 * to the observer; exec(), select() and scalar() then wrap the server's work in a ServerCall, so
 * the view hears the start and end and the query is closed even when exec() or onRow throws.
 * scalar() is built on select(). checkChangedRows() sets an update's reported row count against a
 * count made beforehand.
 */
#include "run/StatementRunner.h"

#include "run/PaddingStatements.h"

#include "platform/Exceptions.h"

namespace {

// Tells the view while the server works on a statement, and closes the query afterwards.
class ServerCall
{
public:
    ServerCall(PaddingRunView &view, LibQuery &query) : m_view(view), m_query(query) { m_view.serverCallStarted(); }
    ~ServerCall()
    {
        m_view.serverCallEnded();
        m_query.close();
    }
    ServerCall(const ServerCall &) = delete;
    ServerCall &operator=(const ServerCall &) = delete;

private:
    PaddingRunView &m_view;
    LibQuery &m_query;
};

} // namespace

QString StatementRunner::send(const QStringList &lines)
{
    QString text = PaddingStatements::text(lines);
    if (m_observer)
        m_observer(text);
    return text;
}

qint64 StatementRunner::exec(const QStringList &lines, const QStringList &parameters)
{
    const QString text = send(lines);
    // Made after send(), so the observer sees the text before the view hears the server start.
    ServerCall call(m_view, m_query);
    m_query.exec(text, parameters);
    return m_query.rowsAffected();
}

void StatementRunner::select(const QStringList &lines, const std::function<void(const LibQuery &)> &onRow,
                             const QStringList &parameters)
{
    const QString text = send(lines);
    ServerCall call(m_view, m_query);
    m_query.exec(text, parameters);
    while (m_query.next())
        onRow(m_query);
}

QString StatementRunner::scalar(const QStringList &lines, const QStringList &parameters)
{
    QString value;
    bool first = true;
    // Every row is still read to the end; only the first row's value is kept.
    select(lines, [&](const LibQuery &row) {
        if (first)
            value = row.value(0);
        first = false;
    }, parameters);
    return value;
}

qint64 checkChangedRows(const QString &what, qint64 changed, qint64 counted)
{
    // For example, changed -1 and counted 5 returns 5; changed 5 and counted 5 returns 5; changed
    // 6 and counted 5 raises EAbort naming what and both counts.
    if (changed >= 0 && changed != counted) {
        throw EAbort(QStringLiteral("%1：数据库改动了%2行，与统计的%3行不符，系统没有做任何改动")
                         .arg(what)
                         .arg(changed)
                         .arg(counted));
    }
    return changed >= 0 ? changed : counted;
}
