// SPDX-License-Identifier: MIT

#include "TRESTClient.h"

#include "CookieJar.h"

// Execute copies this pointer, so the jar outlives a client deleted mid-exchange.
TRESTClient::TRESTClient(QObject *owner)
    : QObject(owner)
    , m_cookies(std::make_shared<CookieJar>())
{
}

TRESTClient::~TRESTClient() = default;
