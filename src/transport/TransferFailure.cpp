// SPDX-License-Identifier: MIT

#include "TransferFailure.h"

#include <curl/curl.h>

// Make joins the phase's words to CodeText, and Throw throws what Make returns, so both give the
// same message; Sending with 55 starts "Error sending data: (55) ".
ENetHTTPClientException TransferFailure::Make(Phase phase, int code)
{
    const char *what = phase == Phase::Sending     ? "Error sending data"
                       : phase == Phase::Receiving ? "Error receiving data"
                                                   : "Error reading data";
    return ENetHTTPClientException(QLatin1String(what) + QStringLiteral(": ") + CodeText(code));
}

QString TransferFailure::CodeText(int code)
{
    // The code goes in first: its digits hold no place marker that the second arg could mistake.
    return QStringLiteral("(%1) %2").arg(code).arg(QString::fromUtf8(curl_easy_strerror(CURLcode(code))));
}

void TransferFailure::Throw(Phase phase, int code)
{
    throw Make(phase, code);
}
