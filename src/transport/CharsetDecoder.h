// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The charsets Qt's own decoder does not know, which ReplyDecoder::Decode asks for after
// Qt's. Which names Qt knows depends on how Qt was built (Debian's Qt has ICU and knows
// every charset ICU does, the Windows build has no ICU and knows UTF-8/16/32, Latin-1 and
// the locale's alone), so the platform adds the rest in a source file CMake picks:
// CharsetDecoderWindows.cpp through the system's code pages, CharsetDecoderUnix.cpp
// nothing. Those two files are the only ones that know the platform.
namespace CharsetDecoder {

// bytes decoded with charset, the whole body in one call (no state kept for input that
// never comes); nullopt when the platform knows no such charset.
std::optional<QString> DecodeBySystem(const QByteArray &bytes, const QString &charset);

} // namespace CharsetDecoder
