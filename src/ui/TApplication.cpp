/*
 * Runs the main form's lifetime and turns exceptions that reach the event loop into an error box.
 * notify and Guard catch everything and hand it to HandleException, which asks ExceptionText for
 * the words; no text, as for an EAbort, means no box. Run needs a form recorded beforehand, and
 * without one it returns 0 at once. The global Application points at the object from its
 * constructor to its destructor.
 */
#include "TApplication.h"

#include "EAbort.h"

#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <objbase.h>
#endif

TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    Application = this;
}

TApplication::~TApplication()
{
    Application = nullptr;
}

void TApplication::Initialize()
{
#ifdef Q_OS_WIN
    // shell dialogs and accessibility want a single-threaded apartment on this thread
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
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
    // The form is destroyed before its variable is cleared, so code running in its destructor can
    // still reach the form through that variable.
    form.reset();
    m_clearMainForm();
    return result;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

namespace {

QString messageOf(const std::exception &exception)
{
    if (const auto *own = dynamic_cast<const Exception *>(&exception))
        return own->message();
    return QString::fromUtf8(exception.what());
}

} // namespace

std::optional<QString> TApplication::ExceptionText(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const EAbort &) {
        return std::nullopt;
    } catch (...) {
    }

    std::vector<QString> messages;
    // Walks from the outer exception to the innermost nested one; something not derived from
    // std::exception adds an empty message and ends the walk.
    for (std::exception_ptr current = exception; current;) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            messages.push_back(messageOf(e));
            const auto *nested = dynamic_cast<const std::nested_exception *>(&e);
            current = nested ? nested->nested_ptr() : nullptr;
        } catch (...) {
            messages.emplace_back();
            current = nullptr;
        }
    }

    QString text;
    for (const QString &message : messages) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += message;
    }
    // The innermost message replaces the joined ones unless it is empty: "Load failed" around
    // "timeout" shows "timeout."
    if (messages.size() > 1 && !messages.back().isEmpty())
        text = messages.back();
    // Only a last character that sorts after the full stop gets one, so a letter or digit does and
    // ")" does not.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

void TApplication::HandleException(std::exception_ptr exception)
{
    const std::optional<QString> text = ExceptionText(exception);
    if (!text)
        return;

    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, hence the thread check
    // first.
    if (app && QThread::currentThread() != app->thread()) {
        // the box belongs to the user-interface thread; this thread waits for it
        QMetaObject::invokeMethod(app, [exception] { HandleException(exception); },
                                  Qt::BlockingQueuedConnection);
        return;
    }

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), *text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // server texts end up here: never let them be read as markup
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void TApplication::Guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}
