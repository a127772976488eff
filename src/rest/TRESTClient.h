// SPDX-License-Identifier: MIT

#pragma once

#include "TiempoVersion.h"

#include <QObject>
#include <QString>

#include <memory>

class CookieJar;

// Holds the request address and the settings shared by the requests that use it, and
// the cookies the replies set, which live as long as the client.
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

    // A reply with status 500 or above makes Execute raise after storing it.
    bool RaiseExceptionOn500() const { return m_raiseExceptionOn500; }
    void SetRaiseExceptionOn500(bool raise) { m_raiseExceptionOn500 = raise; }

    // The charset of a reply that names none.
    QString FallbackCharsetEncoding() const { return m_fallbackCharsetEncoding; }
    void SetFallbackCharsetEncoding(const QString &charset) { m_fallbackCharsetEncoding = charset; }

    // Value of the "User-Agent" header; "tiempo/" and the program's version unless changed.
    QString UserAgent() const { return m_userAgent; }
    void SetUserAgent(const QString &userAgent) { m_userAgent = userAgent; }

    // Sending the request, in milliseconds; used by a request that does not set its own.
    // The connect and read time-outs are always the request's own.
    int SendTimeout() const { return m_sendTimeout; }
    void SetSendTimeout(int milliseconds) { m_sendTimeout = milliseconds; }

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
    bool m_raiseExceptionOn500 = true;
    QString m_fallbackCharsetEncoding = QStringLiteral("utf-8");
    QString m_userAgent = QStringLiteral("tiempo/" TIEMPO_VERSION);
    int m_sendTimeout; // TransferTimeouts::Send until set
    QString m_secretParameter;
    QString m_secret;
    // shared with an exchange still running on its own thread
    std::shared_ptr<CookieJar> m_cookies;
};
