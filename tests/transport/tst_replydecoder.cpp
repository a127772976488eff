// SPDX-License-Identifier: MIT

#include "Abandonment.h"
#include "EAbort.h"
#include "HttpHelpers.h"
#include "HttpReply.h"
#include "ReplyDecoder.h"
#include "TestHelpers.h"

#include <QTest>

#include <curl/curl.h>
#include <optional>

// Inflating a reply body: bounded by the body limit whatever the stream claims, and
// stopped between pieces once the exchange is abandoned.
class tst_ReplyDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inflatesUpToTheLimit()
    {
        const std::optional<QByteArray> inflated = ReplyDecoder::Gunzip(gzipZeros(HttpReply::MaxBodySize / 4, 4));
        QVERIFY(inflated);
        QCOMPARE(inflated->size(), HttpReply::MaxBodySize);
    }

    void stopsPastTheLimit()
    {
        // a few hundred kilobytes that would inflate to twice the limit
        const QByteArray bomb = gzipZeros(HttpReply::MaxBodySize / 8, 16);
        const QString expected = libcurlError("Error reading data", CURLE_FILESIZE_EXCEEDED);
        QCOMPARE(errorOf([&] { ReplyDecoder::Gunzip(bomb); }), expected);
        QCOMPARE(errorOf([&] {
                     ReplyDecoder::Text(bomb, QStringLiteral("application/json"), "gzip", false,
                                        QStringLiteral("utf-8"));
                 }),
                 expected);
    }

    void stopsOnceAbandoned()
    {
        Abandonment abandonment;
        abandonment.Abandon();
        const QByteArray packed = gzipZeros(1 << 20, 1);
        QVERIFY_THROWS_EXCEPTION(EAbort, ReplyDecoder::Gunzip(packed, &abandonment));
        QVERIFY_THROWS_EXCEPTION(EAbort, ReplyDecoder::Text(packed, QString(), "gzip", false, QString(), &abandonment));
        // a body that needs no inflating has nothing to stop
        QCOMPARE(ReplyDecoder::Text("{}", QString(), QByteArray(), false, QString(), &abandonment),
                 QStringLiteral("{}"));
    }
};

QTEST_GUILESS_MAIN(tst_ReplyDecoder)
#include "tst_replydecoder.moc"
