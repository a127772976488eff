// SPDX-License-Identifier: MIT

// Request address: the normalisation before sending, on any text, with the API key masked in every refusal.
//
// Input: the first line is the API key, the rest (line breaks and all) the address; both
// UTF-8.

#include "Exception.h"
#include "KeyMask.h"
#include "URLNormalizer.h"

#include <QString>
#include <QStringList>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// the query parameter that carries the key, as the window names it to the client
const QString keyParameter = QStringLiteral("APPID");

[[noreturn]] void fail(const char *what, const QString &address, const QString &detail)
{
    std::fprintf(stderr, "fuzz_address: %s\n  address: %s\n  %s\n", what, qPrintable(address), qPrintable(detail));
    std::abort();
}

// Whether text reads "APPID=" at at, in any mix of ASCII case.
bool appidAt(const QString &text, qsizetype at)
{
    static const char name[] = "appid=";
    if (text.size() - at < 6)
        return false;
    for (qsizetype i = 0; i < 6; ++i) {
        char16_t c = text.at(at + i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(name[i]))
            return false;
    }
    return true;
}

// Whether an "APPID" parameter (name in any case, after "?", "&" or ";") of text has a
// value that starts with the key in either form.
bool keyAfterAppid(const QString &text, const QString &secret)
{
    const QString encoded = URLNormalizer::Encode(secret);
    for (qsizetype at = 1; at < text.size(); ++at) {
        const QChar before = text.at(at - 1);
        if ((before != u'?' && before != u'&' && before != u';') || !appidAt(text, at))
            continue;
        const QStringView value = QStringView(text).sliced(at + 6);
        if (value.startsWith(secret) || value.startsWith(encoded))
            return true;
    }
    return false;
}

// The query of a normalised address: printable ASCII, none of " # ' < > left raw.
bool encodedQuery(const QString &query)
{
    for (QChar c : query) {
        const char16_t u = c.unicode();
        if (u < u'!' || u > u'~' || u == u'"' || u == u'#' || u == u'\'' || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

// The query part of a normalised address: after the first "?", before the first "#".
// Neither can stand in the scheme or the authority, and the path ends at the first "?".
QString queryOf(const QString &normalized, bool &present)
{
    const qsizetype hash = normalized.indexOf(u'#');
    const QString beforeFragment = hash >= 0 ? normalized.left(hash) : normalized;
    const qsizetype question = beforeFragment.indexOf(u'?');
    present = question >= 0;
    return present ? beforeFragment.mid(question + 1) : QString();
}

void checkNormalized(const QString &address, const QString &secret)
{
    QString normalized;
    try {
        normalized = URLNormalizer::Normalize(address, keyParameter, secret);
    } catch (const ENetURIException &error) {
        const QString &message = error.message();
        if (!message.startsWith(QLatin1String("Invalid URL: \"")) || !message.endsWith(u'"'))
            fail("refusal message", address, message);
        // "***" next to a key with "*" in it could spell the key again; real keys have none
        const QString shown = message.mid(14, message.size() - 15);
        if (!secret.isEmpty() && !secret.contains(u'*') && keyAfterAppid(shown, secret))
            fail("key shown in the refusal", address, message);
        return;
    }

    // the scheme comes out in lower case and is followed by "://"
    const qsizetype schemeEnd = normalized.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0 || normalized.left(schemeEnd) != normalized.left(schemeEnd).toLower())
        fail("scheme", address, normalized);

    bool hasQuery = false;
    const QString query = queryOf(normalized, hasQuery);
    if (hasQuery) {
        if (query.isEmpty())
            fail("empty query kept", address, normalized);
        if (!encodedQuery(query))
            fail("query not encoded", address, normalized);
    }

    // A normalised address is taken again, and stays as it is, unless its query holds a
    // piece that starts with "=" (an empty piece or one that was all name), which the
    // rules read as all name and so give a further "=".
    QString again;
    try {
        again = URLNormalizer::Normalize(normalized, keyParameter, secret);
    } catch (const ENetURIException &error) {
        fail("normalised address refused", address, normalized + QStringLiteral(" -> ") + error.message());
    }
    bool startsWithEquals = false;
    if (hasQuery) {
        const QStringList pieces = query.split(u'&');
        startsWithEquals = std::any_of(pieces.begin(), pieces.end(),
                                       [](const QString &piece) { return piece.startsWith(u'='); });
    }
    if (!startsWithEquals && again != normalized)
        fail("not idempotent", address, normalized + QStringLiteral(" -> ") + again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString secret = newline >= 0 ? QString::fromUtf8(bytes.left(newline)) : QString();
    const QString address = QString::fromUtf8(newline >= 0 ? bytes.mid(newline + 1) : bytes);

    // Masking: no APPID parameter shows the key, in either form, the key after the
    // program's own query does not show at all, and a text without "APPID=" is left as
    // it is, whatever else in it reads as the key.
    if (!secret.isEmpty() && !secret.contains(u'*')) {
        const QString masked = KeyMask::Apply(address, keyParameter, secret);
        if (keyAfterAppid(masked, secret))
            fail("masking left the key", address, masked);
        const QString composed = address + QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=") + secret;
        const QString maskedComposed = KeyMask::Apply(composed, keyParameter, secret);
        if (!maskedComposed.endsWith(QLatin1String("***")))
            fail("masking left the composed key", composed, maskedComposed);
    }
    bool named = false;
    for (qsizetype at = 0; at < address.size() && !named; ++at)
        named = appidAt(address, at);
    const QString maskedAddress = KeyMask::Apply(address, keyParameter, secret);
    if (!named && maskedAddress != address)
        fail("masking changed a text without APPID", address, maskedAddress);

    // Encoding: only printable ASCII comes out, and it is stable.
    const QString encoded = URLNormalizer::Encode(address);
    for (QChar c : encoded) {
        if (c.unicode() < u'!' || c.unicode() > u'~')
            fail("encoded text not printable ASCII", address, encoded);
    }
    if (URLNormalizer::Encode(encoded) != encoded)
        fail("encoding twice changes the text", address, encoded);

    checkNormalized(address, secret);
    return 0;
}
