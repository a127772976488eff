// SPDX-License-Identifier: MIT

#include "CharsetDecoder.h"

#include <QStringDecoder>

std::optional<QString> CharsetDecoder::Decode(const QByteArray &bytes, const QString &charset)
{
    // the whole body in one call, nothing held back for input that never comes: a UTF-8
    // character cut short at the end reads as U+FFFD
    QStringDecoder decoder(charset.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(bytes);
    return DecodeBySystem(bytes, charset);
}
