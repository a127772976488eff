// SPDX-License-Identifier: MIT

#include "HttpTransport.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <memory>
#include <mutex>

namespace {

std::mutex transportMutex; // guards the loading and the choice below
const HttpTransport *transportInUse = nullptr;
// The module, once its entry point is found, held for the program's life: libcurl, once
// set up, is never taken down, and Qt unloads at exit only what no QLibrary holds.
QLibrary *loadedModule = nullptr;

ENetHTTPClientException cannotLoad(const QString &reason)
{
    return ENetHTTPClientException(QStringLiteral("Cannot load the network layer: %1").arg(reason));
}

// The module at path, loaded, with its entry point.
std::unique_ptr<QLibrary> loadModule(const QString &path)
{
    auto module = std::make_unique<QLibrary>(path);
    if (!module->load())
        throw cannotLoad(module->errorString());
    if (!module->resolve(HttpTransport::EntryName)) {
        // unloaded, so that the next call loads afresh a module put in its place
        module->unload();
        throw cannotLoad(QStringLiteral("%1 has no entry point %2")
                             .arg(QDir::toNativeSeparators(path), QLatin1String(HttpTransport::EntryName)));
    }
    return module;
}

} // namespace

const HttpTransport &HttpTransport::Get()
{
    std::lock_guard lock(transportMutex);
    if (transportInUse)
        return *transportInUse;

    if (!loadedModule)
        loadedModule = loadModule(ModulePath()).release();
    QString failure;
    const HttpTransport *transport = reinterpret_cast<Entry>(loadedModule->resolve(EntryName))(&failure);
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
