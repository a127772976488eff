// SPDX-License-Identifier: MIT

#include "TRESTClient.h"

#include "HttpTransfer.h"
#include "TransferTimeouts.h"
#include "URLNormalizer.h"

TRESTClient::TRESTClient(QObject *owner)
    : QObject(owner)
    , m_sendTimeout(TransferTimeouts::Send)
    , m_transfer(std::make_shared<HttpTransfer>())
{
}

TRESTClient::~TRESTClient() = default;

void TRESTClient::SetBaseURL(const QString &address)
{
    m_baseURL = URLNormalizer::Clean(address);
}
