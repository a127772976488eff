// SPDX-License-Identifier: MIT

#pragma once

#include "HttpExchange.h"

#include <QString>

class Cancellation;

// What carries an exchange on the wire: every GET, the redirects, the reading limits and
// the decoding. The transport layer (src/transport, over libcurl and zlib) implements it;
// the program loads that layer as a module at the first exchange, on the thread that runs
// it, so that start-up pays nothing for libcurl and what it brings.
class HttpTransport
{
public:
    // The module's one entry: sets libcurl up (once) and gives the transport; null and
    // failure filled in when it cannot.
    using Entry = const HttpTransport *(*)(QString *failure);
    static constexpr char EntryName[] = "tiempo_http_transport";

    virtual ~HttpTransport() = default;

    // Runs one exchange from url (already checked), on the calling thread. Throws
    // ENetHTTPClientException in libcurl's words, or EAbort once cancelled.
    virtual HttpExchange::Reply Exchange(const HttpExchange::Options &options, const QString &url,
                                         Cancellation &cancellation) const = 0;

    // The transport in use: the one given to Use, else the module's, loaded and set up by
    // the first call, on the calling thread. Throws ENetHTTPClientException with a
    // message that says what failed when the module is missing, broken or without its
    // entry point (unloaded again), or libcurl cannot be set up; the next call tries again.
    static const HttpTransport &Get();
    // A transport linked into the program (tests, benchmarks), used instead of the module.
    static void Use(const HttpTransport *transport);
    // Where the module is: fixed relative to the program's own folder, as installed.
    static QString ModulePath();
};
