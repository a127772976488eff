// SPDX-License-Identifier: MIT

#include "URLNormalizer.h"

#include "Exception.h"
#include "KeyMask.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Rewrites a request address into one fixed form, or throws when no usable scheme, host and port
// can be found in it. Normalize drives the work: it finds the scheme, cuts the rest into
// authority, path, query and fragment, checks host and port, then joins the pieces again. The
// helpers report failure through -1, false or nullopt, and Normalize turns these into the
// exception, whose text passes through KeyMask first. Only the query is percent-encoded; user
// info, path and fragment are copied as they came.
bool isSchemeText(QStringView text)
{
    // QChar::isLetter also accepts letters outside ASCII, hence the second test.
    if (text.isEmpty() || !(text.front().isLetter() && text.front().unicode() < 0x80))
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

// A scheme is a leading "name://"; anything else (even "host:port") is a bare host.
qsizetype schemeEnd(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1String("://"));
    if (at <= 0 || !isSchemeText(QStringView(address).left(at)))
        return -1;
    return at;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBadHostCharacter(QChar c)
{
    static const QString bad = QStringLiteral("<>\"{}|\\^`");
    return URLNormalizer::IsBlankOrControl(c) || bad.contains(c);
}

[[noreturn]] void invalid(const QString &address, const QString &keyParameter, const QString &key)
{
    throw ENetURIException(QStringLiteral("Invalid URL: \"%1\"").arg(KeyMask::Apply(address, keyParameter, key)));
}

// The host and port of "host:port" or "[v6 address]:port" (the port empty when there is
// none); nullopt when the brackets do not close or anything but ":port" follows them.
std::optional<std::pair<QString, QString>> splitHostPort(const QString &hostPort)
{
    if (!hostPort.startsWith(u'[')) {
        const qsizetype colon = hostPort.indexOf(u':');
        if (colon < 0)
            return std::pair(hostPort, QString());
        // The split is at the first colon, so "a:1:2" gives the port "1:2", which normalizedPort
        // then refuses.
        return std::pair(hostPort.left(colon), hostPort.mid(colon + 1));
    }
    const qsizetype close = hostPort.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    const QString after = hostPort.mid(close + 1);
    if (!after.isEmpty() && !after.startsWith(u':'))
        return std::nullopt;
    return std::pair(hostPort.left(close + 1), after.mid(1));
}

bool isUsableHost(const QString &host)
{
    return !host.isEmpty() && host != QLatin1String("[]") && std::none_of(host.begin(), host.end(), isBadHostCharacter);
}

// The port as the request shows it: the number without leading zeros, empty for none and
// for the scheme's default; nullopt when it is not a number up to 65535.
std::optional<QString> normalizedPort(const QString &port, const QString &scheme)
{
    if (port.isEmpty())
        return QString();
    bool ok = false;
    const uint number = port.toUInt(&ok, 10);
    // toUInt tolerates surrounding blanks and a leading "+", so the digits are checked as well.
    if (!ok || number > 65535 || !std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // Compares numbers, so "080" on http is dropped too; scheme must already be in lower case.
    if ((scheme == QLatin1String("http") && number == 80) || (scheme == QLatin1String("https") && number == 443))
        return QString();
    return QString::number(number);
}

// The query split at "&" and ";" and rebuilt as encoded name=value pairs joined by "&".
// An empty piece ("a=1&&b=2", a trailing "&") is an empty name with an empty value.
QString normalizedQuery(const QString &query)
{
    if (query.isEmpty())
        return QString();
    QStringList pairs;
    // by hand: a regular expression would be compiled again for every request
    qsizetype start = 0;
    // Runs one step past the last character, so that the end of the text closes the last piece.
    for (qsizetype i = 0; i <= query.size(); ++i) {
        if (i < query.size() && query.at(i) != u'&' && query.at(i) != u';')
            continue;
        const QString piece = query.mid(start, i - start);
        start = i + 1;
        const qsizetype equals = piece.indexOf(u'=');
        // A piece that starts with "=" is all name: "=x" becomes "=x=". Otherwise the first "="
        // splits, so "a=b=c" has the value "b=c".
        const QString name = equals > 0 ? piece.left(equals) : piece;
        const QString value = equals > 0 ? piece.mid(equals + 1) : QString();
        pairs.append(URLNormalizer::Encode(name) + u'=' + URLNormalizer::Encode(value));
    }
    return pairs.join(u'&');
}

} // namespace

bool URLNormalizer::IsBlankOrControl(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

bool URLNormalizer::HasScheme(const QString &address)
{
    return schemeEnd(address) >= 0;
}

// Works byte by byte, so "é" (C3 A9 in UTF-8) becomes "%C3%A9". Encoding a result again changes
// nothing, because existing triplets are kept. "&", ";", "=" and "+" pass through, so a caller
// must split the query before encoding.
QString URLNormalizer::Encode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Unsigned, since char may be signed and a byte from 0x80 up would then give a negative
        // index into hex.
        const auto u = static_cast<unsigned char>(c);
        if (c == '%' && i + 2 < bytes.size() && isHexDigit(bytes.at(i + 1)) && isHexDigit(bytes.at(i + 2))) {
            out += bytes.mid(i, 3);
            i += 2;
        } else if (u < '!' || u > '~' || c == '"' || c == '#' || c == '\'' || c == '<' || c == '>') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return QString::fromLatin1(out);
}

QString URLNormalizer::Normalize(const QString &address, const QString &keyParameter, const QString &key)
{
    const qsizetype schemeLength = schemeEnd(address);
    if (schemeLength < 0)
        invalid(address, keyParameter, key);
    const QString scheme = address.left(schemeLength).toLower();
    const QString rest = address.mid(schemeLength + 3);

    // scheme://[user info@]host[:port], then path, query and fragment
    qsizetype authorityEnd = rest.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const QString authority = rest.left(authorityEnd);
    // The last "@" counts, so user info may hold one itself. Without any, at is -1 and mid(at + 1)
    // takes the whole authority.
    const qsizetype at = authority.lastIndexOf(u'@');
    const QString userInfo = at >= 0 ? authority.left(at + 1) : QString();
    const std::optional<std::pair<QString, QString>> hostPort = splitHostPort(authority.mid(at + 1));
    if (!hostPort || !isUsableHost(hostPort->first))
        invalid(address, keyParameter, key);
    const std::optional<QString> port = normalizedPort(hostPort->second, scheme);
    if (!port)
        invalid(address, keyParameter, key);

    QString tail = rest.mid(authorityEnd);
    QString fragment;
    // The fragment is cut off before "?" is looked for, as a "?" after "#" belongs to the
    // fragment.
    const qsizetype hash = tail.indexOf(u'#');
    if (hash >= 0) {
        fragment = tail.mid(hash);
        tail.truncate(hash);
    }
    const qsizetype question = tail.indexOf(u'?');

    QString result = scheme + QLatin1String("://") + userInfo + hostPort->first;
    if (!port->isEmpty())
        result += u':' + *port;
    result += question >= 0 ? tail.left(question) : tail;
    if (question >= 0) {
        const QString query = normalizedQuery(tail.mid(question + 1));
        // A "?" with nothing after it is dropped.
        if (!query.isEmpty())
            result += u'?' + query;
    }
    result += fragment;
    return result;
}
