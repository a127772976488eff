// SPDX-License-Identifier: MIT

#include "TestHelpers.h"

#include "Exception.h"

#include <QFile>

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

QStringList workedExampleLines()
{
    return {"id=800", "main=Clear", "description=clearsky", "icon=01d", "temp=291.150", "humidity=40"};
}
