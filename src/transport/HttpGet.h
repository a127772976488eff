// SPDX-License-Identifier: MIT

#pragma once

#include "HttpReply.h"
#include "TransferTimeouts.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Cancellation;
class CookieJar;

// One HTTP/1.1 GET over libcurl, without following redirects, bounded by our own
// millisecond time-outs, its connection closed by the time Run returns. GETs may run on
// several threads at once, once CurlSetup has set libcurl up.
class HttpGet
{
public:
    struct Options {
        QList<QByteArray> headerLines;                  // "Name: value", sent as given
        int connectTimeout = TransferTimeouts::Connect; // ms; see StageClock for what each covers
        int sendTimeout = TransferTimeouts::Send;
        int readTimeout = TransferTimeouts::Read;
        CookieJar *cookies = nullptr;         // keeps the reply's cookies and sends its own; null: none
        Cancellation *cancellation = nullptr; // null: the GET runs to its end
        QByteArray trustedCertificates;       // PEM; when set, the only authorities trusted for https
    };

    // Nothing is sent before Run; what the options point to must outlive it.
    HttpGet(const QString &url, const Options &options);

    // Sends GET url and reads the whole reply, on the calling thread. Throws
    // ENetHTTPClientException with "Error sending data: (%d) %s", "Error receiving
    // data: (%d) %s" or "Error reading data: (%d) %s", %d and %s being libcurl's code
    // and text (see TransferFailure), also for a body over HttpReply::MaxBodySize, which
    // is refused as soon as its declared length or its bytes pass it; EAbort when
    // cancelled.
    HttpReply Run() const;

private:
    class WakeOnCancel;

    QString m_url;
    Options m_options;
};
