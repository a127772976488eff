// SPDX-License-Identifier: MIT

#include "ErrorDisplay.h"

#include "EAbort.h"
#include "Exception.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <vector>

namespace {

// An Exception gives its own QString; the what() of others is read as UTF-8.
QString messageOf(const std::exception &exception)
{
    if (const auto *own = dynamic_cast<const Exception *>(&exception))
        return own->message();
    return QString::fromUtf8(exception.what());
}

} // namespace

// Looks at the outermost exception for EAbort, then walks the nested chain inwards collecting
// messages. The pointer must not be null: rethrowing a null one is undefined.
std::optional<QString> ErrorDisplay::ExceptionText(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const EAbort &) {
        return std::nullopt;
    } catch (...) {
    }

    std::vector<QString> messages;
    // Each turn rethrows one level to get at its type; the chain ends at an exception that carries
    // no nested one, or a null one.
    for (std::exception_ptr current = exception; current;) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            messages.push_back(messageOf(e));
            const auto *nested = dynamic_cast<const std::nested_exception *>(&e);
            current = nested ? nested->nested_ptr() : nullptr;
        } catch (...) {
            // Something not derived from std::exception has no text to read and no way further in,
            // so it counts as an empty message and ends the walk.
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
    // The innermost message wins when it has text: "A" around "B" shows "B". The joined text stays
    // only when the innermost one is empty.
    if (messages.size() > 1 && !messages.back().isEmpty())
        text = messages.back();
    // Compares character codes: "Failed" and "code 30" get a full stop, while a text ending in
    // ".", "!" or ")" stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

void ErrorDisplay::Show(std::exception_ptr exception)
{
    const std::optional<QString> text = ExceptionText(exception);
    if (!text)
        return;

    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // the box belongs to the user-interface thread; this thread waits for it
        const auto show = [exception] { Show(exception); };
        // Blocks until the box is closed, so the application's thread must be running its event
        // loop. The thread test above matters: a blocking call to one's own thread would deadlock.
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
        return;
    }

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), *text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // server texts end up here: never let them be read as markup
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void ErrorDisplay::Guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        Show(std::current_exception());
    }
}
