#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

// The program's application object over QApplication: records the main form, creates
// and shows it in Run, and shows every exception that escapes an event handler.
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

    // The text the error box shows for an exception; nullopt for EAbort.
    static std::optional<QString> ExceptionText(std::exception_ptr exception);
    // Shows the error box for the exception (modal, owned by the active window).
    static void HandleException(std::exception_ptr exception);
    // Runs an event handler, showing whatever escapes it, so that no exception unwinds
    // through Qt's own frames.
    static void Guard(const std::function<void()> &handler);

private:
    std::function<QWidget *()> m_createMainForm;
    std::function<void()> m_clearMainForm;
};

extern TApplication *Application;
