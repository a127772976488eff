// SPDX-License-Identifier: MIT

#pragma once

#include "HttpTransport.h"

// The exchange on the wire over libcurl: each GET (HttpGet), the redirects resolved as
// libcurl resolves them, each reply decoded as it arrives (ReplyDecoder).
class CurlExchange : public HttpTransport
{
public:
    HttpExchange::Reply Exchange(const HttpExchange::Options &options, const QString &url,
                                 Cancellation &cancellation) const override;

    // The one instance, for the module's entry and for programs that link the layer.
    static const CurlExchange &Instance();
    // The module's entry: libcurl set up for good (once; see CurlSetup::SetUpOnce),
    // then Instance; null and failure filled in when the set-up fails.
    static const HttpTransport *SetUp(QString *failure);
};
