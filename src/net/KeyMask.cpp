// SPDX-License-Identifier: MIT

#include "KeyMask.h"

#include "URLNormalizer.h"

#include <algorithm>

namespace {

bool isParameterEnd(QChar c)
{
    return c == u'&' || c == u';' || c == u'#';
}

char16_t asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
}

// Where the value of a parameter named name starts when one starts at (> 0), or -1. A
// parameter follows "?", "&" or ";" wherever they are, for an address that cannot be
// split has no query of its own. The name is compared without ASCII case, as the
// service compares it.
qsizetype parameterValueAt(const QString &text, qsizetype at, const QString &name)
{
    const qsizetype length = name.size() + 1; // the name and its "="
    if (text.size() - at < length)
        return -1;
    const QChar before = text.at(at - 1);
    if (before != u'?' && before != u'&' && before != u';')
        return -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (asciiLower(text.at(at + i)) != asciiLower(name.at(i)))
            return -1;
    }
    if (text.at(at + name.size()) != u'=')
        return -1;
    return at + length;
}

} // namespace

QString KeyMask::Apply(const QString &text, const QString &parameter, const QString &key)
{
    if (parameter.isEmpty())
        return text;
    const QString encoded = URLNormalizer::Encode(key);
    QString masked;
    qsizetype copied = 0; // text before this is done: copied, or inside a masked value
    qsizetype stop = -1;  // the first "&", ";" or "#" from the last value on
    for (qsizetype at = 1; at < text.size(); ++at) {
        const qsizetype value = parameterValueAt(text, at, parameter);
        if (value < 0)
            continue;
        if (stop < value) {
            stop = value;
            while (stop < text.size() && !isParameterEnd(text.at(stop)))
                ++stop;
        }
        qsizetype end = stop;
        // The program does not escape "&", ";" or "#" in the key, so a key holding one
        // runs past where the value would otherwise end.
        for (const QString &form : {key, encoded}) {
            if (!form.isEmpty() && QStringView(text).sliced(value).startsWith(form))
                end = std::max(end, value + form.size());
        }
        if (end == value)
            continue;
        // a value that starts inside one already masked (a key holding "&", the name and
        // "=") lengthens it
        if (value >= copied) {
            masked += QStringView(text).sliced(copied, value - copied);
            masked += QLatin1String("***");
        }
        copied = std::max(copied, end);
    }
    if (copied == 0)
        return text;
    masked += QStringView(text).sliced(copied);
    return masked;
}
