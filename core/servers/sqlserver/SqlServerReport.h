#pragma once

#include "servers/sqlite/SqliteReport.h"

// The look for case twins is not asked of SQL Server (RunRecorder): where the report's statements
// are written for it all the same (a test's texts), they are the ones it was always given,
// SQLite's but for the comparison as characters.
class SqlServerReport : public SqliteReport
{
public:
    QString asCharacters() const override;
};
