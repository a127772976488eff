// SPDX-License-Identifier: MIT

#include "DisplayFailureGuard.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A message as Qt gave it; the context's texts are literals or category names, which
// outlive the construction.
struct KeptMessage {
    QtMsgType type;
    const char *file;
    int line;
    const char *function;
    const char *category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
// the platform may report from threads of its own
std::mutex keptMutex;
std::vector<KeptMessage> kept;

// "DISPLAY=:93" and the like for each variable that is set and not empty
QString displaysTried()
{
    QStringList tried;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            tried.append(QLatin1String(name) + u'=' + value);
    }
    // the platform variable alone opens nothing: say what is missing
    if (tried.isEmpty() || tried.first().startsWith(QLatin1String("QT_QPA_PLATFORM=")))
        tried.prepend(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
    return tried.join(QLatin1String(", "));
}

} // namespace

DisplayFailureGuard::DisplayFailureGuard()
{
    previousHandler = qInstallMessageHandler(&DisplayFailureGuard::Handle);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    qInstallMessageHandler(previousHandler);
    std::vector<KeptMessage> messages;
    {
        const std::lock_guard lock(keptMutex);
        messages.swap(kept);
    }
    for (const KeptMessage &message : messages) {
        const QMessageLogContext context(message.file, message.line, message.function, message.category);
        previousHandler(message.type, context, message.text);
    }
}

void DisplayFailureGuard::Handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        // Qt would abort with a hint to reinstall; what the user lacks is a display
        const QString line = QStringLiteral("tiempo: cannot open a display (%1): run tiempo in a graphical "
                                            "session, or set DISPLAY for X11 or WAYLAND_DISPLAY for Wayland\n")
                                 .arg(displaysTried());
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(keptMutex);
    kept.push_back({type, context.file, context.line, context.function, context.category, message});
}
