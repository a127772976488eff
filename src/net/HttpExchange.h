// SPDX-License-Identifier: MIT

#pragma once

#include "CookieJar.h"
#include "HttpReply.h"
#include "TransferTimeouts.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class Cancellation;

// One request on the wire, whole: the GET of an address and of each redirect followed,
// every reply read within the limits and its body decoded as it arrives. Made on the
// calling thread, which checks the address; Run may then go on any thread, and shares
// nothing with the others meanwhile but Abandon and the cookie jar, both made for it:
// the options are copied in when the exchange is made, and its reply is read once Run
// has returned.
class HttpExchange
{
public:
    struct Options {
        QString address;
        QList<QByteArray> headerLines; // "Name: value", sent as given with every GET
        // ms, 0 or less: no limit; see StageClock for what each covers
        int connectTimeout = TransferTimeouts::Connect;
        int sendTimeout = TransferTimeouts::Send;
        int readTimeout = TransferTimeouts::Read;
        std::shared_ptr<CookieJar> cookies; // keeps the replies' cookies and sends its own; null: none
        QString keyParameter;               // the query parameter that carries the key, and the key:
        QString key;                        // its value reads "***" in every message that shows an address
        QByteArray trustedCertificates;     // PEM; when set, the only authorities trusted for https
    };

    // The last reply, and what the exchange made of it.
    struct Reply : HttpReply {
        QString address;     // the address first sent, before any redirect
        QString text;        // the body as text (see ReplyDecoder::Text); empty for a binary type
        QString contentType; // "Content-Type" without its charset
    };

    static constexpr int MaxRedirects = 5;

    // Normalises the address and checks it: throws ENetURIException "Invalid URL: "..."",
    // the key masked (see KeyMask), when it cannot be split into scheme and host. Nothing
    // is sent yet.
    explicit HttpExchange(Options options);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Sends the GET and follows the redirects (300, 301, 302, 303, 307 and 308 with a
    // "Location"), on the calling thread, once. Throws ENetHTTPClientException in
    // libcurl's words (see HttpGet; a reading failure for a gzip body that does not
    // inflate, on any hop), "Maximum number of redirections (5) exceeded" for a sixth
    // redirect in a row, and EAbort once abandoned.
    Reply Run();

    // Ends Run at once, from any thread, at any time (before it starts too): the
    // connection is closed, a name lookup still running left behind, and Run throws EAbort.
    void Abandon();

private:
    Options m_options;
    QString m_url; // the address to send first
    std::unique_ptr<Cancellation> m_cancellation;
};
