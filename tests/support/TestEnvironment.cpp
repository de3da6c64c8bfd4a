/*
 * Provides the test suites with what scripts/test's environment describes: connection strings
 * built from NORVEL_* variables, short-lived Qt ODBC connections for the tests' own SQL, throwaway
 * PostgreSQL databases, data sources appended to a per-process copy of the user ODBC file, a
 * temporary XDG_CONFIG_DIRS directory, and a forked child that drops to "nobody". One process-wide
 * counter, g_counter, combined with the process id, keeps connection, database and data source
 * names unique. Most helpers throw std::runtime_error on failure, while PgDatabase's destructor
 * only warns and runUnprivileged returns -1.
 */
#include "support/TestEnvironment.h"

#include "common/unGlobal.h"
#include "connection/LibConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <atomic>
#include <stdexcept>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Incremented for every name that must be unique in this process (Qt connection names, database
// names, data source names); atomic so two threads never draw the same number.
std::atomic<int> g_counter{0};

// Test programs run side by side (ctest -j): each works on its own copy of the private user ODBC
// file, made before anything reads it, so that the data sources one program adds (the whole file
// read, changed and written again) cannot overwrite those of another. Programs it starts inherit
// the copy.
[[maybe_unused]] const bool g_ownUserOdbcIni = [] {
    const QString shared = qEnvironmentVariable("ODBCINI");
    if (shared.isEmpty())
        return false;
    // For example, ODBCINI=/tmp/odbc.ini in process 4321 gives /tmp/odbc.ini.4321. The old copy is
    // removed first because QFile::copy does not overwrite. A missing shared file yields an empty
    // own file, and on any failure ODBCINI keeps pointing at the shared file.
    const QString own = QStringLiteral("%1.%2").arg(shared).arg(::getpid());
    QFile::remove(own);
    if (QFile::exists(shared) ? !QFile::copy(shared, own) : !QFile(own).open(QIODevice::WriteOnly))
        return false;
    // Set at static initialisation, before any ODBC call reads the variable; processes started
    // later inherit it.
    qputenv("ODBCINI", QFile::encodeName(own));
    return true;
}();

