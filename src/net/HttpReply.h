// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// One HTTP reply as received: its status line, its headers in the order they came, and
// its body as it came (neither inflated nor decoded).
struct HttpReply {
    // The most a reply body may hold, as received or inflated; a larger one is a failure,
    // "Error reading data: (63) Maximum file size exceeded" in libcurl's words.
    static constexpr qsizetype MaxBodySize = qsizetype(64) << 20;

    QByteArray version; // "HTTP/1.1" as on the status line
    int status = 0;
    QByteArray reason;
    QList<std::pair<QByteArray, QByteArray>> headers; // in reply order
    QByteArray body;                                  // as received

    // The first value of the named header (case-insensitive); empty when absent.
    QByteArray Header(const QByteArray &name) const;
    QList<QByteArray> HeaderValues(const QByteArray &name) const;

    // "HTTP/1.1 503 Service Unavailable": the version as "HTTP/1.0", "HTTP/1.1" or
    // "HTTP/2.0" (left out when it is none of these), the status and the reason.
    QString StatusLine() const;
};
