// SPDX-License-Identifier: MIT

#include "CharsetDecoder.h"

// Where Qt's decoder knows every charset the system does (Debian's Qt, built with ICU):
// nothing to add.
std::optional<QString> CharsetDecoder::DecodeBySystem(const QByteArray &, const QString &)
{
    return std::nullopt;
}
