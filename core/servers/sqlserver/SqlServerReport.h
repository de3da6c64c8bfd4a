#pragma once

#include "servers/sqlite/SqliteReport.h"

// The run does not look for case twins on SQL Server: where the report's statements are written
// for it all the same (a test's texts), they are the ones it was always given, SQLite's but for
// the comparison as characters.
class SqlServerReport : public SqliteReport
{
public:
    bool looksForCaseTwins() const override;
    QString asCharacters() const override;
};
