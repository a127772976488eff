// SPDX-License-Identifier: MIT

#pragma once

#include "TransferTimeouts.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>

class Abandonment;

// The HTTP side of one client: HTTP/1.1 GETs over libcurl, without following redirects,
// bounded by our own millisecond time-outs, and the cookies the replies set, kept in
// memory for the object's life and sent back with later GETs (nothing is written to
// disk). GETs may run on several threads at once, once HttpLibrary has set libcurl up.
class HttpTransfer
{
public:
    struct Reply {
        QByteArray version; // "HTTP/1.1" as on the status line
        int status = 0;
        QByteArray reason;
        QList<std::pair<QByteArray, QByteArray>> headers; // in reply order
        QByteArray body;                                  // as received

        // The first value of the named header (case-insensitive); empty when absent.
        QByteArray Header(const QByteArray &name) const;
        QList<QByteArray> HeaderValues(const QByteArray &name) const;
    };

    struct Options {
        QList<QByteArray> headerLines;                  // "Name: value", sent as given
        int connectTimeout = TransferTimeouts::Connect; // ms; see StageClock for what each covers
        int sendTimeout = TransferTimeouts::Send;
        int readTimeout = TransferTimeouts::Read;
        bool cookies = false;               // keep the reply's cookies and send the kept ones
        Abandonment *abandonment = nullptr; // null: the Get runs to its end
        QByteArray trustedCertificates;     // PEM; when set, the only authorities trusted for https
    };

    // The most a reply body may hold, as received or inflated; a larger one is a
    // failure, "Error reading data: (63) Maximum file size exceeded" in libcurl's words.
    static constexpr qsizetype MaxBodySize = qsizetype(64) << 20;

    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    // Sends GET url and reads the whole reply, on the calling thread. Throws
    // ENetHTTPClientException with "Error sending data: (%d) %s", "Error receiving
    // data: (%d) %s" or "Error reading data: (%d) %s", %d and %s being libcurl's code
    // and text (see TransferFailure), also for a body over MaxBodySize, which is refused
    // as soon as its declared length or its bytes pass it; EAbort when abandoned.
    Reply Get(const QString &url, const Options &options) const;

    // location resolved against base, as libcurl would request it. Throws
    // ENetHTTPClientException "Error sending data: (%d) %s" when it is not usable.
    static QString Resolve(const QString &base, const QByteArray &location);

private:
    struct CookieShare;
    class Watch;
    // The share handle (a CURLSH *) that keeps this object's cookies, made by the first
    // GET that wants it.
    void *CookieShareHandle() const;
    mutable std::mutex m_mutex; // guards the making of m_cookies
    mutable std::unique_ptr<CookieShare> m_cookies;
};
