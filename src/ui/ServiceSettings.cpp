// SPDX-License-Identifier: MIT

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

ServiceSettings::ServiceSettings(const QString &baseURL, const QString &apiKey)
    : m_baseURL(baseURL.trimmed())
    , m_apiKey(apiKey)
{
    while (m_baseURL.endsWith(u'/'))
        m_baseURL.chop(1);
    if (m_baseURL.isEmpty())
        m_baseURL = DefaultBaseURL();
}

ServiceSettings ServiceSettings::Load()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tiempo"), QStringLiteral("tiempo"));
    // one documented file: never the organisation-wide or system-wide (/etc/xdg) ones
    file.setFallbacksEnabled(false);
    QString baseURL = textValue(file.value(QStringLiteral("service/base_url")));
    QString apiKey = textValue(file.value(QStringLiteral("service/api_key")));
    if (qEnvironmentVariableIsSet("TIEMPO_BASE_URL"))
        baseURL = qEnvironmentVariable("TIEMPO_BASE_URL");
    if (qEnvironmentVariableIsSet("TIEMPO_API_KEY"))
        apiKey = qEnvironmentVariable("TIEMPO_API_KEY");
    ServiceSettings settings(baseURL, apiKey);
    settings.m_filePath = file.fileName();
    return settings;
}

QString ServiceSettings::RequestAddress() const
{
    return m_baseURL + QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=") + m_apiKey;
}
