// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// The request address rules: the clean-up applied when an address is assigned, the
// normalisation applied before each request, and masking of the API key in any text
// that shows an address.
class URLNormalizer
{
public:
    // Blanks and control characters removed at both ends, "http://" put in front of a
    // text without a scheme, one trailing "/" removed.
    static QString Clean(const QString &address);

    // Scheme in lower case, default port (80 http, 443 https) dropped, path unchanged,
    // query split at "&" and ";" and rebuilt as name=value pairs joined by "&", names and
    // values percent-encoded (see Encode). Throws ENetURIException "Invalid URL: "..."" when
    // the address cannot be split into scheme and host; the key is masked in that message
    // (see Mask).
    static QString Normalize(const QString &address, const QString &secret = QString());

    // Percent-encodes the UTF-8 bytes of text: an existing "%XX" stays; bytes below "!" or
    // above "~" and the characters " # ' < > become "%" and two upper-case hex digits.
    static QString Encode(const QString &text);

    // text with the value of each "APPID" parameter (the name in any case, after "?",
    // "&" or ";") replaced by "***". A value ends at "&", ";", "#" or the end of the text,
    // or where secret (as given or percent-encoded) ends when the value starts with it;
    // an empty value stays empty. Nothing else changes, even where it reads as secret.
    static QString Mask(const QString &text, const QString &secret);
};
