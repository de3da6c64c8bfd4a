#include "servers/sqlserver/SqlServerReport.h"

QString SqlServerReport::asCharacters() const
{
    return {};
}
