// SPDX-License-Identifier: MIT

#include "FieldLines.h"

// Gathers characters in line until a comma closes it, and adds the last line after the loop, as no
// comma ends it: {"a":1,"b":2} gives a=1 and b=2.
QStringList FieldLines::Split(const QString &text)
{
    QStringList lines;
    QString line;
    bool keptAny = false; // a comma counts: "," gives two empty lines
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'{':
        case u'}':
        case u'[':
        case u']':
        case u'"':
        case u' ': break;
        case u',':
            lines.append(line);
            line.clear();
            keptAny = true;
            break;
        case u':':
            line += u'=';
            keptAny = true;
            break;
        default:
            line += c;
            keptAny = true;
            break;
        }
    }
    // "{ }" keeps nothing and gives no line; "a," gives "a" and an empty line.
    if (keptAny)
        lines.append(line);
    return lines;
}
