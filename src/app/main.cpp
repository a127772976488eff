// SPDX-License-Identifier: MIT

#include "CloseOnSessionEnd.h"
#include "DisplayFailureGuard.h"
#include "Exception.h"
#include "HttpTransport.h"
#include "ProcessStart.h"
#include "ServiceSettings.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QDir>

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    // before any thread starts and before the application object; undone after it is gone
    const ProcessStart processStart;

    // without a display Qt would abort with a core file; this says which display failed
    std::optional<DisplayFailureGuard> displayFailureGuard(std::in_place);
    TApplication application(argc, argv);
    displayFailureGuard.reset();
#ifdef TIEMPO_TRANSPORT_AT_START
    // a libcurl that cannot be set up on a thread of its own is set up here, once
    try {
        HttpTransport::Get();
    } catch (const Exception &failure) {
        std::fprintf(stderr, "tiempo: %s\n", qPrintable(failure.message()));
        return 1;
    }
#endif
    // Read once, here, and handed to the form: the notice below needs them before it exists.
    const ServiceSettings settings = ServiceSettings::Load();
    // Without a key the service answers 401 with a reply that has no "main", and the
    // first press would end in a message that does not say why. The window asks for a key
    // (KeyDialog); this line is for a terminal. (Said before the session's end is watched,
    // on Unix by its signal handling: tests/app takes that as the sign that start-up got
    // past here.)
    if (settings.APIKey().isEmpty()) {
        const QString notice = QStringLiteral(
                                   "tiempo: no OpenWeatherMap API key configured, so the service will refuse "
                                   "every request: set %1, or %2 in the [%3] section of %4")
                                   .arg(ServiceSettings::APIKeyVariable(), ServiceSettings::APIKeyName(),
                                        ServiceSettings::Section(), QDir::toNativeSeparators(settings.FilePath()));
        std::fprintf(stderr, "%s\n", qPrintable(notice));
    }
    // a session that ends, or kill, closes the window instead of killing the program
    const CloseOnSessionEnd closeOnSessionEnd;
    Application->CreateForm(Form1, settings);
    Application->Run();
    return 0;
}
