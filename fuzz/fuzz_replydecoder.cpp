// SPDX-License-Identifier: MIT

// Reply decoding: any "Content-Type" value and any body through the steps a stored reply
// takes (gzip inflation, the charset parameter, the binary media types, decoding).
//
// Input: the first line is the "Content-Type" value (as the header's bytes, UTF-8), the
// rest the body as received.

#include "Exception.h"
#include "ReplyDecoder.h"
#include "TransferFailure.h"

#include <QStringDecoder>

#include <curl/curl.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_replydecoder: %s\n  %s\n", what, qPrintable(detail));
    std::abort();
}

// gzip as a sender would write it; level 0 to 9 from the input, so stored blocks,
// fixed and dynamic Huffman blocks all come by.
QByteArray gzip(const QByteArray &bytes, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        fail("deflate");
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

void checkContentType(const QString &contentType)
{
    const QString charset = ReplyDecoder::Charset(contentType);
    for (QChar c : charset) {
        if (c.isSpace() || c == u'"' || c == u'\'')
            fail("blank or quote left in the charset", contentType);
    }

    const QString mediaType = ReplyDecoder::MediaType(contentType);
    if (mediaType != mediaType.toLower() || mediaType != mediaType.trimmed() || mediaType.contains(u';'))
        fail("media type not bare and lower case", contentType + QStringLiteral(" -> ") + mediaType);

    // The stored content type has no charset left, and is its own clean form.
    const QString without = ReplyDecoder::ContentTypeWithoutCharset(contentType);
    if (!ReplyDecoder::Charset(without).isEmpty())
        fail("charset left in the content type", contentType + QStringLiteral(" -> ") + without);
    if (ReplyDecoder::ContentTypeWithoutCharset(without) != without)
        fail("content type clean-up not idempotent", contentType + QStringLiteral(" -> ") + without);
    if (ReplyDecoder::MediaType(without) != mediaType)
        fail("media type changed by the clean-up", contentType + QStringLiteral(" -> ") + without);
    if (ReplyDecoder::IsBinary(without) != ReplyDecoder::IsBinary(contentType))
        fail("binary or not changed by the clean-up", contentType + QStringLiteral(" -> ") + without);
    if (mediaType.startsWith(QLatin1String("image/")) && mediaType != QLatin1String("image/svg+xml")
        && !ReplyDecoder::IsBinary(contentType))
        fail("image not binary", contentType);
}

void checkGzip(const QByteArray &body, int level)
{
    // whatever arrives with "Content-Encoding: gzip" either inflates or is refused
    (void)ReplyDecoder::Gunzip(body);

    const QByteArray packed = gzip(body, level);
    const std::optional<QByteArray> unpacked = ReplyDecoder::Gunzip(packed);
    if (!unpacked || *unpacked != body)
        fail("gzip round trip", QString::number(body.size()));

    // two members in a row are one body
    const qsizetype half = body.size() / 2;
    const std::optional<QByteArray> joined = ReplyDecoder::Gunzip(gzip(body.left(half), level)
                                                                  + gzip(body.mid(half), level));
    if (!joined || *joined != body)
        fail("two gzip members", QString::number(body.size()));

    // a body cut short is refused, not taken for a shorter one
    if (ReplyDecoder::Gunzip(packed.left(packed.size() - 1)))
        fail("truncated gzip taken", QString::number(body.size()));
}

void checkDecode(const QByteArray &content, const QString &charset)
{
    const QString utf8 = QString::fromUtf8(content);
    if (ReplyDecoder::Decode(content, QString(), QStringLiteral("utf-8")) != utf8)
        fail("fallback utf-8");
    if (ReplyDecoder::Decode(content, QString(), QString()) != utf8)
        fail("no charset at all");
    if (ReplyDecoder::Decode(content, QStringLiteral("UTF-8"), QString()) != utf8)
        fail("named UTF-8");
    if (ReplyDecoder::Decode(content, QStringLiteral("iso-8859-1"), QStringLiteral("utf-8"))
        != QString::fromLatin1(content))
        fail("latin-1");
    if (ReplyDecoder::Decode(content, QStringLiteral("x-no-such-charset"), QStringLiteral("utf-8")) != utf8)
        fail("unknown charset falls back to utf-8");

    // the reply's own charset: a name Qt's decoder does not take reads as the fallback
    const QString decoded = ReplyDecoder::Decode(content, charset, QStringLiteral("utf-8"));
    if (decoded != utf8 && !QStringDecoder(charset.toLatin1().constData()).isValid())
        fail("unknown charset not read as the fallback", charset);
}

// What the request does with a reply body, in one call: a gzip body that does not
// inflate is refused with the transport's reading failure; one that does reads as its
// inflated bytes would without the encoding.
void checkText(const QByteArray &body, const std::optional<QByteArray> &inflated, const QString &contentType)
{
    for (const bool unnamedIsUtf8 : {false, true}) {
        const QString plain = ReplyDecoder::Text(inflated ? *inflated : body, contentType, QByteArray(), unnamedIsUtf8,
                                                 QStringLiteral("utf-8"));
        try {
            const QString text = ReplyDecoder::Text(body, contentType, QByteArrayLiteral(" GZip "), unnamedIsUtf8,
                                                    QStringLiteral("utf-8"));
            if (!inflated && !body.isEmpty())
                fail("broken gzip body taken", QString::number(body.size()));
            if (text != plain)
                fail("gzip body read unlike its inflated bytes", contentType);
        } catch (const ENetHTTPClientException &error) {
            if (inflated || body.isEmpty())
                fail("good gzip body refused", error.message());
            static const QString refused =
                TransferFailure::Make(TransferFailure::Phase::Reading, CURLE_BAD_CONTENT_ENCODING).message();
            if (error.message() != refused)
                fail("broken gzip body reported otherwise", error.message());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString contentType = QString::fromUtf8(newline >= 0 ? bytes.left(newline) : QByteArray());
    const QByteArray body = newline >= 0 ? bytes.mid(newline + 1) : bytes;

    checkContentType(contentType);
    checkGzip(body, int(size % 10));

    const std::optional<QByteArray> inflated = ReplyDecoder::Gunzip(body);
    checkDecode(inflated ? *inflated : body, ReplyDecoder::Charset(contentType));
    checkText(body, inflated, contentType);
    return 0;
}
