// SPDX-License-Identifier: MIT

#include "LoadedModules.h"

#include <QFile>

bool LoadedModules::Contains(const QString &part)
{
    // every file mapped into the process, one line each
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(maps.readAll()).contains(part);
}
