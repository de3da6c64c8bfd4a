/*
 * Declares SQLite's answers to ReportDialect, written in SqliteReport.cpp.
 */
#pragma once

#include "run/ReportDialect.h"

// The report's statements where they are Sqlite's (see ReportDialect).
class SqliteReport : public ReportDialect
{
public:
    bool looksForCaseTwins() const override;
    QStringList databaseEncoding() const override;
    QString unicodeEncoding() const override;
    QString padded(const QString &number, int length) const override;
    QString folded(bool unicode) const override;
    QString unusual() const override;
    QString asCharacters() const override;
};
