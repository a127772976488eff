// SPDX-License-Identifier: MIT

#include "TMemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TMemo::TMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void TMemo::AppendLine(const QString &text)
{
    QScrollBar *scrollBar = verticalScrollBar();
    const bool followEnd = scrollBar->value() == scrollBar->maximum();

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // text the user typed after the last line break ends its own line first
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    // the line and its break in one change: the layout is redone once, not twice
    cursor.insertText(text + u'\n');
    cursor.endEditBlock();

    if (followEnd)
        scrollBar->setValue(scrollBar->maximum());
}

QStringList TMemo::Lines() const
{
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        if (!(last && block.text().isEmpty()))
            lines << block.text();
    }
    return lines;
}
