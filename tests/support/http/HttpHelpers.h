// SPDX-License-Identifier: MIT

#pragma once

#include "HttpTestServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the transport words libcurl error code for a failure while what ("Error sending
// data"), in the wording of the libcurl that runs the tests: it differs between releases.
QString libcurlError(const char *what, int code);

// The bytes of a reply with this JSON body, as the service sends it.
QByteArray jsonReply(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");

// members gzip members in a row, each inflating to size zero bytes: a small body that
// inflates to as much as a test wants.
QByteArray gzipZeros(qint64 size, int members = 1);

// A reply whose first head bytes (its status line and headers) come at once and whose
// body then comes a byte at a time, 20 ms apart: a client can be caught inside the body.
HttpTestServer::Script trickled(const QByteArray &reply, qsizetype head);

// The cookies the request of that index sent, sorted: their order on the line is the
// client's cookie store's.
QStringList cookiesSent(const HttpTestServer &server, int index);

// Checks that a client abandoned in stage closed its connection there: "status line",
// waiting for it (nothing sent yet); "body", inside the body of trickled(reply, head)
// with reply replySize bytes long. Other stages leave the server nothing to check.
void verifyHungUpIn(const HttpTestServer &server, const QString &stage, qsizetype head, qsizetype replySize);
