// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>

// A field text read as the key=value lines the window appends to its results area (see
// TForm1::GetData); apart from the window, so that it is checked and measured without one.
namespace FieldLines {

// One pass: "{", "}", "[", "]", '"' and blanks (U+0020) dropped, the text cut at commas,
// ':' turned into '='. A text left empty after the drop gives no line; any other gives
// one line more than it has commas, empty lines included.
QStringList Split(const QString &text);

} // namespace FieldLines
