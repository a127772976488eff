// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// The request address rules: the normalisation applied before each request, and the
// percent-encoding it uses.
namespace URLNormalizer {

// Scheme in lower case, default port (80 http, 443 https) dropped, path unchanged, query
// split at "&" and ";" and rebuilt as name=value pairs joined by "&", names and values
// percent-encoded (see Encode). Throws ENetURIException "Invalid URL: "..."" when the
// address cannot be split into scheme and host; the value of each keyParameter is
// masked in that message (see KeyMask).
QString Normalize(const QString &address, const QString &keyParameter = QString(), const QString &key = QString());

// Whether c is blank or a control character: what an address never holds unencoded.
bool IsBlankOrControl(QChar c);

// Whether address begins with a scheme and "://"; anything else (even "host:port") is a
// bare host.
bool HasScheme(const QString &address);

// Percent-encodes the UTF-8 bytes of text: an existing "%XX" stays; bytes below "!" or
// above "~" and the characters " # ' < > become "%" and two upper-case hex digits.
QString Encode(const QString &text);

} // namespace URLNormalizer
