// SPDX-License-Identifier: MIT

#include "TRESTClient.h"

#include "HttpExchange.h"

TRESTClient::TRESTClient(QObject *owner)
    : QObject(owner)
    , m_cookies(std::make_shared<CookieJar>())
{
}

TRESTClient::~TRESTClient() = default;

void TRESTClient::SetBaseURL(const QString &address)
{
    m_baseURL = HttpExchange::CleanAddress(address);
}
