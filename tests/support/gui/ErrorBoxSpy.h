// SPDX-License-Identifier: MIT

#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

// Reads the next modal message box while it is open, then dismisses it with Enter,
// as a user would. Arm it right before the action that may show a box; a spy that
// saw no box by the time it goes out of scope stops watching.
class ErrorBoxSpy
{
public:
    ErrorBoxSpy();

    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QMessageBox::StandardButtons standardButtons;
    bool okIsDefault = false;
    Qt::TextFormat format = Qt::AutoText;

private:
    QTimer m_timer;
};
