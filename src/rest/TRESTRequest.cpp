#include "TRESTRequest.h"

#include "Exception.h"
#include "HttpTransfer.h"
#include "ReplyDecoder.h"
#include "TRESTClient.h"
#include "TRESTResponse.h"
#include "URLNormalizer.h"

#include <exception>

namespace {

constexpr int maxRedirects = 5;

bool isRedirect(int status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A transport failure travels nested inside the request's own exception.
template<typename Call>
auto transport(Call call)
{
    try {
        return call();
    } catch (const ENetHTTPClientException &error) {
        std::throw_with_nested(ERESTException(QStringLiteral("REST request failed: %1").arg(error.message())));
    }
}

[[noreturn]] void failRequest(const QString &reason)
{
    transport([&] { throw ENetHTTPClientException(reason); });
    Q_UNREACHABLE();
}

QString statusLine(const HttpTransfer::Reply &reply)
{
    QString version;
    if (reply.version == "HTTP/1.0")
        version = QStringLiteral("HTTP/1.0 ");
    else if (reply.version == "HTTP/1.1")
        version = QStringLiteral("HTTP/1.1 ");
    else if (reply.version == "HTTP/2" || reply.version == "HTTP/2.0")
        version = QStringLiteral("HTTP/2.0 ");
    return version + QStringLiteral("%1 %2").arg(reply.status).arg(QString::fromUtf8(reply.reason));
}

QByteArray headerLine(const char *name, const QString &value)
{
    QByteArray text = value.toUtf8();
    // a line break would start a header of its own
    text.replace('\r', ' ').replace('\n', ' ');
    return QByteArray(name) + ": " + text;
}

} // namespace

TRESTRequest::TRESTRequest(QObject *owner)
    : QObject(owner)
{
}

TRESTRequest::~TRESTRequest() = default;

int TRESTRequest::SendTimeout() const
{
    if (m_sendTimeout)
        return *m_sendTimeout;
    return m_client ? m_client->SendTimeout() : 60000;
}

void TRESTRequest::Execute()
{
    TRESTClient *client = m_client;
    if (!client)
        throw ERESTException(QStringLiteral("REST request failed: no client assigned"));
    TRESTResponse scratch;
    TRESTResponse *response = m_response ? m_response.data() : &scratch;

    response->BeginUpdate();
    std::exception_ptr failure;
    try {
        Run(*client, *response);
    } catch (...) {
        failure = std::current_exception();
    }
    // Listeners hear about a stored reply even when the run failed afterwards; an
    // exception of theirs leaves here and takes the place of the run's own.
    response->EndUpdate();
    if (failure)
        std::rethrow_exception(failure);
}

void TRESTRequest::Run(TRESTClient &client, TRESTResponse &response)
{
    const QString address = client.BaseURL();
    const QString normalized = URLNormalizer::Normalize(address, client.m_secret);
    QString url = m_urlAlreadyEncoded ? address : normalized;

    HttpTransfer::Options options;
    options.headerLines.append(m_accept.isEmpty() ? QByteArray("Accept:") : headerLine("Accept", m_accept));
    if (!m_acceptCharset.isEmpty())
        options.headerLines.append(headerLine("Accept-Charset", m_acceptCharset));
    if (!m_acceptEncoding.isEmpty())
        options.headerLines.append(headerLine("Accept-Encoding", m_acceptEncoding));
    if (!client.UserAgent().isEmpty())
        options.headerLines.append(headerLine("User-Agent", client.UserAgent()));
    options.connectTimeout = m_connectTimeout;
    options.readTimeout = m_readTimeout;
    options.sendTimeout = SendTimeout();
    options.cookies = m_allowCookies;

    const QString firstURL = url;
    HttpTransfer::Reply reply;
    QString content;
    for (int redirects = 0;;) {
        reply = transport([&] { return client.m_transfer->Get(url, options); });
        // every reply is decoded as it arrives, a redirect too: one whose body is broken ends the run
        content = transport([&] {
            return ReplyDecoder::Text(reply.body, QString::fromUtf8(reply.Header("Content-Type")),
                                      reply.Header("Content-Encoding"), reply.status >= 300,
                                      client.FallbackCharsetEncoding());
        });
        const QByteArray location = reply.Header("Location");
        if (!m_handleRedirects || !isRedirect(reply.status) || location.isEmpty())
            break;
        if (++redirects > maxRedirects)
            failRequest(QStringLiteral("Maximum number of redirections (%1) exceeded").arg(maxRedirects));
        url = transport([&] { return HttpTransfer::Resolve(url, location); });
    }

    TRESTResponse::Values values;
    values.StatusCode = reply.status;
    values.StatusText = QString::fromUtf8(reply.reason);
    values.ContentType = ReplyDecoder::ContentTypeWithoutCharset(QString::fromUtf8(reply.Header("Content-Type")));
    values.Content = content;
    values.RawBytes = reply.body;
    values.FullRequestURI = firstURL;
    values.ContentEncoding = QString::fromUtf8(reply.Header("Content-Encoding"));
    values.Server = QString::fromUtf8(reply.Header("Server"));
    for (const auto &[name, value] : reply.headers)
        values.Headers.append(QString::fromUtf8(name) + u'=' + QString::fromUtf8(value));
    for (const QByteArray &cookie : reply.HeaderValues("Set-Cookie"))
        values.Cookies.append(QString::fromUtf8(cookie));
    response.Store(std::move(values));

    if (reply.status >= 500 && client.RaiseExceptionOn500()) {
        const QString line = statusLine(reply);
        try {
            throw ENetHTTPProtocolException(line);
        } catch (...) {
            std::throw_with_nested(ERESTException(line));
        }
    }
}
