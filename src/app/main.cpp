#include "HttpLibrary.h"
#include "TApplication.h"
#include "Unit1.h"

#ifdef Q_OS_UNIX
#include "CloseOnSignal.h"
#endif

#include <cstdio>

int main(int argc, char *argv[])
{
    // process-wide set-up first, before the platform starts threads of its own
    const HttpLibrary http;
    if (!http.IsReady()) {
        std::fprintf(stderr, "tiempo: cannot set up libcurl: %s\n", qPrintable(http.Failure()));
        return 1;
    }

    TApplication application(argc, argv);
#ifdef Q_OS_UNIX
    // a session that ends, or kill, closes the window instead of killing the program
    const CloseOnSignal closeOnSignal;
#endif
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
