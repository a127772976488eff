// SPDX-License-Identifier: MIT

#include "Abandonment.h"

#include "EAbort.h"

#include <utility>

void Abandonment::Abandon()
{
    // The flag goes up before the lock is taken, so a GET that sets its wake too late to be called
    // finds the flag at its next check.
    m_abandoned.store(true);
    std::lock_guard lock(m_mutex);
    if (m_wake)
        m_wake();
}

void Abandonment::ThrowIfAbandoned() const
{
    if (IsAbandoned())
        throw EAbort(QStringLiteral("Transfer abandoned"));
}

void Abandonment::SetWake(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}
