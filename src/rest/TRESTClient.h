// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CookieJar;

// Holds the request address, the API key, and the cookies the replies set, which live
// as long as the client.
class TRESTClient : public QObject
{
    Q_OBJECT
public:
    explicit TRESTClient(QObject *owner = nullptr);
    ~TRESTClient() override;

    // Sent as given, normalised (see URLNormalizer::Normalize).
    void SetBaseURL(const QString &address) { m_baseURL = address; }
    QString BaseURL() const { return m_baseURL; }

    // The query parameter that carries the API key, and the key: its value is replaced by
    // "***" in every message that would show the address.
    void SetSecret(const QString &parameter, const QString &value)
    {
        m_secretParameter = parameter;
        m_secret = value;
    }

private:
    friend class TRESTRequest;

    QString m_baseURL;
    QString m_secretParameter;
    QString m_secret;
    // shared with an exchange still running on its own thread
    std::shared_ptr<CookieJar> m_cookies;
};
