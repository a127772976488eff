// SPDX-License-Identifier: MIT

#include "ErrorBoxSpy.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

ErrorBoxSpy::ErrorBoxSpy()
{
    // The box runs its own event loop: the timer fires inside it. It may fire earlier in
    // another loop (a press waiting for its reply); then it looks again a little later.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            m_timer.setInterval(1);
            return;
        }
        m_timer.stop();
        shown = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        standardButtons = box->standardButtons();
        okIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Return);
    });
    m_timer.start(0);
}
