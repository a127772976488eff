// SPDX-License-Identifier: MIT

#pragma once

#include "FieldNameIndex.h"
#include "ListenerList.h"
#include "TField.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <vector>

class IDataSetObserver;

// The in-memory table that holds the reply: text fields of fixed size, rows of nullable
// texts, a current row and an edit buffer. Its dataset operations are plain C++ and
// tell IDataSetObserver consumers.
//
// Fields are kept by position; the index that finds them by name is built when a name
// is first asked for. Every text of the table lies in one buffer, and the buffers stay
// from one opening to the next, so that filling a table again allocates next to
// nothing.
class TFDMemTable : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    struct FieldDef {
        QString Name;
        int Size = 255;
    };

    explicit TFDMemTable(QObject *owner = nullptr);
    ~TFDMemTable() override;

    // Field definitions used by the next Open; replacing them needs a closed table.
    void SetFieldDefs(std::vector<FieldDef> defs);
    const std::vector<FieldDef> &FieldDefs() const { return m_fieldDefs; }

    // Opens an empty table with fields made from the definitions.
    void Open();
    // Cancels a pending edit, drops rows and field objects.
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State GetState() const { return m_state; }

    int FieldCount() const;
    TField *Fields(int index) const;
    // Case-insensitive; null when absent. Of two fields whose names are equal but for
    // case, the first is found.
    TField *FindField(const QString &name) const;
    TField *FieldByName(const QString &name) const; // EDatabaseError "<name>: Field '<x>' not found"

    int RecordCount() const;
    int RecNo() const; // 1-based; 0 when there is no current row
    bool IsEmpty() const { return RecordCount() == 0; }
    // Moving posts a pending edit first; observers hear DataSetScrolled when the row moved.
    void First();
    void Next();

    void Append(); // new row at the end, in insert mode, becomes current
    void Edit();   // current row into edit mode; EDatabaseError when CanEdit() is false
    // Whether Edit() would succeed: the table is open and in edit or insert mode already,
    // or has a current row.
    bool CanEdit() const;
    void Post(); // keeps the edit buffer; EDatabaseError outside edit and insert mode

    // Suspend and resume notifications to observers; nests. The last EnableControls
    // sends one summary: ActiveChanged(true) when the table became open meanwhile,
    // ActiveChanged(false) when it became closed, both (false, then true) when it was
    // reopened with new fields, otherwise DataSetChanged when anything happened.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Observers are told in the order they were added; the table does not own them.
    void AddObserver(IDataSetObserver *observer);
    void RemoveObserver(IDataSetObserver *observer);

private:
    friend class TField;

    // A value: where its text lies in m_text, or null.
    struct Cell {
        static constexpr quint32 Null = 0xFFFFFFFF;
        quint32 offset = 0;
        quint32 length = Null;
        bool IsNull() const { return length == Null; }
        bool operator==(const Cell &) const = default;
    };

    // The current row's value of a field (the edit buffer's while editing); null where
    // there is none.
    const Cell &CellAt(int fieldIndex) const;
    bool IsNullAt(int fieldIndex) const { return CellAt(fieldIndex).IsNull(); }
    QStringView TextAt(int fieldIndex) const;
    void SetValue(int fieldIndex, QStringView text);
    void SetNull(int fieldIndex);
    void SetCell(int fieldIndex, Cell cell);
    // Texts that no value holds any more (edits replaced them) are counted, and
    // the text buffer is written anew once they are most of it.
    void Discard(const Cell &cell);
    void CompactText();

    // EDatabaseError with the table's name in front, when it has one.
    [[noreturn]] void Fail(const QString &message) const;
    void CheckEditing() const;
    void CheckActive() const;
    void CheckBrowseMode(); // posts a pending edit
    void MoveTo(int row);   // clamped; the caller has left edit mode
    Cell *RowCells(int row) { return m_cells.data() + size_t(row) * m_fields.size(); }
    const Cell *RowCells(int row) const { return m_cells.data() + size_t(row) * m_fields.size(); }
    bool Editing() const { return m_state == State::Edit || m_state == State::Insert; }

    enum class Notice { Opened, Closed, Changed, Scrolled, FieldChanged };
    // Tells the observers, or notes the notice for EnableControls' summary while the
    // controls are disabled.
    void Notify(Notice notice, TField *field = nullptr);
    void Tell(Notice notice, TField *field);

    mutable FieldNameIndex m_fieldIndex;
    mutable bool m_indexed = false; // m_fieldIndex holds the open table's field names

    std::vector<FieldDef> m_fieldDefs;
    std::vector<TField> m_fields;
    std::vector<Cell> m_cells; // row after row, one cell per field
    std::vector<Cell> m_edit;  // the row in edit or insert mode
    std::u16string m_text;     // the texts of all cells
    size_t m_discarded = 0;    // units of m_text no cell holds
    int m_rowCount = 0;
    int m_current = -1;
    State m_state = State::Inactive;
    int m_disableCount = 0;
    ListenerList<IDataSetObserver> m_observers;
    // what happened while the controls were disabled
    bool m_activeAtDisable = false;
    bool m_closedWhileDisabled = false;
    bool m_changedWhileDisabled = false;
};
