// SPDX-License-Identifier: MIT

#pragma once

#include "Exception.h"

// Ends an event handler without telling the user: the application drops it silently.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};
