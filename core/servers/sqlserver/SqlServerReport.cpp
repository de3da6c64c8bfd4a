/*
 * Turns off the case-twin search and leaves the as-characters fragment empty.
 */
#include "servers/sqlserver/SqlServerReport.h"

bool SqlServerReport::looksForCaseTwins() const
{
    return false;
}

QString SqlServerReport::asCharacters() const
{
    return {};
}
