// SPDX-License-Identifier: MIT

// Reply flattening: FieldLines::Split, the lines TForm1::GetData appends, on any text,
// checked against a plain reading of the documented steps (strip set to blanks, blanks
// removed, split at ",", ":" to "="). That GetData appends exactly these lines is
// checked in tests/ui/tst_getdata.
//
// Input: UTF-8 text; or, after the two bytes FF FE, raw UTF-16LE code units, so that
// lone surrogates and every other code unit can reach Split too.

#include "FieldLines.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString inputText(const uint8_t *data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString text;
        for (size_t i = 2; i + 1 < size; i += 2)
            text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The steps as written, one after the other.
QStringList expectedPieces(const QString &texto)
{
    const QString stripSet = QStringLiteral("{}[]\"");
    QString aux = texto;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        if (stripSet.contains(aux.at(i)))
            aux[i] = u' ';
    }
    aux.remove(u' ');
    QStringList datos;
    if (!aux.isEmpty())
        datos = aux.split(u',', Qt::KeepEmptyParts);
    for (QString &piece : datos)
        piece.replace(u':', u'=');
    return datos;
}

[[noreturn]] void fail(const char *what, const QString &texto, const QStringList &expected, const QStringList &actual)
{
    std::fprintf(stderr, "fuzz_getdata: %s\n  texto:    %s\n  expected: %s\n  actual:   %s\n", what, qPrintable(texto),
                 qPrintable(expected.join(QLatin1String(" | "))), qPrintable(actual.join(QLatin1String(" | "))));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString texto = inputText(data, size);
    const QStringList pieces = expectedPieces(texto);
    const QStringList actual = FieldLines::Split(texto);
    if (actual != pieces)
        fail("lines differ from the documented steps", texto, pieces, actual);
    return 0;
}
