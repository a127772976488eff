// SPDX-License-Identifier: MIT

#include "TRESTRequest.h"

#include "EAbort.h"
#include "Exception.h"
#include "HttpExchange.h"
#include "IRESTRequestWaitListener.h"
#include "LocalLoopWait.h"
#include "TRESTClient.h"
#include "TRESTResponse.h"
#include "TiempoVersion.h"

#include <QScopeGuard>

#include <exception>
#include <optional>
#include <utility>

namespace {

// A transport failure travels nested inside the request's own exception, which says the
// same: the error box shows the innermost message.
template<typename Call>
auto transport(Call call)
{
    try {
        return call();
    } catch (const ENetHTTPClientException &error) {
        std::throw_with_nested(ERESTException(error.message()));
    }
}

// What a finished exchange stores into the response.
TRESTResponse::Values valuesOf(const HttpExchange::Reply &reply)
{
    TRESTResponse::Values values;
    values.StatusCode = reply.status;
    values.StatusText = QString::fromUtf8(reply.reason);
    values.ContentType = reply.contentType;
    values.Content = reply.text;
    values.RawBytes = reply.body;
    values.FullRequestURI = reply.address;
    values.ContentEncoding = QString::fromUtf8(reply.Header("Content-Encoding"));
    values.Server = QString::fromUtf8(reply.Header("Server"));
    for (const auto &[name, value] : reply.headers)
        values.Headers.append(QString::fromUtf8(name) + u'=' + QString::fromUtf8(value));
    for (const QByteArray &cookie : reply.HeaderValues("Set-Cookie"))
        values.Cookies.append(QString::fromUtf8(cookie));
    return values;
}

} // namespace

TRESTRequest::TRESTRequest(QObject *owner)
    : QObject(owner)
    , m_connectTimeout(TransferTimeouts::Connect)
    , m_readTimeout(TransferTimeouts::Read)
    , m_sendTimeout(TransferTimeouts::Send)
{
}

TRESTRequest::~TRESTRequest() = default;

void TRESTRequest::AddWaitListener(IRESTRequestWaitListener *listener)
{
    m_waitListeners.removeIf([](const QPointer<IRESTRequestWaitListener> &listed) { return listed.isNull(); });
    if (listener && !m_waitListeners.contains(listener))
        m_waitListeners.append(listener);
}

void TRESTRequest::RemoveWaitListener(IRESTRequestWaitListener *listener)
{
    m_waitListeners.removeAll(listener);
}

QList<IRESTRequestWaitListener *> TRESTRequest::WaitListeners() const
{
    QList<IRESTRequestWaitListener *> listed;
    for (const QPointer<IRESTRequestWaitListener> &listener : m_waitListeners) {
        if (listener)
            listed.append(listener);
    }
    return listed;
}

void TRESTRequest::Execute()
{
    TRESTClient *client = m_client;
    if (!client)
        throw ERESTException(QStringLiteral("REST request failed: no client assigned"));
    // the worker serves one wait at a time: one inside another would hold the first
    if (LocalLoopWait::IsRunning())
        throw EAbort(QStringLiteral("REST request not sent: another one is running"));

    TRESTResponse scratch;
    const QPointer<TRESTResponse> response = m_response ? m_response.data() : &scratch;
    const QList<QPointer<IRESTRequestWaitListener>> listeners = m_waitListeners;

    response->BeginUpdate();
    std::exception_ptr failure;
    try {
        HttpExchange::Options options;
        options.address = client->BaseURL();
        options.headerLines = {"Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                               "Accept-Charset: utf-8, *;q=0.8", "User-Agent: tiempo/" TIEMPO_VERSION};
        options.connectTimeout = m_connectTimeout;
        options.readTimeout = m_readTimeout;
        options.sendTimeout = m_sendTimeout;
        options.cookies = client->m_cookies;
        options.keyParameter = client->m_secretParameter;
        options.key = client->m_secret;
        // the address is checked here, before the wait starts
        HttpExchange exchange(std::move(options));

        // written by the exchange's thread, read here only once it has ended
        std::optional<HttpExchange::Reply> reply;
        std::exception_ptr exchangeFailure;
        const auto work = [&] {
            try {
                reply = transport([&] { return exchange.Run(); });
            } catch (...) {
                exchangeFailure = std::current_exception();
            }
        };
        bool finished = false;
        {
            // every listener told of the start is told of the end, also when a later one throws
            qsizetype started = 0;
            const auto told = qScopeGuard([&] {
                for (qsizetype i = 0; i < started; ++i) {
                    if (listeners.at(i))
                        listeners.at(i)->WaitFinished();
                }
            });
            for (; started < listeners.size(); ++started) {
                if (listeners.at(started))
                    listeners.at(started)->WaitStarted();
            }
            finished = LocalLoopWait::Run(work, [&] { exchange.Abandon(); });
        }
        // Events handled during the wait may have deleted this request, the client or the
        // response: from here on, only what was copied out before, and the response by
        // its guard.
        if (!finished || !response)
            throw EAbort(QStringLiteral("REST request abandoned"));
        if (exchangeFailure)
            std::rethrow_exception(exchangeFailure);
        response->Store(valuesOf(*reply));

        if (reply->status >= 500) {
            const QString statusLine = reply->StatusLine();
            try {
                throw ENetHTTPProtocolException(statusLine);
            } catch (...) {
                std::throw_with_nested(ERESTException(statusLine));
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
