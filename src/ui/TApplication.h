// SPDX-License-Identifier: MIT

#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class QWidget;

// The program's application object over QApplication: records the main form, creates
// and shows it in Run, and shows every exception that escapes an event handler
// (see ErrorDisplay).
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // Per-thread set-up the platform asks for before any window exists.
    void Initialize();

    // Only records the form class; Run creates it into formVariable.
    template<typename Form>
    void CreateForm(Form *&formVariable)
    {
        m_createMainForm = [&formVariable]() -> QWidget * {
            formVariable = new Form();
            return formVariable;
        };
        m_clearMainForm = [&formVariable] { formVariable = nullptr; };
    }

    // Creates and shows the recorded form, runs the event loop until the window closes,
    // then destroys the form.
    int Run();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    std::function<QWidget *()> m_createMainForm;
    std::function<void()> m_clearMainForm;
};

extern TApplication *Application;
