// SPDX-License-Identifier: MIT

// The entry of the transport module, the one symbol the program looks up in it (see
// HttpTransport::Get).

#include "CurlExchange.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const HttpTransport *tiempo_http_transport(QString *failure)
{
    return CurlExchange::SetUp(failure);
}
