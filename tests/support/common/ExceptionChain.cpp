// SPDX-License-Identifier: MIT

#include "ExceptionChain.h"

#include "EAbort.h"
#include "Exception.h"

namespace {

QString kindOf(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return QStringLiteral("EAbort");
    if (dynamic_cast<const ENetURIException *>(&error))
        return QStringLiteral("ENetURIException");
    if (dynamic_cast<const ERESTException *>(&error))
        return QStringLiteral("ERESTException");
    if (dynamic_cast<const ENetHTTPClientException *>(&error))
        return QStringLiteral("ENetHTTPClientException");
    if (dynamic_cast<const ENetHTTPProtocolException *>(&error))
        return QStringLiteral("ENetHTTPProtocolException");
    if (dynamic_cast<const EJSONValueError *>(&error))
        return QStringLiteral("EJSONValueError");
    return QStringLiteral("other");
}

} // namespace

void ExceptionChain::Add(const std::exception &error)
{
    kinds.append(kindOf(error));
    const auto *own = dynamic_cast<const Exception *>(&error);
    messages.append(own ? own->message() : QString::fromUtf8(error.what()));
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception &inner) {
        Add(inner);
    }
}
