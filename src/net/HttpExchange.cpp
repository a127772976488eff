// SPDX-License-Identifier: MIT

#include "HttpExchange.h"

#include "Cancellation.h"
#include "HttpTransport.h"
#include "URLNormalizer.h"

#include <utility>

HttpExchange::HttpExchange(Options options)
    : m_options(std::move(options))
    , m_cancellation(std::make_unique<Cancellation>())
{
    // Done here and not in Run, so a bad address throws before anything is sent. It reads
    // m_options, because options has been moved from by now.
    m_url = URLNormalizer::Normalize(m_options.address, m_options.keyParameter, m_options.key);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::Abandon()
{
    m_cancellation->Cancel();
}

HttpExchange::Reply HttpExchange::Run()
{
    return HttpTransport::Get().Exchange(m_options, m_url, *m_cancellation);
}
