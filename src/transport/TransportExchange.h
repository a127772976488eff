// SPDX-License-Identifier: MIT

#pragma once

#include "HttpTransport.h"

// The exchange on the wire over libcurl: each GET (HttpGet), the redirects resolved as
// libcurl resolves them, each reply decoded as it arrives (ReplyDecoder).
class TransportExchange : public HttpTransport
{
public:
    HttpExchange::Reply Exchange(const HttpExchange::Options &options, const QString &url,
                                 Abandonment &abandonment) const override;

    // The one instance, for the module's entry and for programs that link the layer.
    static const TransportExchange &Instance();
    // The module's entry: libcurl set up for good (once; see HttpLibrary::SetUpOnce),
    // then Instance; null and failure filled in when the set-up fails.
    static const HttpTransport *SetUp(QString *failure);
};
