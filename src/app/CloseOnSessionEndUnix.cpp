// SPDX-License-Identifier: MIT

#include "CloseOnSessionEnd.h"

#include "CloseOnSignal.h"

// a session that ends sends SIGTERM (as kill does); Ctrl+C and a closed terminal count too
class CloseOnSessionEnd::Watch
{
public:
    const CloseOnSignal closer;
};

CloseOnSessionEnd::CloseOnSessionEnd()
    : m_watch(std::make_unique<Watch>())
{
}

CloseOnSessionEnd::~CloseOnSessionEnd() = default;
