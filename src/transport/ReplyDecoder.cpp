// SPDX-License-Identifier: MIT

#include "ReplyDecoder.h"

#include "Cancellation.h"
#include "CharsetDecoder.h"
#include "HttpReply.h"
#include "TransferFailure.h"

#include <QStringDecoder>

#include <curl/curl.h>
#include <zlib.h>

namespace {

// Turns a reply's body into text: gzip is undone first, then a character set is chosen from the
// Content-Type header, and the bytes are decoded with it. The header is split at semicolons, the
// first part being the media type and the rest parameters, and the helpers for charset, media type
// and binary check all build on that split. Broken gzip data makes Text throw, while an unknown
// charset name only moves decoding on to the next candidate. Nothing is kept between calls.
QStringList parameters(const QString &contentType)
{
    return contentType.split(u';');
}

bool isCharsetParameter(const QString &parameter)
{
    const qsizetype equals = parameter.indexOf(u'=');
    return equals >= 0 && parameter.left(equals).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) == 0;
}

} // namespace

// A charset named in the header wins, even for a binary media type. Without one, unnamedIsUtf8 is
// tested before the media type, so an error page labelled image/png still gives text. Only an
// unnamed binary body gives an empty string, and its gzip data is still inflated first, so
// corruption or excess size is noticed there too.
QString ReplyDecoder::Text(const QByteArray &body, const QString &contentType, const QByteArray &contentEncoding,
                           bool unnamedIsUtf8, const QString &fallbackCharset, const Cancellation *cancellation)
{
    QByteArray bytes = body;
    if (!body.isEmpty() && contentEncoding.trimmed().compare("gzip", Qt::CaseInsensitive) == 0) {
        std::optional<QByteArray> inflated = Gunzip(body, cancellation);
        if (!inflated)
            TransferFailure::Throw(TransferFailure::Phase::Reading, CURLE_BAD_CONTENT_ENCODING);
        bytes = std::move(*inflated);
    }

    const QString charset = Charset(contentType);
    if (!charset.isEmpty())
        return Decode(bytes, charset, fallbackCharset);
    if (unnamedIsUtf8)
        return Decode(bytes, QString(), QStringLiteral("utf-8"));
    if (!IsBinary(contentType))
        return Decode(bytes, QString(), fallbackCharset);
    return QString();
}

// Rebuilds the header from its trimmed parts: "text/html;charset=utf-8; a=b" becomes "text/html;
// a=b". The first part is kept even when empty, so the media type stays in front.
QString ReplyDecoder::ContentTypeWithoutCharset(const QString &contentType)
{
    QStringList kept;
    const QStringList parts = parameters(contentType);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (i > 0 && (part.isEmpty() || isCharsetParameter(part)))
            continue;
        kept.append(part);
    }
    return kept.join(QLatin1String("; "));
}

// The first charset parameter decides, even when its value is empty, which then counts as none
// named. The search starts at 1 to skip the media type. Quotes and spaces are removed, so
// charset="UTF-8" gives UTF-8.
QString ReplyDecoder::Charset(const QString &contentType)
{
    const QStringList parts = parameters(contentType);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (!isCharsetParameter(part))
            continue;
        QString name = part.mid(part.indexOf(u'=') + 1);
        name.removeIf([](QChar c) { return c.isSpace() || c == u'"' || c == u'\''; });
        return name;
    }
    return QString();
}

QString ReplyDecoder::MediaType(const QString &contentType)
{
    // Splitting an empty string still gives one empty part, so constFirst has something to return;
    // the lower case lets IsBinary compare exactly.
    return parameters(contentType).constFirst().trimmed().toLower();
}

const QStringList &ReplyDecoder::BinaryMediaTypes()
{
    // a trailing "/" stands for the whole family
    static const QStringList types = {
        QStringLiteral("image/"),
        QStringLiteral("audio/"),
        QStringLiteral("video/"),
        QStringLiteral("font/"),
        QStringLiteral("application/octet-stream"),
        QStringLiteral("application/pdf"),
        QStringLiteral("application/zip"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-gzip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/x-rar-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-protobuf"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/msword"),
        QStringLiteral("application/wasm"),
    };
    return types;
}

bool ReplyDecoder::IsBinary(const QString &contentType)
{
    const QString type = MediaType(contentType);
    // SVG is XML text despite its family
    if (type == QLatin1String("image/svg+xml"))
        return false;
    for (const QString &binary : BinaryMediaTypes()) {
        // "image/" matches image/png by prefix, while application/zip must match whole, so
        // application/zipped is not taken for it. An empty type matches nothing and counts as
        // text.
        if (binary.endsWith(u'/') ? type.startsWith(binary) : type == binary)
            return true;
    }
    return false;
}

std::optional<QByteArray> ReplyDecoder::Gunzip(const QByteArray &bytes, const Cancellation *cancellation)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so raw deflate or
    // zlib data is refused.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // inflateEnd on every way out
    struct Guard {
        z_stream *s;
        ~Guard() { inflateEnd(s); }
    } guard{&stream};

    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    for (;;) {
        // Checked once per 16 KB of output at most, so a long inflation can be stopped midway.
        if (cancellation)
            cancellation->ThrowIfCancelled();
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
        // stops at the limit, whatever the stream claims it inflates to
        if (produced > HttpReply::MaxBodySize - out.size())
            TransferFailure::Throw(TransferFailure::Phase::Reading, CURLE_FILESIZE_EXCEEDED);
        out.append(buffer, produced);
        if (result == Z_STREAM_END) {
            // A gzip body may hold several members in a row. Input left after an end marker is
            // read as the next member, its output appended to the same text; bytes that are no
            // gzip member make the whole body fail.
            if (stream.avail_in == 0)
                return out;
            if (inflateReset(&stream) != Z_OK)
                return std::nullopt;
            continue;
        }
        if (result != Z_OK)
            return std::nullopt; // corrupt data
        // A full output buffer may mean more output is pending inside zlib even with no input
        // left, so only spare room proves the data ran out.
        if (stream.avail_in == 0 && stream.avail_out != 0)
            return std::nullopt; // the stream ends before its end marker
    }
}

QString ReplyDecoder::Decode(const QByteArray &bytes, const QString &charset, const QString &fallback)
{
    // Tries the named charset and then the fallback, each first with Qt's decoder and then with
    // CharsetDecoder. An empty name is skipped, and when no candidate works the bytes are read as
    // UTF-8.
    for (const QString &name : {charset, fallback}) {
        if (name.isEmpty())
            continue;
        // the whole body in one call, nothing held back for input that never comes: a
        // UTF-8 character cut short at the end reads as U+FFFD
        QStringDecoder decoder(name.toLatin1().constData(), QStringConverter::Flag::Stateless);
        if (decoder.isValid())
            return decoder.decode(bytes);
        if (std::optional<QString> text = CharsetDecoder::DecodeBySystem(bytes, name))
            return *std::move(text);
    }
    return QString::fromUtf8(bytes);
}
