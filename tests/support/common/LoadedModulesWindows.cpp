// SPDX-License-Identifier: MIT

#include "LoadedModules.h"

#include <QDir>

#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <vector>

bool LoadedModules::Contains(const QString &part)
{
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const DWORD size = DWORD(modules.size() * sizeof(HMODULE));
        if (!EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed))
            return false;
        if (needed <= size)
            break;
        modules.resize(needed / sizeof(HMODULE));
    }
    modules.resize(needed / sizeof(HMODULE));
    for (HMODULE module : modules) {
        wchar_t path[MAX_PATH * 2];
        const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
        const QString name = QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
        if (name.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
