#include "ErrorBoxSpy.h"

#include <QPushButton>
#include <QApplication>
#include <QTest>

ErrorBoxSpy::ErrorBoxSpy()
{
    // the box runs its own event loop: the timer fires inside it
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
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
