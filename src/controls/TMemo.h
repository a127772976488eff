// SPDX-License-Identifier: MIT

#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// The results area: a plain-text editor whose lines each end in a line break, so that
// an empty line can be appended and told apart from no line at all.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);

    // Adds text as a new last line, after whatever the user typed; the caret and the
    // selection stay where they are.
    void AppendLine(const QString &text);
    // The lines, as the user sees them; a final line break opens no further line.
    QStringList Lines() const;
};
