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

    // Only records the form class and copies of its constructor's arguments; Run creates
    // it into formVariable.
    template<typename Form, typename... Arguments>
    void CreateForm(Form *&formVariable, const Arguments &...arguments)
    {
        m_createMainForm = [&formVariable, arguments...]() -> QWidget * {
            formVariable = new Form(arguments...);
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
