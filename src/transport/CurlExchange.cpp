// SPDX-License-Identifier: MIT

#include "CurlExchange.h"

#include "Cancellation.h"
#include "CurlSetup.h"
#include "Exception.h"
#include "HttpGet.h"
#include "ReplyDecoder.h"
#include "TransferFailure.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace {

using Phase = TransferFailure::Phase;

// Fetches a page by running one GET at a time, decoding each reply before its status is looked at,
// and working out the next address from Location until a reply is no redirect or the limit is
// passed. Redirects are handled here because each GET stops at its own reply. The GETs need
// libcurl set up, so SetUp hands out the shared instance only once that has succeeded. The
// instance holds no state: all that belongs to a run lives in the locals of Exchange.
bool isRedirect(int status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// location resolved against base, as libcurl would request it. Throws
// ENetHTTPClientException "Error sending data: (%d) %s" when it is not usable.
QString resolve(const QString &base, const QByteArray &location)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle)
        TransferFailure::Throw(Phase::Sending, CURLE_OUT_OF_MEMORY);
    // The first call stores the base and the second resolves location against it: a base path of
    // /a/b with location c becomes /a/c, while an absolute location replaces the base.
    if (curl_url_set(handle.get(), CURLUPART_URL, base.toUtf8().constData(), 0) != CURLUE_OK
        || curl_url_set(handle.get(), CURLUPART_URL, location.constData(), CURLU_URLENCODE | CURLU_ALLOW_SPACE)
               != CURLUE_OK)
        TransferFailure::Throw(Phase::Sending, CURLE_URL_MALFORMAT);
    char *text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        TransferFailure::Throw(Phase::Sending, CURLE_URL_MALFORMAT);
    // libcurl allocated the text, so curl_free has to release it; the returned QString is a copy
    // made before that.
    const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
    return QString::fromUtf8(text);
}

} // namespace

const CurlExchange &CurlExchange::Instance()
{
    static const CurlExchange transport;
    return transport;
}

const HttpTransport *CurlExchange::SetUp(QString *failure)
{
    if (!CurlSetup::SetUpOnce(failure))
        return nullptr;
    return &Instance();
}

HttpExchange::Reply CurlExchange::Exchange(const HttpExchange::Options &options, const QString &firstURL,
                                           Cancellation &cancellation) const
{
    HttpGet::Options get;
    get.headerLines = options.headerLines;
    get.connectTimeout = options.connectTimeout;
    get.sendTimeout = options.sendTimeout;
    get.readTimeout = options.readTimeout;
    get.cookies = options.cookies.get();
    get.cancellation = &cancellation;
    get.trustedCertificates = options.trustedCertificates;

    QString url = firstURL;
    HttpReply received;
    QString contentType;
    QString text;
    for (int redirects = 0;;) {
        received = HttpGet(url, get).Run();
        contentType = QString::fromUtf8(received.Header("Content-Type"));
        // every reply is decoded as it arrives, a redirect too: one whose body is broken
        // ends the run; a page that is not the one asked for (an error, a redirect) is
        // text whatever its media type
        text = ReplyDecoder::Text(received.body, contentType, received.Header("Content-Encoding"),
                                  received.status >= 300, QStringLiteral("utf-8"), &cancellation);
        const QByteArray location = received.Header("Location");
        if (!isRedirect(received.status) || location.isEmpty())
            break;
        // Counted before following: with a limit of 5 the fifth redirect is still followed and the
        // sixth throws, its reply already fetched and decoded.
        if (++redirects > HttpExchange::MaxRedirects)
            throw ENetHTTPClientException(
                QStringLiteral("Maximum number of redirections (%1) exceeded").arg(HttpExchange::MaxRedirects));
        url = resolve(url, location);
    }

    HttpExchange::Reply reply;
    // Moves just the HttpReply part across; received must not be read after this, which is why
    // contentType and text were taken from it in the loop.
    static_cast<HttpReply &>(reply) = std::move(received);
    // Stays the address asked for, even when redirects led elsewhere.
    reply.address = firstURL;
    reply.text = std::move(text);
    reply.contentType = ReplyDecoder::ContentTypeWithoutCharset(contentType);
    return reply;
}