// A short-lived Qt connection for the tests' own SQL.
class TempConnection
{
public:
    // Each instance registers its own uniquely named QODBC connection, so several can be open at
    // once; a failed open throws with the driver's message and the connection string.
    explicit TempConnection(const QString &connectionString)
        : m_name(QStringLiteral("testenv_%1").arg(++g_counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        db.setDatabaseName(connectionString);
        if (!db.open())
            throw std::runtime_error(("cannot connect: " + db.lastError().text() + " (" + connectionString + ")").toStdString());
    }
    ~TempConnection()
    {
        {
            // The inner scope releases this handle before removeDatabase, which Qt expects to run
            // with no handles to the connection still alive.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    TempConnection(const TempConnection &) = delete;
    TempConnection &operator=(const TempConnection &) = delete;
    // Passing false means a closed connection is not reopened by this lookup.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

QString userOdbcIni()
{
    const QString file = env("ODBCINI");
    if (file.isEmpty())
        throw std::runtime_error("ODBCINI is not set: run the tests through scripts/test");
    return file;
}

} // namespace

bool haveDatabaseServer(QString *why)
{
    // Every one of the five must be non-empty; the first missing one is named in *why, when why is
    // given.
    for (const char *name : {"NORVEL_PG_PORT", "NORVEL_PG_DRIVER", "NORVEL_SQLITE_DRIVER", "ODBCINI", "ODBCSYSINI"}) {
        if (env(name).isEmpty()) {
            if (why)
                *why = QStringLiteral("%1 is not set: run the tests through scripts/test").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

QString pgDriver()
{
    return env("NORVEL_PG_DRIVER");
}

// An empty user takes both NORVEL_PG_USER and NORVEL_PG_PASSWORD, ignoring the password argument;
// the rollback setting is appended after ReadOnly=No.
QString pgConnectionString(const QString &database, const QString &user, const QString &password)
{
    // Errors roll back as in the program's own connections, not to a savepoint per statement.
    return QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6;ReadOnly=No")
               .arg(pgDriver(), env("NORVEL_PG_HOST"), env("NORVEL_PG_PORT"), database,
                    user.isEmpty() ? env("NORVEL_PG_USER") : user,
                    user.isEmpty() ? env("NORVEL_PG_PASSWORD") : password)
        + LibConnection::WholeTransactionRollback;
}

QString sqliteDriver()
{
    return env("NORVEL_SQLITE_DRIVER");
}

QString sqliteConnectionString(const QString &file)
{
    return QStringLiteral("DRIVER={%1};Database=%2").arg(env("NORVEL_SQLITE_DRIVER"), file);
}

void execSql(const QString &connectionString, const QStringList &statements)
{
    TempConnection connection(connectionString);
    // One query runs the statements in order; the first failure throws with that statement's text,
    // and the statements before it stay applied.
    QSqlQuery query(connection.db());
    for (const QString &sql : statements) {
        if (!query.exec(sql))
            throw std::runtime_error(("SQL failed: " + query.lastError().text() + "\n" + sql).toStdString());
    }
}

QString caseInsensitiveCollation()
{
    return QStringLiteral("create collation ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
}

QStringList sqlServerStandIn()
{
    return {QStringLiteral("CREATE FUNCTION len(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT "
                           "AS $$ SELECT length(rtrim($1, ' ')) $$"),
            QStringLiteral("CREATE OPERATOR + (LEFTARG = text, RIGHTARG = text, FUNCTION = textcat)"), caseInsensitiveCollation()};
}

QSqlDatabase openLibDB(const QString &connectionString)
{
    // Registered under the fixed name LibDB that the program's code looks up; unlike
    // TempConnection, nothing here closes or removes it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("LibDB"));
    db.setDatabaseName(connectionString);
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

QList<QStringList> selectRows(const QString &connectionString, const QString &select)
{
    TempConnection connection(connectionString);
    QSqlQuery query(connection.db());
    // Rows are read once, front to back, so the driver need not keep earlier rows.
    query.setForwardOnly(true);
    if (!query.exec(select))
        throw std::runtime_error(("select failed: " + query.lastError().text() + "\n" + select).toStdString());
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < query.record().count(); ++c)
            row << (query.isNull(c) ? QString() : query.value(c).toString());
        rows << row;
    }
    return rows;
}

PgDatabase::PgDatabase(const QString &templateDatabase)
    : m_name(QStringLiteral("t_%1_%2").arg(::getpid()).arg(++g_counter))
{
    QString sql = QStringLiteral("CREATE DATABASE %1").arg(m_name);
    if (!templateDatabase.isEmpty())
        sql += QStringLiteral(" TEMPLATE %1").arg(templateDatabase);
    execSql(pgConnectionString(QStringLiteral("postgres")), {sql});
}

PgDatabase::~PgDatabase()
{
    try {
        // FORCE ends sessions still connected to the database; a failure is only logged, since a
        // destructor must not throw.
        execSql(pgConnectionString(QStringLiteral("postgres")),
                {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name)});
    } catch (const std::exception &error) {
        qWarning("%s", error.what());
    }
}

QString freshDataSourceName(const QString &prefix)
{
    // For example, prefix Norvel in process 4321 with counter 8 gives Norvel_4321_8.
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(::getpid()).arg(++g_counter);
}

QString addDataSource(const QList<QPair<QString, QString>> &settings, const QString &name)
{
    const QString dsn = name.isEmpty() ? freshDataSourceName(QStringLiteral("Norvel")) : name;
    QFile file(userOdbcIni());
    // A name given by the caller replaces an earlier data source of that name.
    QByteArray text;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Becomes true at a section header equal to [dsn] and false again at the next header, so
        // that section's lines are dropped; empty lines are dropped everywhere. An unreadable file
        // counts as empty.
        bool skipping = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith('['))
                skipping = line.trimmed() == "[" + dsn.toUtf8() + "]";
            if (!skipping && !line.isEmpty())
                text += line + '\n';
        }
        file.close();
    }
    // Truncate rewrites the whole file from the kept text, with the new section appended last.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write " + userOdbcIni().toStdString());
    text += "\n[" + dsn.toUtf8() + "]\n";
    for (const auto &[key, value] : settings)
        text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    file.write(text);
    return dsn;
}

QString addPgDataSource(const QString &database, const QString &name)
{
    return addDataSource({{QStringLiteral("Driver"), pgDriver()},
                          {QStringLiteral("Servername"), env("NORVEL_PG_HOST")},
                          {QStringLiteral("Port"), env("NORVEL_PG_PORT")},
                          {QStringLiteral("Database"), database},
                          {QStringLiteral("ReadOnly"), QStringLiteral("No")}},
                         name);
}

QString addSqliteDataSource(const QString &file, const QString &name)
{
    return addDataSource({{QStringLiteral("Driver"), env("NORVEL_SQLITE_DRIVER")}, {QStringLiteral("Database"), file}},
                         name);
}

SettingsDir::SettingsDir()
    : m_previous(qgetenv("XDG_CONFIG_DIRS")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_DIRS"))
{
    // Readable by an unprivileged child process too.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    qputenv("XDG_CONFIG_DIRS", m_dir.path().toLocal8Bit());
}

SettingsDir::~SettingsDir()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_DIRS", m_previous);
    else
        qunsetenv("XDG_CONFIG_DIRS");
}

void SettingsDir::writeLibFile(const QByteArray &content) const
{
    // mkpath creates the Kestavo folder and any missing parents that libFile() needs.
    QDir().mkpath(m_dir.path() + QStringLiteral("/Kestavo"));
    QFile file(libFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + libFile().toStdString());
    file.write(content);
}

QByteArray SettingsDir::readLibFile() const
{
    QFile file(libFile());
    // A missing or unreadable file gives an empty array rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void SettingsDir::writeSettings(const QString &odbcName, const QString &user, const QString &password) const
{
    // User and password pass through EncodeParam; the data source name is written as given.
    writeLibFile("[General]\nODBCNAME=" + odbcName.toUtf8() + "\nUSERNAME=" + EncodeParam(user.toUtf8())
                 + "\nPASSWORD=" + EncodeParam(password.toUtf8()) + '\n');
}

int runUnprivileged(const std::function<int()> &check)
{
    const passwd *nobody = ::getpwnam("nobody");
    // As root the child must switch users, so a missing "nobody" fails before forking; when not
    // root, nobody is never used.
    if (::geteuid() == 0 && !nobody)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Groups and group id are dropped before the user id, since after setuid the process could
        // no longer change them; any failure exits with 125.
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(125);
        }
        // Exit codes: 125 when dropping privileges failed, 126 is the starting value, 127 when
        // check threw, otherwise check's own result, of which only the low 8 bits reach the
        // parent. _exit skips the parent's exit-time cleanup in the child.
        int code = 126;
        try {
            code = check();
        } catch (...) {
            code = 127;
        }
        ::_exit(code);
    }
    int status = 0;
    // A child killed by a signal, or a failed wait, gives -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void giveToNobody(const QString &path)
{
    // Only root can change ownership; an unprivileged run returns unchanged, and a missing
    // "nobody" is skipped without an error.
    if (::geteuid() != 0)
        return;
    if (const passwd *nobody = ::getpwnam("nobody")) {
        if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot give " + path.toStdString() + " to nobody");
    }
}

} // namespace testenv
