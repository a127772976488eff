// SPDX-License-Identifier: MIT

#pragma once

#include "IRESTRequestWaitListener.h"
#include "TRESTClient.h"
#include "TRESTResponse.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// One GET of the client's BaseURL, stored into the response. What it sends besides the
// address is fixed: the Accept and Accept-Charset headers, the User-Agent
// "tiempo/<version>", up to HttpExchange::MaxRedirects redirects followed, the client's
// cookies. Execute returns when the response's listeners are done; only the exchange on
// the wire runs on a thread of its own, and the calling thread goes on handling its
// events meanwhile (see Execute).
class TRESTRequest : public QObject
{
    Q_OBJECT
public:
    explicit TRESTRequest(QObject *owner = nullptr);
    ~TRESTRequest() override;

    void SetClient(TRESTClient *client) { m_client = client; }
    void SetResponse(TRESTResponse *response) { m_response = response; }

    // Time-outs in milliseconds: name resolution and then the connection, each; the
    // reply and each further piece of its body; sending the request. 0 or less: no
    // limit. The TransferTimeouts until set.
    int ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    int ReadTimeout() const { return m_readTimeout; }
    void SetReadTimeout(int milliseconds) { m_readTimeout = milliseconds; }
    int SendTimeout() const { return m_sendTimeout; }
    void SetSendTimeout(int milliseconds) { m_sendTimeout = milliseconds; }

    // Told when Execute starts and ends its wait, in the order they were added, each
    // once; not owned. One that goes meanwhile is not told, and is no longer listed.
    void AddWaitListener(IRESTRequestWaitListener *listener);
    void RemoveWaitListener(IRESTRequestWaitListener *listener);
    QList<IRESTRequestWaitListener *> WaitListeners() const;

    // Sends the request and stores the reply, returning (or throwing) only when the
    // whole exchange, the storing and every listener notification are done. All of it
    // runs on the calling thread but the exchange on the wire (every hop, the reading
    // and decoding of the reply), which runs on a thread of its own while the calling
    // thread waits in a local event loop (see LocalLoopWait). Throws ENetURIException
    // for an address that cannot be split, ERESTException for a transport failure
    // (nested inside), too many redirects or a status of 500 and above, and whatever a
    // listener throws. Throws EAbort, having stored nothing, when the application quits
    // during the wait (the exchange is abandoned, its connection closed) and when an
    // Execute is waiting on this thread already (waits do not nest; nothing is sent).
    void Execute();

private:
    QPointer<TRESTClient> m_client;
    QPointer<TRESTResponse> m_response;
    int m_connectTimeout;
    int m_readTimeout;
    int m_sendTimeout;
    QList<QPointer<IRESTRequestWaitListener>> m_waitListeners;
};
