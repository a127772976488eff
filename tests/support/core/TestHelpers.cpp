#include "TestHelpers.h"

#include "Exception.h"
#include "HttpTestServer.h"

#include <QFile>

#include <curl/curl.h>

QByteArray readTestData(const QString &name)
{
    QFile file(QStringLiteral(TIEMPO_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QString libcurlError(const char *what, int code)
{
    return QStringLiteral("%1: (%2) %3")
        .arg(QLatin1String(what))
        .arg(code)
        .arg(QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code))));
}

QByteArray jsonReply(const QByteArray &body, int status, const QByteArray &reason)
{
    return HttpTestServer::reply(status, reason, body, {"Content-Type: application/json; charset=utf-8"});
}

QStringList workedExampleLines()
{
    return {"id=800", "main=Clear", "description=clearsky", "icon=01d", "temp=291.150", "humidity=40"};
}
