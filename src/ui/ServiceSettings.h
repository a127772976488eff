// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// Where the weather service is and the API key to use. Read from the INI file
// "tiempo/tiempo.ini" in the user's configuration folder (keys service/base_url and
// service/api_key); the environment variables TIEMPO_BASE_URL and TIEMPO_API_KEY win
// over the file. Nothing else is read, and nothing is ever written.
class ServiceSettings
{
public:
    static QString DefaultBaseURL() { return QStringLiteral("https://api.openweathermap.org"); }

    explicit ServiceSettings(const QString &baseURL = DefaultBaseURL(), const QString &apiKey = QString());
    static ServiceSettings Load();

    // Without trailing "/", so that the service path can follow.
    const QString &BaseURL() const { return m_baseURL; }
    const QString &APIKey() const { return m_apiKey; }
    // The settings file Load read, or would have read had it been there; empty for
    // settings made by the constructor.
    const QString &FilePath() const { return m_filePath; }

    // The current-weather address for the fixed place, key included.
    QString RequestAddress() const;

private:
    QString m_baseURL;
    QString m_apiKey;
    QString m_filePath;
};
