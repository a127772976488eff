#include "TRESTClient.h"

#include "HttpCookieStore.h"
#include "URLNormalizer.h"

TRESTClient::TRESTClient(QObject *owner)
    : QObject(owner)
    , m_cookies(std::make_unique<HttpCookieStore>())
{
}

TRESTClient::~TRESTClient() = default;

void TRESTClient::SetBaseURL(const QString &address)
{
    m_baseURL = URLNormalizer::Clean(address);
}
