// SPDX-License-Identifier: MIT

#pragma once

class TField;

// A consumer of a TFDMemTable (the binding source), and of a binding
// source (its field links, told what the source's table tells it). Calls are
// synchronous; while the table's controls are disabled none are made, and
// EnableControls sends one summary.
class IDataSetObserver
{
public:
    virtual ~IDataSetObserver() = default;
    // The table opened (true) or closed (false). After an opening the current row is set.
    virtual void ActiveChanged(bool active) = 0;
    // Rows or values changed wholesale.
    virtual void DataSetChanged() = 0;
    // The current row moved.
    virtual void DataSetScrolled() = 0;
    // One field of the current row changed value.
    virtual void FieldChanged(TField *field) = 0;
};
