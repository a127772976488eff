// SPDX-License-Identifier: MIT

// Reply flattening: TForm1::GetData on any text, checked against a plain reading of the
// documented steps (strip set to blanks, blanks removed, split at ",", ":" to "=").
//
// Input: UTF-8 text; or, after the two bytes FF FE, raw UTF-16LE code units, so that
// lone surrogates and every other code unit can reach GetData too.

#include "TApplication.h"
#include "TMemo.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

TForm1 *form = nullptr;
TMemo *reference = nullptr;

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

// Characters that end a line inside the results area's document.
bool breaksLine(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x2029: // paragraph separator
    case 0xFDD0: // the text document's frame marks
    case 0xFDD1: return true;
    default: return false;
    }
}

[[noreturn]] void fail(const char *what, const QString &texto, const QStringList &expected, const QStringList &actual)
{
    std::fprintf(stderr, "fuzz_getdata: %s\n  texto:    %s\n  expected: %s\n  actual:   %s\n", what, qPrintable(texto),
                 qPrintable(expected.join(QLatin1String(" | "))), qPrintable(actual.join(QLatin1String(" | "))));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("TIEMPO_BASE_URL", "http://127.0.0.1:9");
    qputenv("TIEMPO_API_KEY", "");
    static int argc = 1;
    static char name[] = "fuzz_getdata";
    static char *argv[] = {name, nullptr};
    static TApplication app(argc, argv);
    form = new TForm1();
    reference = new TMemo();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString texto = inputText(data, size);
    const QStringList pieces = expectedPieces(texto);

    form->Memo1->clear();
    form->GetData(texto);
    const QStringList actual = form->Memo1->Lines();

    // The same pieces appended one by one give the lines the results area must show.
    reference->clear();
    for (const QString &piece : pieces)
        reference->AppendLine(piece);
    if (actual != reference->Lines())
        fail("lines differ from the documented steps", texto, reference->Lines(), actual);

    // Without line-breaking characters every piece is exactly one line.
    const bool plain = std::none_of(texto.begin(), texto.end(), breaksLine);
    if (plain && actual != pieces)
        fail("pieces are not one line each", texto, pieces, actual);

    // the widgets' deferred work would pile up without an event loop
    QCoreApplication::sendPostedEvents();
    return 0;
}
