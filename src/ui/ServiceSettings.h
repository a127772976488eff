// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// Where the weather service is and the API key to use. Read from the INI file
// "tiempo/tiempo.ini" in the user's configuration folder (keys service/base_url and
// service/api_key); the environment variables TIEMPO_BASE_URL and TIEMPO_API_KEY win
// over the file. Nothing else is read; SaveAPIKey writes service/api_key, nothing else.
class ServiceSettings
{
public:
    static QString DefaultBaseURL() { return QStringLiteral("https://api.openweathermap.org"); }

    // The names the values are set by, here and in every message that says where.
    static QString Section() { return QStringLiteral("service"); } // of the INI file
    static QString BaseURLName() { return QStringLiteral("base_url"); }
    static QString APIKeyName() { return QStringLiteral("api_key"); }
    static QString BaseURLVariable() { return QStringLiteral("TIEMPO_BASE_URL"); }
    static QString APIKeyVariable() { return QStringLiteral("TIEMPO_API_KEY"); }
    // The request parameter that carries the key, whose value the client masks in messages.
    static QString KeyParameter() { return QStringLiteral("APPID"); }

    // The base address's clean-up, the only one an address gets: blanks and control
    // characters at the start go, and at the end with every trailing "/", an empty one is
    // DefaultBaseURL(), and one that does not start with a scheme ("name://") gets
    // "http://" in front.
    explicit ServiceSettings(const QString &baseURL = DefaultBaseURL(), const QString &apiKey = QString());
    // The program loads them once, in main, and hands them to the form.
    static ServiceSettings Load();

    // Writes key as service/api_key into FilePath() (of settings Load read), and holds it
    // as APIKey() from then on. Every other setting in the file is kept (comments and lines
    // that hold no setting are not); the file is replaced whole and atomically, and on Unix
    // made readable and writable by its owner alone (0600), as is its folder when this
    // makes it (0700). A failure throws an Exception that names the file and the reason,
    // and leaves the file and these settings as they were.
    void SaveAPIKey(const QString &key);

    // Cleaned as the constructor says, so that the service path can follow.
    const QString &BaseURL() const { return m_baseURL; }
    const QString &APIKey() const { return m_apiKey; }
    // The settings file Load read, or would have read had it been there; empty for
    // settings made by the constructor.
    const QString &FilePath() const { return m_filePath; }
    // Whether the user is to be asked for a key: Load found none, and TIEMPO_API_KEY, which
    // would win over a key saved in the file, is not set (not even to nothing).
    bool AsksForAPIKey() const { return m_asksForAPIKey; }

    // The current-weather address for the fixed place, key included: the one the client
    // is given.
    QString RequestAddress() const;

private:
    QString m_baseURL;
    QString m_apiKey;
    QString m_filePath;
    bool m_asksForAPIKey = false;
};
