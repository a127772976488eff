// SPDX-License-Identifier: MIT

#include "Exception.h"

// Encodes UTF-8 once here, so what() returns a pointer that lasts.
Exception::Exception(const QString &message)
    : m_message(message)
    , m_what(message.toUtf8())
{
}
