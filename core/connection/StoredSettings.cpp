#include "connection/StoredSettings.h"

#include "common/unGlobal.h"
#include "connection/LibConnection.h"
#include "platform/AnsiCodec.h"
#include "platform/Exceptions.h"
#include "platform/TrustedPath.h"

#include <algorithm>

#include <unistd.h>

namespace {

// The login name and password are stored in digit form, made from the system's 8-bit text.
QString decoded(const QString &stored)
{
    return fromAnsi(DecodeParam(toAnsi(TrimSetting(stored))));
}

bool inDigitForm(const QString &stored)
{
    const QString value = TrimSetting(stored);
    return value.size() % 4 == 0
        && std::all_of(value.begin(), value.end(), [](QChar c) { return c == u'0' || c == u'3' || c == u'4' || c == u'7'; });
}

} // namespace

QString StoredSettings::file()
{
    return MachineStore::keyFile(LibConnection::SettingsKey);
}

bool StoredSettings::open()
{
    if (!m_reg.KeyExists(LibConnection::SettingsKey))
        return false;
    // Root takes the settings only from a file nobody else can change: the data source name
    // decides which driver library root loads. Checked before the file is read: once the file
    // and its folders are root's alone, nobody can swap it in between.
    if (::geteuid() == 0) {
        const QString file = StoredSettings::file();
        if (const std::optional<UntrustedEntry> entry = entryOthersMayChange(file)) {
            throw EUnsafeSettings(QStringLiteral("以root身份运行时不用设置文件%1，因为root以外的用户可以改动它：%2")
                                      .arg(file, describeUntrusted(*entry)));
        }
    }
    return m_reg.OpenKeyReadOnly(LibConnection::SettingsKey);
}

QString StoredSettings::odbcName() const
{
    return TrimSetting(m_reg.ReadString(OdbcNameValue));
}

QString StoredSettings::alsoColumns() const
{
    // ALSO=a.b,c.d is a list to the settings format, ALSO="a.b,c.d" a text: both name the columns.
    QStringList items;
    for (const QString &item : m_reg.ReadStringList(AlsoValue)) {
        if (const QString trimmed = TrimSetting(item); !trimmed.isEmpty())
            items << trimmed;
    }
    return items.join(u',');
}

QString StoredSettings::userName() const
{
    return decoded(m_reg.ReadString(UserNameValue));
}

QString StoredSettings::password() const
{
    return decoded(m_reg.ReadString(PasswordValue));
}

bool StoredSettings::userNameInDigitForm() const
{
    return inDigitForm(m_reg.ReadString(UserNameValue));
}

bool StoredSettings::passwordInDigitForm() const
{
    return inDigitForm(m_reg.ReadString(PasswordValue));
}

QString StoredSettings::encoded(const QString &typed)
{
    return fromAnsi(EncodeParam(toAnsi(TrimSetting(typed))));
}

bool StoredSettings::save(const QString &odbcName, const QString &typedUser, const QString &typedPassword)
{
    MachineStore reg;
    if (!reg.KeyExists(LibConnection::VendorKey))
        reg.CreateKey(LibConnection::VendorKey);
    if (!reg.KeyExists(LibConnection::SettingsKey))
        reg.CreateKey(LibConnection::SettingsKey);
    const bool opened = reg.OpenKey(LibConnection::SettingsKey, true);
    if (opened) {
        reg.WriteString(OdbcNameValue, TrimSetting(odbcName));
        reg.WriteString(UserNameValue, encoded(typedUser));
        reg.WriteString(PasswordValue, encoded(typedPassword));
    }
    reg.CloseKey();
    return opened;
}
