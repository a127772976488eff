// SPDX-License-Identifier: MIT

#include "TFDMemTable.h"

#include "BufferFit.h"
#include "Exception.h"
#include "IDataSetObserver.h"

#include <algorithm>

namespace {

// Empties buffer, and lets its memory go when it is oversized for the table it held: a
// large reply's table does not keep its memory for every small one after it.
template<typename Buffer>
void clearKeepingFit(Buffer &buffer)
{
    // Decided before clear, which would make the size 0.
    const bool tooLarge = BufferFit::Oversized<typename Buffer::value_type>(buffer.capacity(), buffer.size());
    buffer.clear();
    if (tooLarge)
        buffer.shrink_to_fit();
}

} // namespace

TFDMemTable::TFDMemTable(QObject *owner)
    : QObject(owner)
{
}

TFDMemTable::~TFDMemTable() = default;

void TFDMemTable::Fail(const QString &message) const
{
    const QString name = objectName();
    throw EDatabaseError(name.isEmpty() ? message : name + QStringLiteral(": ") + message);
}

void TFDMemTable::CheckEditing() const
{
    if (!Editing())
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
}

void TFDMemTable::CheckActive() const
{
    if (!Active())
        Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TFDMemTable::SetFieldDefs(std::vector<FieldDef> defs)
{
    if (Active())
        Fail(QStringLiteral("Cannot change the field definitions of an open dataset"));
    m_fieldDefs = std::move(defs);
}

void TFDMemTable::Open()
{
    if (Active())
        return;
    if (m_fieldDefs.empty())
        Fail(QStringLiteral("Cannot open a dataset without fields"));

    m_fields.clear();
    // Reserved in full so that no field moves while the vector fills; Fields and FindField hand
    // out pointers into it, which hold while the table is open.
    m_fields.reserve(m_fieldDefs.size());
    for (size_t i = 0; i < m_fieldDefs.size(); ++i)
        m_fields.emplace_back(this, int(i), m_fieldDefs[i].Size);
    m_indexed = false;
    m_cells.clear();
    m_edit.clear();
    m_text.clear();
    m_discarded = 0;
    m_rowCount = 0;
    m_current = -1;
    m_state = State::Browse;

    Notify(Notice::Opened);
}

void TFDMemTable::Close()
{
    if (!Active())
        return;
    // a pending edit is cancelled, never posted
    m_state = State::Inactive;
    clearKeepingFit(m_cells);
    clearKeepingFit(m_edit);
    clearKeepingFit(m_text);
    m_discarded = 0;
    m_rowCount = 0;
    m_current = -1;
    m_indexed = false;
    m_fieldIndex.Clear();

    // the field objects outlive the notice, so observers may still let go of them
    std::vector<TField> fields;
    fields.swap(m_fields);
    Notify(Notice::Closed);
    // their memory serves the next opening, unless an observer opened the table again
    clearKeepingFit(fields);
    if (m_fields.empty() && m_fields.capacity() < fields.capacity())
        m_fields.swap(fields);
}

int TFDMemTable::FieldCount() const
{
    return int(m_fields.size());
}

TField *TFDMemTable::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        Fail(QStringLiteral("Field index out of range"));
    return const_cast<TField *>(&m_fields[size_t(index)]);
}

TField *TFDMemTable::FindField(const QString &name) const
{
    // Built at the first lookup after an opening, so a table never searched by name does not pay
    // for it.
    if (!m_indexed) {
        // the first of two names equal but for case is found
        m_fieldIndex.Clear();
        for (size_t i = 0; i < m_fields.size(); ++i)
            m_fieldIndex.Insert(m_fieldDefs[i].Name, int(i));
        m_indexed = true;
    }
    const int index = m_fieldIndex.IndexOf(name);
    return index < 0 ? nullptr : const_cast<TField *>(&m_fields[size_t(index)]);
}

