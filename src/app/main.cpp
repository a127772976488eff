// SPDX-License-Identifier: MIT

#include "DisplayOpening.h"
#include "Exception.h"
#include "HttpTransport.h"
#include "ServiceSettings.h"
#include "TApplication.h"
#include "Unit1.h"

#ifdef Q_OS_UNIX
#include "CloseOnSignal.h"
#endif

#include <QDir>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
#ifdef M_ARENA_MAX
    // one heap for all threads: an arena of the worker's own keeps libcurl's set-up and each
    // reply apart from what the window frees, and raises the peak (bench/README.md)
    mallopt(M_ARENA_MAX, 1);
#endif
#ifdef SIGPIPE
    // the transport asks libcurl to leave signals alone: a write to a connection the peer
    // closed must fail, not kill the program
    std::signal(SIGPIPE, SIG_IGN);
#endif

    // without a display Qt would abort with a core file; this says which display failed
    std::optional<DisplayOpening> displayOpening(std::in_place);
    TApplication application(argc, argv);
    displayOpening.reset();
#ifdef TIEMPO_TRANSPORT_AT_START
    // a libcurl that cannot be set up on a thread of its own is set up here, once
    try {
        HttpTransport::Get();
    } catch (const Exception &failure) {
        std::fprintf(stderr, "tiempo: %s\n", qPrintable(failure.message()));
        return 1;
    }
#endif
    // Read once, here and not by the form: the notice below needs them before it exists.
    const ServiceSettings settings = ServiceSettings::Load();
    // Without a key the service answers 401 with a reply that has no "main", and the
    // first press would end in a message that does not say why. (Said before the signal
    // handling starts: tests/app takes that as the sign that start-up got past here.)
    if (settings.APIKey().isEmpty()) {
        const QString notice = QStringLiteral(
                                   "tiempo: no OpenWeatherMap API key configured, so the service will refuse "
                                   "every request (a press shows \"%1\"): set %2, or %3 in the [%4] "
                                   "section of %5")
                                   .arg(TForm1::MissingMainText(), ServiceSettings::APIKeyVariable(),
                                        ServiceSettings::APIKeyName(), ServiceSettings::Section(),
                                        QDir::toNativeSeparators(settings.FilePath()));
        std::fprintf(stderr, "%s\n", qPrintable(notice));
    }
#ifdef Q_OS_UNIX
    // a session that ends, or kill, closes the window instead of killing the program
    const CloseOnSignal closeOnSignal;
#endif
    Application->Initialize();
    Application->CreateForm(Form1, settings);
    Application->Run();
    return 0;
}
