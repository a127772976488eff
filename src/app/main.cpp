#include "TApplication.h"
#include "Unit1.h"

#ifdef Q_OS_UNIX
#include "CloseOnSignal.h"
#endif

int main(int argc, char *argv[])
{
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
