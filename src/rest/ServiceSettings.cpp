/*
 * Loads the service's base address and API key from the user's INI file, lets environment
 * variables override them, tidies the address and joins both into the address a request is sent
 * to.
 */
#include "ServiceSettings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

// QSettings reads an INI value with a comma as a list; the setting is one text.
QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

} // namespace

ServiceSettings::ServiceSettings(const QString &baseUrl, const QString &apiKey)
    : m_baseUrl(baseUrl.trimmed())
    , m_apiKey(apiKey)
{
    // RequestAddress appends a path that starts with a slash, so "host//" is cut to "host"; an
    // address of slashes only ends up empty and gets the default.
    while (m_baseUrl.endsWith(u'/'))
        m_baseUrl.chop(1);
    if (m_baseUrl.isEmpty())
        m_baseUrl = DefaultBaseUrl();
}

ServiceSettings ServiceSettings::Load()
{
    const QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tiempo"), QStringLiteral("tiempo"));
    QString baseUrl = textValue(file.value(QStringLiteral("service/base_url")));
    QString apiKey = textValue(file.value(QStringLiteral("service/api_key")));
    // A variable that is set but empty still replaces the file's value.
    if (qEnvironmentVariableIsSet("TIEMPO_BASE_URL"))
        baseUrl = qEnvironmentVariable("TIEMPO_BASE_URL");
    if (qEnvironmentVariableIsSet("TIEMPO_API_KEY"))
        apiKey = qEnvironmentVariable("TIEMPO_API_KEY");
    return ServiceSettings(baseUrl, apiKey);
}

QString ServiceSettings::RequestAddress() const
{
    return m_baseUrl + QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=") + m_apiKey;
}
