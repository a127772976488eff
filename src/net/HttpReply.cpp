// SPDX-License-Identifier: MIT

#include "HttpReply.h"

QByteArray HttpReply::Header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

// Goes through the whole list where Header stops at the first match, for headers such as
// Set-Cookie that may come several times; the values keep reply order.
QList<QByteArray> HttpReply::HeaderValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

QString HttpReply::StatusLine() const
{
    QString text;
    if (version == "HTTP/1.0")
        text = QStringLiteral("HTTP/1.0 ");
    else if (version == "HTTP/1.1")
        text = QStringLiteral("HTTP/1.1 ");
    else if (version == "HTTP/2" || version == "HTTP/2.0")
        text = QStringLiteral("HTTP/2.0 ");
    // An unknown version leaves text empty, so the line starts with the status, as in "503 Service
    // Unavailable". An empty reason leaves a blank at the end.
    return text + QStringLiteral("%1 %2").arg(status).arg(QString::fromUtf8(reason));
}
