// SPDX-License-Identifier: MIT

#include "CloseOnSessionEnd.h"

#include "SessionEndFilter.h"

#include <QCoreApplication>

// The filter sees every message Qt's windows plugin receives for a top-level window before
// the plugin's own handling of them, which it then skips.
class CloseOnSessionEnd::Watch
{
public:
    Watch() { QCoreApplication::instance()->installNativeEventFilter(&filter); }
    ~Watch()
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(&filter);
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    SessionEndFilter filter;
};

CloseOnSessionEnd::CloseOnSessionEnd()
    : m_watch(std::make_unique<Watch>())
{
}

CloseOnSessionEnd::~CloseOnSessionEnd() = default;
