// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Bytes as text in a named charset, alike on every platform. Qt's own decoder comes
// first; which names it knows depends on how Qt was built (Debian's Qt has ICU and knows
// every charset ICU does, the Windows build has no ICU and knows UTF-8/16/32, Latin-1 and
// the locale's alone), so the platform adds the rest in a source file CMake picks:
// CharsetDecoderWindows.cpp through the system's code pages, CharsetDecoderUnix.cpp
// nothing. Those two files are the only ones that know the platform.
namespace CharsetDecoder {

// bytes decoded with charset, the whole body in one call (no state kept for input that
// never comes); nullopt when neither Qt nor the platform knows the name.
std::optional<QString> Decode(const QByteArray &bytes, const QString &charset);

// The platform's part, for a name Qt does not know: nullopt when the platform knows none.
std::optional<QString> DecodeBySystem(const QByteArray &bytes, const QString &charset);

} // namespace CharsetDecoder
