// SPDX-License-Identifier: MIT

#include "RecordingObserver.h"

#include "TFDMemTable.h"
#include "TField.h"

RecordingObserver::RecordingObserver(const TFDMemTable *table)
    : m_table(table)
{
}

void RecordingObserver::ActiveChanged(bool active)
{
    // Only an opening with a table at hand takes the long form; a closing gives "active:0" with or
    // without one.
    if (active && m_table)
        events << QStringLiteral("active:1 rows=%1 recno=%2").arg(m_table->RecordCount()).arg(m_table->RecNo());
    else
        events << QStringLiteral("active:%1").arg(active ? 1 : 0);
    // Called last, so a callback that throws or removes this observer still leaves its notice in
    // events.
    if (onActive)
        onActive(active);
}

void RecordingObserver::DataSetChanged()
{
    events << QStringLiteral("changed");
}

void RecordingObserver::DataSetScrolled()
{
    events << QStringLiteral("scrolled");
}

void RecordingObserver::FieldChanged(TField *field)
{
    events << QStringLiteral("field:") + field->FieldName();
}
