// SPDX-License-Identifier: MIT

#pragma once

#include "IDataSetObserver.h"

#include <QStringList>
#include <functional>

class TFDMemTable;

// Writes down every notice of a table in a short form: "active:1", "active:0",
// "changed", "scrolled", "field:<name>". Given the table, an opening also notes what a
// consumer sees at that moment: "active:1 rows=<RecordCount> recno=<RecNo>".
class RecordingObserver : public IDataSetObserver
{
public:
    explicit RecordingObserver(const TFDMemTable *table = nullptr);

    void ActiveChanged(bool active) override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void FieldChanged(TField *field) override;

    QStringList events;
    // called after an opening or closing is written down
    std::function<void(bool)> onActive;

private:
    const TFDMemTable *m_table;
};
