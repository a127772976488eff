// SPDX-License-Identifier: MIT

#include "Cancellation.h"

#include "EAbort.h"

#include <utility>

void Cancellation::Cancel()
{
    m_cancelled.store(true);
    std::lock_guard lock(m_mutex);
    // m_wake runs with the mutex held, so a SetWake that clears it returns only after a wake under
    // way has finished.
    if (m_wake)
        m_wake();
}

void Cancellation::ThrowIfCancelled() const
{
    if (m_cancelled.load())
        throw EAbort(QStringLiteral("Transfer abandoned"));
}

void Cancellation::SetWake(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}
