#pragma once

#include "platform/MachineStore.h"

#include <QString>

// The connection settings stored under LibConnection::SettingsKey, read the one way both start-up and the
// settings dialog read them: the key counts as there when its file exists and can be read, whatever
// else the file holds; each value is trimmed, and the login name and password are decoded from
// their digit form. Values are read one at a time, so that a value that cannot be read or decoded
// raises its error after the ones before it were taken.
class StoredSettings
{
public:
    static inline const QString OdbcNameValue = QStringLiteral("ODBCNAME");
    static inline const QString UserNameValue = QStringLiteral("USERNAME");
    static inline const QString PasswordValue = QStringLiteral("PASSWORD");
    // Columns of other tables that the run pads with the loans: TABLE.COLUMN, separated by commas.
    static inline const QString AlsoValue = QStringLiteral("ALSO");

    // The file that holds the settings on this machine (for messages).
    static QString file();

    // Opens the settings key for reading; false when there are no settings to read. Run by root,
    // raises EUnsafeSettings when others than root may change the file or a folder above it
    // (TrustedPath.h), saying which and how to mend it.
    bool open();

    QString odbcName() const;
    QString userName() const;
    QString password() const;
    // Whether the stored login name or password is in the digit form the program writes (four of
    // "0", "3", "4", "7" per byte): what does not is decoded leniently, which norvel-pad says.
    bool userNameInDigitForm() const;
    bool passwordInDigitForm() const;
    // The ALSO value (empty when there is none): its items joined by commas, whether the file
    // writes it as one quoted text or as an unquoted list.
    QString alsoColumns() const;

    // The digit form of a login name or password as typed (trimmed first).
    static QString encoded(const QString &typed);

    // Stores the settings as typed in the settings dialog: the data source name trimmed, the login
    // name and password in their digit form, creating the vendor's and the settings' keys where
    // they are not there yet. False when the key cannot be opened for writing (a user without the
    // right to change the machine's settings); a key or value that cannot be created or written
    // raises its error.
    static bool save(const QString &odbcName, const QString &typedUser, const QString &typedPassword);

private:
    MachineStore m_reg;
};
