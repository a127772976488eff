// SPDX-License-Identifier: MIT

#include "CookieJar.h"

CookieJar::CookieJar() = default;

CookieJar::~CookieJar() = default;

void *CookieJar::Store(const std::function<std::shared_ptr<void>()> &make)
{
    // Held while make runs, so two first callers get one store; make must not call Store itself.
    std::lock_guard lock(m_mutex);
    if (!m_store)
        m_store = make();
    return m_store.get();
}
