#pragma once

#include <QByteArray>
#include <QString>

// How the transport words libcurl error code for a failure while what ("Error sending
// data"), in the wording of the libcurl that runs the tests: it differs between releases.
QString libcurlError(const char *what, int code);

// The bytes of a reply with this JSON body, as the service sends it.
QByteArray jsonReply(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");

// members gzip members in a row, each inflating to size zero bytes: a small body that
// inflates to as much as a test wants.
QByteArray gzipZeros(qint64 size, int members = 1);
