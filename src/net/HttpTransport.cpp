// SPDX-License-Identifier: MIT

#include "HttpTransport.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace {

std::mutex transportMutex; // guards the loading and the choice below
const HttpTransport *transportInUse = nullptr;

} // namespace

const HttpTransport &HttpTransport::Get()
{
    std::lock_guard lock(transportMutex);
    if (transportInUse)
        return *transportInUse;

    // kept loaded for the program's life: libcurl, once set up, is never taken down
    QLibrary module(ModulePath());
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load())
        throw ENetHTTPClientException(QStringLiteral("Cannot load the network layer: %1").arg(module.errorString()));
    const auto entry = reinterpret_cast<Entry>(module.resolve(EntryName));
    if (!entry)
        throw ENetHTTPClientException(QStringLiteral("Cannot load the network layer: %1").arg(module.errorString()));
    QString failure;
    const HttpTransport *transport = entry(&failure);
    if (!transport)
        throw ENetHTTPClientException(failure);
    transportInUse = transport;
    return *transport;
}

void HttpTransport::Use(const HttpTransport *transport)
{
    std::lock_guard lock(transportMutex);
    transportInUse = transport;
}

QString HttpTransport::ModulePath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TIEMPO_TRANSPORT_MODULE));
}
