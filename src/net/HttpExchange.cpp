// SPDX-License-Identifier: MIT

#include "HttpExchange.h"

#include "Abandonment.h"
#include "Exception.h"
#include "HttpGet.h"
#include "ReplyDecoder.h"
#include "TransferFailure.h"
#include "URLNormalizer.h"

#include <curl/curl.h>

#include <utility>

namespace {

using Phase = TransferFailure::Phase;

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
    if (curl_url_set(handle.get(), CURLUPART_URL, base.toUtf8().constData(), 0) != CURLUE_OK
        || curl_url_set(handle.get(), CURLUPART_URL, location.constData(), CURLU_URLENCODE | CURLU_ALLOW_SPACE)
               != CURLUE_OK)
        TransferFailure::Throw(Phase::Sending, CURLE_URL_MALFORMAT);
    char *text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        TransferFailure::Throw(Phase::Sending, CURLE_URL_MALFORMAT);
    const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
    return QString::fromUtf8(text);
}

} // namespace

HttpExchange::HttpExchange(Options options)
    : m_options(std::move(options))
    , m_abandonment(std::make_unique<Abandonment>())
{
    const QString normalized = URLNormalizer::Normalize(m_options.address, m_options.keyParameter, m_options.key);
    m_url = m_options.sendAsGiven ? m_options.address : normalized;
}

HttpExchange::~HttpExchange() = default;

QString HttpExchange::CleanAddress(const QString &address)
{
    return URLNormalizer::Clean(address);
}

void HttpExchange::Abandon()
{
    m_abandonment->Abandon();
}

HttpExchange::Reply HttpExchange::Run()
{
    HttpGet::Options get;
    get.headerLines = m_options.headerLines;
    get.connectTimeout = m_options.connectTimeout;
    get.sendTimeout = m_options.sendTimeout;
    get.readTimeout = m_options.readTimeout;
    get.cookies = m_options.cookies.get();
    get.abandonment = m_abandonment.get();
    get.trustedCertificates = m_options.trustedCertificates;

    QString url = m_url;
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
                                  received.status >= 300, m_options.fallbackCharset, m_abandonment.get());
        const QByteArray location = received.Header("Location");
        if (!m_options.followRedirects || !isRedirect(received.status) || location.isEmpty())
            break;
        if (++redirects > MaxRedirects)
            throw ENetHTTPClientException(
                QStringLiteral("Maximum number of redirections (%1) exceeded").arg(MaxRedirects));
        url = resolve(url, location);
    }

    Reply reply;
    static_cast<HttpReply &>(reply) = std::move(received);
    reply.address = m_url;
    reply.text = std::move(text);
    reply.contentType = ReplyDecoder::ContentTypeWithoutCharset(contentType);
    return reply;
}
