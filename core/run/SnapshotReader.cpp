#include "run/SnapshotReader.h"

#include "connection/LibConnection.h"
#include "db/LibQuery.h"
#include "db/Transaction.h"
#include "platform/Exceptions.h"
#include "run/StatementRunner.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <future>

namespace {

// The second connection shows nothing; once the run has stopped it, it sends no further statement.
class QuietView : public PaddingRunView
{
public:
    explicit QuietView(const std::atomic<bool> &stopping) : m_stopping(stopping) {}
    QString lengthText() const override { return {}; }
    void setProgressVisible(bool) override {}
    void setProgressPosition(int) override {}
    void addResultLine(const QString &) override {}
    void setDone() override {}
    void showFinished() override {}
    void serverCallStarted() override
    {
        if (m_stopping)
            throw EInterrupted(QStringLiteral("Statement cancelled"));
    }

private:
    const std::atomic<bool> &m_stopping;
};

} // namespace

SnapshotReader::SnapshotReader(const PaddingStatements &statements, PaddingReport &report)
    : m_statements(statements), m_report(report)
{
}

SnapshotReader::~SnapshotReader()
{
    stop();
}

void SnapshotReader::start(const QString &snapshot, int length)
{
    // The name goes into a statement's text (SET TRANSACTION SNAPSHOT takes no parameter): only
    // the form the server gives it is taken.
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{1,16}(-[0-9A-F]{1,16}){1,2}$"));
    if (!form.match(snapshot).hasMatch())
        throw EAbort(QStringLiteral("数据库返回了无法识别的快照名（%1），系统没有做任何改动").arg(snapshot.left(64)));
    std::promise<bool> ready;   // whether the connection was set up
    std::future<bool> setUp = ready.get_future();
    m_thread = std::thread([this, snapshot, length, ready = std::move(ready)]() mutable {
        bool told = false;
        try {
            read(snapshot, length, [&] {
                told = true;
                ready.set_value(true);
            });
        } catch (...) {
            m_error = std::current_exception();
            if (!told)
                ready.set_value(false);
        }
    });
    // The connection, its snapshot and its locks are there before the run changes anything; a
    // failure to set them up stops the run now.
    if (!setUp.get())
        finish();
}

void SnapshotReader::read(const QString &snapshot, int length, const std::function<void()> &ready)
{
    // The connection goes with its name, whatever ends the reading.
    struct Removal
    {
        ~Removal() { QSqlDatabase::removeDatabase(ConnectionName); }
    } removal;
    QSqlDatabase db = QSqlDatabase::cloneDatabase(LibConnection::DatabaseName, ConnectionName);
    if (!db.open()) {
        const QString why = db.lastError().text().trimmed();
        db = QSqlDatabase();
        throw EAbort(QStringLiteral("为变更记录再打开一个数据库连接时出错（%1），系统没有做任何改动").arg(why));
    }
    Transaction transaction(db);
    LibQuery query(db);
    QuietView view(m_stopping);
    StatementRunner sql(query, view);
    for (const QStringList &statement : SetStatements::snapshotImport(snapshot))
        sql.exec(statement);
    if (const QStringList settings = m_statements.transactionSettings(); !settings.isEmpty())
        sql.exec(settings);
    // The run holds its locks; should a session wait meanwhile for one that excludes this
    // connection's too (a change of a table's structure), the record stops, and so does the run.
    // The reading runs in one process beside the run's updates.
    for (const QStringList &statement : SetStatements::recordSetup())
        sql.exec(statement);
    ready();
    SetBasedRun run(sql, m_statements, view, &m_report);
    run.readRecord(length);
    m_fates = run.fates();
    m_passwordsToSettle = run.passwordsSettled();
    // It made only its working tables, which go with the transaction.
}

void SnapshotReader::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    LibQuery::cancelRunning();
    m_thread.join();
}

void SnapshotReader::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}
