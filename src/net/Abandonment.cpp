// SPDX-License-Identifier: MIT

#include "Abandonment.h"

#include "EAbort.h"

#include <curl/curl.h>

void Abandonment::Abandon()
{
    m_abandoned.store(true);
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

void Abandonment::ThrowIfAbandoned() const
{
    if (IsAbandoned())
        throw EAbort(QStringLiteral("Transfer abandoned"));
}

void Abandonment::SetPollToWake(void *multi)
{
    std::lock_guard lock(m_mutex);
    m_multi = multi;
}
