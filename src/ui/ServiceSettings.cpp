// SPDX-License-Identifier: MIT

#include "ServiceSettings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace {

// QSettings reads an INI value with a comma as a list; the setting is one text.
QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

// The variable's value when it is set, even to an empty text.
std::optional<QString> environmentValue(const QString &name)
{
    const QByteArray variable = name.toLatin1();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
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
    const QString section = Section() + u'/';
    QString baseURL = textValue(file.value(section + BaseURLName()));
    QString apiKey = textValue(file.value(section + APIKeyName()));
    if (std::optional<QString> value = environmentValue(BaseURLVariable()))
        baseURL = std::move(*value);
    if (std::optional<QString> value = environmentValue(APIKeyVariable()))
        apiKey = std::move(*value);
    ServiceSettings settings(baseURL, apiKey);
    settings.m_filePath = file.fileName();
    return settings;
}

QString ServiceSettings::RequestAddress() const
{
    return m_baseURL + QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&") + KeyParameter() + u'=' + m_apiKey;
}
