// SPDX-License-Identifier: MIT

#include "TApplication.h"

#include "ErrorDisplay.h"
#include "WorkerThread.h"

#include <QWidget>
#include <memory>

TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    Application = this;
    // Wayland compositors match the window to its desktop entry (icon, name) by this
    setDesktopFileName(QStringLiteral("org.example.tiempo"));
}

TApplication::~TApplication()
{
    Application = nullptr;
}

int TApplication::Run()
{
    if (!m_createMainForm)
        return 0;
    std::unique_ptr<QWidget> form(m_createMainForm());
    // closing the main form ends the program
    form->setAttribute(Qt::WA_QuitOnClose, true);
    form->show();
    const int result = exec();
    form.reset();
    m_clearMainForm();
    // the presses' worker ends here, while the libraries its work set up still are
    WorkerThread::Instance().Stop();
    return result;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorDisplay::Show(std::current_exception());
        return false;
    }
}
