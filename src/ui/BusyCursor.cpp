// SPDX-License-Identifier: MIT

#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

// Each WaitStarted puts one cursor on the application's stack and counts it, and each WaitFinished
// takes one off, so waits may nest.
BusyCursor::BusyCursor(QObject *owner)
    : IRESTRequestWaitListener(owner)
{
}

BusyCursor::~BusyCursor()
{
    while (m_shown > 0)
        WaitFinished();
}

void BusyCursor::WaitStarted()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    ++m_shown;
}

void BusyCursor::WaitFinished() noexcept
{
    // A finish without a start must not take down someone else's cursor.
    if (m_shown == 0)
        return;
    --m_shown;
    QGuiApplication::restoreOverrideCursor();
}
