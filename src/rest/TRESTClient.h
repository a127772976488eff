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

    // Blanks and control characters at both ends are removed, "http://" is put in front
    // of an address without a scheme ("name://") and one trailing "/" is removed.
    void SetBaseURL(const QString &address);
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
