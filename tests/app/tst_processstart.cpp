// SPDX-License-Identifier: MIT

#include "ProcessStart.h"

#include <QTest>

#include <objbase.h>

namespace {

// Whether the calling thread is a single-threaded apartment (the process's first one or another).
bool inSingleThreadedApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// Whether the calling thread has entered an apartment of its own.
bool inAnyApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && qualifier != APTTYPEQUALIFIER_IMPLICIT_MTA;
}

bool inMultiThreadedApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
}

} // namespace

// ProcessStart's COM apartment for the UI thread, on the test's main thread with no
// application object, as main makes it before its own.
class tst_ProcessStart : public QObject
{
    Q_OBJECT
private slots:
    void entersAndLeavesSingleThreadedApartment()
    {
        QVERIFY(!inAnyApartment());
        {
            const ProcessStart apartment;
            QVERIFY(inSingleThreadedApartment());
        }
        QVERIFY(!inAnyApartment());
    }

    // each entry is left once: the outer one still holds the apartment
    void nested()
    {
        {
            const ProcessStart outer;
            {
                const ProcessStart inner;
                QVERIFY(inSingleThreadedApartment());
            }
            QVERIFY(inSingleThreadedApartment());
        }
        QVERIFY(!inAnyApartment());
    }

    // a thread that is in the multithreaded apartment stays there, and is not left for its owner
    void otherApartmentLeftAlone()
    {
        QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
            const ProcessStart apartment;
            QVERIFY(inMultiThreadedApartment());
        }
        QVERIFY(inMultiThreadedApartment());
        CoUninitialize();
        QVERIFY(!inAnyApartment());
    }
};

QTEST_APPLESS_MAIN(tst_ProcessStart)
#include "tst_processstart.moc"
