// SPDX-License-Identifier: MIT

#include "TRESTRequest.h"

#include "Abandonment.h"
#include "EAbort.h"
#include "Exception.h"
#include "HttpTransfer.h"
#include "IRESTRequestWaitListener.h"
#include "ReplyDecoder.h"
#include "RequestWait.h"
#include "TRESTClient.h"
#include "TRESTResponse.h"
#include "TransferTimeouts.h"
#include "URLNormalizer.h"

#include <QScopeGuard>

#include <exception>
#include <memory>

namespace {

constexpr int MaxRedirects = 5;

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

QString statusLineOf(const HttpTransfer::Reply &reply)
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

// One exchange on the wire: every hop, then the final reply turned into the values to
// store. It runs on a thread of its own and shares nothing with the caller meanwhile
// but abandonment, made for that: what it reads is copied in before it starts, what it
// makes is read only after its thread has ended.
struct Exchange {
    std::shared_ptr<const HttpTransfer> transfer;
    QString url;
    HttpTransfer::Options options;
    bool handleRedirects = true;
    QString fallbackCharset;
    Abandonment abandonment;

    TRESTResponse::Values values;
    int status = 0;
    QString statusLine;
    std::exception_ptr failure;

    void Run() noexcept
    {
        try {
            Hops();
        } catch (...) {
            failure = std::current_exception();
        }
    }

    void Hops()
    {
        options.abandonment = &abandonment;
        const QString firstURL = url;
        HttpTransfer::Reply reply;
        QString content;
        for (int redirects = 0;;) {
            reply = transport([&] { return transfer->Get(url, options); });
            // every reply is decoded as it arrives, a redirect too: one whose body is broken ends the run
            content = transport([&] {
                return ReplyDecoder::Text(reply.body, QString::fromUtf8(reply.Header("Content-Type")),
                                          reply.Header("Content-Encoding"), reply.status >= 300, fallbackCharset,
                                          &abandonment);
            });
            const QByteArray location = reply.Header("Location");
            if (!handleRedirects || !isRedirect(reply.status) || location.isEmpty())
                break;
            if (++redirects > MaxRedirects)
                failRequest(QStringLiteral("Maximum number of redirections (%1) exceeded").arg(MaxRedirects));
            url = transport([&] { return HttpTransfer::Resolve(url, location); });
        }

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
        status = reply.status;
        statusLine = statusLineOf(reply);
    }
};

} // namespace

TRESTRequest::TRESTRequest(QObject *owner)
    : QObject(owner)
    , m_connectTimeout(TransferTimeouts::Connect)
    , m_readTimeout(TransferTimeouts::Read)
{
}

TRESTRequest::~TRESTRequest() = default;

int TRESTRequest::SendTimeout() const
{
    if (m_sendTimeout)
        return *m_sendTimeout;
    return m_client ? m_client->SendTimeout() : TransferTimeouts::Send;
}

void TRESTRequest::Execute()
{
    TRESTClient *client = m_client;
    if (!client)
        throw ERESTException(QStringLiteral("REST request failed: no client assigned"));
    // a press while a press waits is dropped, as a click on the waiting window is
    if (RequestWait::IsWaiting())
        throw EAbort(QStringLiteral("REST request not sent: another one is running"));

    TRESTResponse scratch;
    const QPointer<TRESTResponse> response = m_response ? m_response.data() : &scratch;
    const QPointer<IRESTRequestWaitListener> listener = m_waitListener;

    response->BeginUpdate();
    std::exception_ptr failure;
    try {
        Exchange exchange;
        const QString address = client->BaseURL();
        const QString normalized = URLNormalizer::Normalize(address, client->m_secretParameter, client->m_secret);
        exchange.url = m_urlAlreadyEncoded ? address : normalized;
        HttpTransfer::Options &options = exchange.options;
        options.headerLines.append(m_accept.isEmpty() ? QByteArray("Accept:") : headerLine("Accept", m_accept));
        if (!m_acceptCharset.isEmpty())
            options.headerLines.append(headerLine("Accept-Charset", m_acceptCharset));
        if (!m_acceptEncoding.isEmpty())
            options.headerLines.append(headerLine("Accept-Encoding", m_acceptEncoding));
        if (!client->UserAgent().isEmpty())
            options.headerLines.append(headerLine("User-Agent", client->UserAgent()));
        options.connectTimeout = m_connectTimeout;
        options.readTimeout = m_readTimeout;
        options.sendTimeout = SendTimeout();
        options.cookies = m_allowCookies;
        exchange.transfer = client->m_transfer;
        exchange.handleRedirects = m_handleRedirects;
        exchange.fallbackCharset = client->FallbackCharsetEncoding();
        const bool raiseOn500 = client->RaiseExceptionOn500();

        if (listener)
            listener->WaitStarted();
        bool finished = false;
        {
            const auto told = qScopeGuard([&] {
                if (listener)
                    listener->WaitFinished();
            });
            finished = RequestWait::Run([&] { exchange.Run(); }, [&] { exchange.abandonment.Abandon(); });
        }
        // Events handled during the wait may have deleted this request, the client or the
        // response: from here on, only what was copied out before, and the response by
        // its guard.
        if (!finished || !response)
            throw EAbort(QStringLiteral("REST request abandoned"));
        if (exchange.failure)
            std::rethrow_exception(exchange.failure);
        response->Store(std::move(exchange.values));

        if (exchange.status >= 500 && raiseOn500) {
            try {
                throw ENetHTTPProtocolException(exchange.statusLine);
            } catch (...) {
                std::throw_with_nested(ERESTException(exchange.statusLine));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Listeners hear about a stored reply even when the run failed afterwards; an
    // exception of theirs leaves here and takes the place of the run's own.
    if (response)
        response->EndUpdate();
    if (failure)
        std::rethrow_exception(failure);
}
