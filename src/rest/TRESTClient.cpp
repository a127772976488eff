// SPDX-License-Identifier: MIT

#include "TRESTClient.h"

#include "HttpExchange.h"

namespace {

bool isBlankOrControl(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// A scheme's name: an ASCII letter, then ASCII letters, digits, "+", "-" and ".".
bool isSchemeText(QStringView text)
{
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
bool hasScheme(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1String("://"));
    return at > 0 && isSchemeText(QStringView(address).left(at));
}

} // namespace

TRESTClient::TRESTClient(QObject *owner)
    : QObject(owner)
    , m_sendTimeout(TransferTimeouts::Send)
    , m_cookies(std::make_shared<CookieJar>())
{
}

TRESTClient::~TRESTClient() = default;

void TRESTClient::SetBaseURL(const QString &address)
{
    m_baseURL = CleanBaseURL(address);
}

QString TRESTClient::CleanBaseURL(const QString &address)
{
    qsizetype begin = 0;
    qsizetype end = address.size();
    while (begin < end && isBlankOrControl(address.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(address.at(end - 1)))
        --end;
    QString text = address.mid(begin, end - begin);
    if (text.isEmpty())
        return text;
    if (!hasScheme(text))
        text.prepend(QLatin1String("http://"));
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}
