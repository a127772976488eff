// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class Cancellation;

// Turns a reply body into text: gzip inflation, the charset named by "Content-Type",
// and the media types whose bodies are never text. Text decides; the other functions
// are its steps.
namespace ReplyDecoder {

// The text of a reply body as received: inflated first when contentEncoding is "gzip";
// then decoded with the charset that contentType names, else, when unnamedIsUtf8 (the
// exchange sets it for every status of 300 and above: an error or redirect page is
// text), as UTF-8 whatever the media type, else as fallbackCharset unless the media type
// is binary, which gives no text. Throws ENetHTTPClientException "Error reading data:
// (61) Unrecognized or bad HTTP Content or Transfer-Encoding" for a gzip body that does
// not inflate, in libcurl's words like every other reading failure (see Gunzip for the
// others).
QString Text(const QByteArray &body, const QString &contentType, const QByteArray &contentEncoding, bool unnamedIsUtf8,
             const QString &fallbackCharset, const Cancellation *cancellation = nullptr);

// The "Content-Type" value without its "charset" parameter (other parameters stay).
QString ContentTypeWithoutCharset(const QString &contentType);
// The "charset" parameter with every blank and quote removed; empty when none.
QString Charset(const QString &contentType);
// The bare media type, lower case: "application/json" for "Application/JSON; charset=x".
QString MediaType(const QString &contentType);

// Media types taken as binary when the reply names no charset: whole families
// ("image/" but not "image/svg+xml") and single types.
const QStringList &BinaryMediaTypes();
bool IsBinary(const QString &contentType);

// Inflates a gzip body (several members in a row allowed); nullopt when it is broken.
// Throws ENetHTTPClientException "Error reading data: (63) Maximum file size exceeded"
// once the output passes HttpReply::MaxBodySize, and EAbort between two pieces of
// output once cancelled.
std::optional<QByteArray> Gunzip(const QByteArray &bytes, const Cancellation *cancellation = nullptr);

// Decodes with charset, by Qt's decoder or else CharsetDecoder's, alike on every
// platform; an empty or unknown name falls back to fallback, then UTF-8.
QString Decode(const QByteArray &bytes, const QString &charset, const QString &fallback);

} // namespace ReplyDecoder
