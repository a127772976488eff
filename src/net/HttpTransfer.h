#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class HttpCookieStore;

// One HTTP/1.1 GET over libcurl, without following redirects, bounded by our own
// millisecond time-outs. Runs on the calling thread and returns when the whole body is in.
class HttpTransfer
{
public:
    struct Reply {
        QByteArray version; // "HTTP/1.1" as on the status line
        int status = 0;
        QByteArray reason;
        QList<std::pair<QByteArray, QByteArray>> headers; // in reply order
        QByteArray body;                                  // as received
        QByteArray content; // body, inflated when "Content-Encoding" is gzip

        // The first value of the named header (case-insensitive); empty when absent.
        QByteArray Header(const QByteArray &name) const;
        QList<QByteArray> HeaderValues(const QByteArray &name) const;
    };

    struct Options {
        QList<QByteArray> headerLines; // "Name: value", sent as given
        int connectTimeout = 30000;    // name resolution, then the connection, each
        int sendTimeout = 60000;       // the request, once connected
        int readTimeout = 30000;       // the reply, and each further piece of its body
        const HttpCookieStore *cookies = nullptr; // null: no cookies kept or sent
    };

    // Sends GET url and reads the reply. Throws ENetHTTPClientException with
    // "Error sending data: (%d) %s", "Error receiving data: (%d) %s" or
    // "Error reading data: (%d) %s", %d and %s being libcurl's code and text; a gzip
    // body that does not inflate is a reading failure too.
    static Reply Get(const QString &url, const Options &options);

    // location resolved against base, as libcurl would request it. Throws
    // ENetHTTPClientException "Error sending data: (%d) %s" when it is not usable.
    static QString Resolve(const QString &base, const QByteArray &location);

    // libcurl's process-wide set-up, done once.
    static void InitializeLibrary();
};
