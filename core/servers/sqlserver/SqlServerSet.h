#pragma once

#include "servers/postgresql/PostgreSqlSet.h"

// SQL Server's run goes pass by pass (PaddingRun), never computed as a whole: where the set-based
// statements are written for it all the same (a test's texts), they are PostgreSQL's.
class SqlServerSet : public PostgreSqlSet
{
};
