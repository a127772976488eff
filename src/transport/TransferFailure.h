// SPDX-License-Identifier: MIT

#pragma once

#include "Exception.h"

// The one wording of a failed exchange: "<phase>: (<code>) <text>", code and text being
// libcurl's own (its text from curl_easy_strerror only: libcurl's error buffer may quote
// the address, and with it the key).
namespace TransferFailure {

enum class Phase { Sending, Receiving, Reading };

// code is a CURLcode, passed as int so that this header needs no libcurl.
[[noreturn]] void Throw(Phase phase, int code);
ENetHTTPClientException Make(Phase phase, int code);
// "(<code>) <text>": libcurl's code and text alone, also for a failure outside any
// exchange (its process-wide set-up).
QString CodeText(int code);

} // namespace TransferFailure
