// SPDX-License-Identifier: MIT

#include "HttpHelpers.h"

#include <QTest>

#include <curl/curl.h>
#include <zlib.h>

// Builds the inputs and checks that transfer tests share: expected libcurl error texts, whole
// replies made through HttpTestServer, a trickling script, and readings of what the server
// recorded. verifyHungUpIn goes with trickled: its head and replySize must be those of the reply
// that was trickled.
QString libcurlError(const char *what, int code)
{
    return QStringLiteral("%1: (%2) %3")
        .arg(QLatin1String(what))
        .arg(code)
        .arg(QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code))));
}

QByteArray jsonReply(const QByteArray &body, int status, const QByteArray &reason)
{
    return HttpTestServer::reply(status, reason, body, {"Content-Type: application/json; charset=utf-8"});
}

QByteArray gzipZeros(qint64 size, int members)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(size, '\0');
    // deflateBound gives room for the whole output, so one deflate call with Z_FINISH can complete
    // the member.
    QByteArray member(qsizetype(deflateBound(&stream, uLong(size))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef *>(member.data());
    stream.avail_out = uInt(member.size());
    deflate(&stream, Z_FINISH);
    member.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // gzip members may follow one another, so one is compressed and copied: 3 members of 1000
    // zeros inflate to 3000.
    return member.repeated(members);
}

HttpTestServer::Script trickled(const QByteArray &reply, qsizetype head)
{
    HttpTestServer::Script trickle;
    trickle.send(reply.left(head));
    for (qsizetype i = head; i < reply.size(); ++i)
        trickle.send(reply.mid(i, 1)).pause(20);
    return trickle;
}

void verifyHungUpIn(const HttpTestServer &server, const QString &stage, qsizetype head, qsizetype replySize)
{
    if (stage == QLatin1String("status line")) {
        QVERIFY(server.waitForHangUps(1));
        QCOMPARE(server.hangUps(), QList<qsizetype>({0}));
    } else if (stage == QLatin1String("body")) {
        QVERIFY(server.waitForHangUps(1));
        const qsizetype sent = server.hangUps().at(0);
        // The head goes out as one step, so a count above it means that the body had begun.
        QVERIFY2(sent > head && sent < replySize, qPrintable(QString::number(sent)));
    }
}

QStringList cookiesSent(const HttpTestServer &server, int index)
{
    const QByteArray raw = server.requests().value(index);
    const qsizetype at = raw.indexOf("\r\nCookie: ");
    if (at < 0)
        return {};
    // The search starts past the CR LF that opens the match; the 10 skipped below is the match's
    // whole length.
    const qsizetype end = raw.indexOf("\r\n", at + 2);
    QStringList cookies = QString::fromLatin1(raw.mid(at + 10, end - at - 10)).split(QStringLiteral("; "));
    cookies.sort();
    return cookies;
}