TField *TFDMemTable::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        Fail(QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

int TFDMemTable::RecordCount() const
{
    return Active() ? m_rowCount : 0;
}

int TFDMemTable::RecNo() const
{
    // Counted from 1: the first row (0) gives 1, and no row (-1) gives 0. During an Append it is
    // still the row that was current before.
    return Active() ? m_current + 1 : 0;
}

// Called before a move or an Append: a pending edit is posted, not lost, and observers hear of
// that before the move itself.
void TFDMemTable::CheckBrowseMode()
{
    CheckActive();
    if (Editing())
        Post();
}

void TFDMemTable::MoveTo(int row)
{
    if (m_rowCount == 0)
        return;
    // Next on the last of 3 rows asks for 3, is held at 2 and stops at the test below, so no
    // notice is sent.
    row = std::clamp(row, 0, m_rowCount - 1);
    if (row == m_current)
        return;
    m_current = row;
    Notify(Notice::Scrolled);
}

void TFDMemTable::First()
{
    CheckBrowseMode();
    MoveTo(0);
}

void TFDMemTable::Next()
{
    CheckBrowseMode();
    // m_current is read after CheckBrowseMode, as posting an appended row changes it.
    MoveTo(m_current + 1);
}

void TFDMemTable::Append()
{
    CheckBrowseMode();
    // The new row lives only in m_edit, all null, until Post; m_rowCount and m_current stay as
    // they are.
    m_edit.assign(m_fields.size(), Cell());
    m_state = State::Insert;
    Notify(Notice::Changed);
}

bool TFDMemTable::CanEdit() const
{
    return Editing() || (m_state == State::Browse && m_current >= 0 && m_current < m_rowCount);
}

void TFDMemTable::Edit()
{
    CheckActive();
    if (Editing())
        return;
    if (!CanEdit())
        Fail(QStringLiteral("Cannot edit an empty dataset"));
    const Cell *row = RowCells(m_current);
    // Copies the cells, which are offsets and lengths into m_text, not the text itself; an
    // unchanged cell therefore stays equal to the row's.
    m_edit.assign(row, row + m_fields.size());
    m_state = State::Edit;
}

void TFDMemTable::Post()
{
    CheckActive();
    CheckEditing();
    if (m_state == State::Edit) {
        Cell *row = RowCells(m_current);
        for (size_t i = 0; i < m_edit.size(); ++i) {
            // The row's former text loses its last cell when it is overwritten, so it is counted
            // as discarded here and not in SetCell.
            if (!(row[i] == m_edit[i]))
                Discard(row[i]);
            row[i] = m_edit[i];
        }
        m_state = State::Browse;
    } else {
        // Rows lie one after the other in m_cells, so the new one goes at the end: with 3 rows its
        // index becomes 3 and the count 4.
        m_cells.insert(m_cells.end(), m_edit.begin(), m_edit.end());
        m_state = State::Browse;
        m_current = m_rowCount++;
    }
    m_edit.clear();
    Notify(Notice::Changed);
}

const TFDMemTable::Cell &TFDMemTable::CellAt(int fieldIndex) const
{
    static const Cell null;
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return null;
    if (Editing())
        return m_edit[size_t(fieldIndex)];
    if (m_current >= 0 && m_current < m_rowCount)
        return RowCells(m_current)[fieldIndex];
    return null;
}

QStringView TFDMemTable::TextAt(int fieldIndex) const
{
    const Cell &cell = CellAt(fieldIndex);
    if (cell.IsNull())
        return {};
    // A view into m_text: the next SetValue, a compaction or Close may leave it dangling, so it is
    // not for keeping.
    return QStringView(m_text.data() + cell.offset, qsizetype(cell.length));
}

void TFDMemTable::SetValue(int fieldIndex, QStringView text)
{
    CheckEditing();
    // offsets are 32-bit; a table holds texts of 255 units, a few million at most
    if (m_text.size() + size_t(text.size()) >= Cell::Null)
        Fail(QStringLiteral("Out of memory for texts"));
    // The limit above keeps both numbers below Cell::Null. New text is appended; the one it
    // replaces stays in m_text until a compaction or Close.
    const Cell cell{quint32(m_text.size()), quint32(text.size())};
    m_text.append(reinterpret_cast<const char16_t *>(text.data()), size_t(text.size()));
    SetCell(fieldIndex, cell);
}

void TFDMemTable::SetNull(int fieldIndex)
{
    CheckEditing();
    SetCell(fieldIndex, Cell());
}

// fieldIndex must belong to the open table, as it is not checked here. Editing a cell from A to B
// discards nothing, from B to C discards B, and Post then discards A.
void TFDMemTable::SetCell(int fieldIndex, Cell cell)
{
    Cell &old = m_edit[size_t(fieldIndex)];
    // the row being edited still holds its own text until the edit is posted
    if (m_state == State::Insert || !(old == RowCells(m_current)[fieldIndex]))
        Discard(old);
    old = cell;
    // Done after the new cell is in m_edit, as only texts that a cell refers to survive. Of 10000
    // units, 5001 discarded trigger it; the floor of 4096 spares small tables the copying.
    if (m_discarded > 4096 && m_discarded > m_text.size() / 2)
        CompactText();
    Notify(Notice::FieldChanged, &m_fields[size_t(fieldIndex)]);
}

void TFDMemTable::Discard(const Cell &cell)
{
    if (!cell.IsNull())
        m_discarded += cell.length;
}

void TFDMemTable::CompactText()
{
    std::u16string text;
    // The sizes are unsigned, so a count above the size must not be subtracted; the figure is only
    // a reservation.
    text.reserve(m_text.size() > m_discarded ? m_text.size() - m_discarded : 0);
    const auto move = [&](Cell &cell) {
        if (cell.IsNull())
            return;
        const quint32 offset = quint32(text.size());
        text.append(m_text, cell.offset, cell.length);
        cell.offset = offset;
    };
    for (Cell &cell : m_cells)
        move(cell);
    // a cell of the edit buffer that is still the row's gets a copy of its own, and so
    // counts as the edit's when it is posted
    for (Cell &cell : m_edit)
        move(cell);
    m_text.swap(text);
    m_discarded = 0;
}

void TFDMemTable::DisableControls()
{
    // Calls nest: only the outermost one records the state that EnableControls compares with.
    if (m_disableCount++ == 0) {
        m_activeAtDisable = Active();
        m_closedWhileDisabled = false;
        m_changedWhileDisabled = false;
    }
}

void TFDMemTable::EnableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool wasActive = m_activeAtDisable;
    const bool closed = m_closedWhileDisabled;
    const bool changed = m_changedWhileDisabled;
    // Copied and cleared before any observer is told, because an observer may disable the controls
    // again.
    m_closedWhileDisabled = false;
    m_changedWhileDisabled = false;

    const bool active = Active();
    // Closed and reopened in between gives both notices, the closing first; opened and closed
    // again gives none. Changed is left out when an opening is told.
    if (wasActive && (!active || closed))
        Tell(Notice::Closed, nullptr);
    if (active && (!wasActive || closed))
        Tell(Notice::Opened, nullptr);
    else if (active && changed)
        Tell(Notice::Changed, nullptr);
}

void TFDMemTable::AddObserver(IDataSetObserver *observer)
{
    m_observers.Add(observer);
}

void TFDMemTable::RemoveObserver(IDataSetObserver *observer)
{
    m_observers.Remove(observer);
}

void TFDMemTable::Notify(Notice notice, TField *field)
{
    // While disabled, a move or a field change also ends up as the single Changed.
    if (m_disableCount == 0)
        Tell(notice, field);
    else if (notice == Notice::Closed)
        m_closedWhileDisabled = true;
    else if (notice != Notice::Opened) // an opening shows in Active() itself
        m_changedWhileDisabled = true;
}

// Sends regardless of m_disableCount; field is set for FieldChanged only and null otherwise.
void TFDMemTable::Tell(Notice notice, TField *field)
{
    m_observers.ForEach([notice, field](IDataSetObserver *observer) {
        switch (notice) {
        case Notice::Opened: observer->ActiveChanged(true); break;
        case Notice::Closed: observer->ActiveChanged(false); break;
        case Notice::Changed: observer->DataSetChanged(); break;
        case Notice::Scrolled: observer->DataSetScrolled(); break;
        case Notice::FieldChanged: observer->FieldChanged(field); break;
        }
    });
}
