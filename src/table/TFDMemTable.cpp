#include "TFDMemTable.h"

#include "Exception.h"
#include "IDataSetObserver.h"
#include "TField.h"

#include <algorithm>

TFDMemTable::TFDMemTable(QObject *owner)
    : QAbstractTableModel(owner)
{
}

TFDMemTable::~TFDMemTable() = default;

void TFDMemTable::Fail(const QString &message) const
{
    const QString name = objectName();
    throw EDatabaseError(name.isEmpty() ? message : name + QStringLiteral(": ") + message);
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

    beginResetModel();
    m_fields.clear();
    m_fieldIndex.clear();
    m_fields.reserve(m_fieldDefs.size());
    for (const FieldDef &def : m_fieldDefs) {
        const int index = int(m_fields.size());
        m_fields.push_back(std::make_unique<TField>(this, index, def.Name, def.Size));
        // the first of two names equal but for case is the one found
        if (!m_fieldIndex.contains(def.Name.toCaseFolded()))
            m_fieldIndex.insert(def.Name.toCaseFolded(), index);
    }
    m_rows.clear();
    m_editBuffer.reset();
    m_current = -1;
    m_state = State::Browse;
    endResetModel();

    NotifyActiveChanged(true);
}

void TFDMemTable::Close()
{
    if (!Active())
        return;
    beginResetModel();
    m_editBuffer.reset(); // a pending edit is cancelled, never posted
    m_rows.clear();
    m_current = -1;
    m_state = State::Inactive;
    endResetModel();

    // the field objects outlive the notice, so observers may still let go of them
    std::vector<std::unique_ptr<TField>> fields = std::move(m_fields);
    m_fields.clear();
    m_fieldIndex.clear();
    NotifyActiveChanged(false);
}

int TFDMemTable::FieldCount() const
{
    return int(m_fields.size());
}

TField *TFDMemTable::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        Fail(QStringLiteral("Field index out of range"));
    return m_fields[size_t(index)].get();
}

TField *TFDMemTable::FindField(const QString &name) const
{
    const auto it = m_fieldIndex.constFind(name.toCaseFolded());
    return it == m_fieldIndex.constEnd() ? nullptr : m_fields[size_t(*it)].get();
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
    return Active() ? int(m_rows.size()) : 0;
}

int TFDMemTable::RecNo() const
{
    return Active() ? m_current + 1 : 0;
}

bool TFDMemTable::Bof() const
{
    return m_current <= 0;
}

bool TFDMemTable::Eof() const
{
    return m_current < 0 || m_current >= int(m_rows.size()) - 1;
}

void TFDMemTable::CheckBrowseMode()
{
    CheckActive();
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void TFDMemTable::MoveTo(int row)
{
    if (m_rows.empty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    if (row == m_current)
        return;
    m_current = row;
    NotifyScrolled();
}

void TFDMemTable::First()
{
    CheckBrowseMode();
    MoveTo(0);
}

void TFDMemTable::Next()
{
    CheckBrowseMode();
    MoveTo(m_current + 1);
}

void TFDMemTable::Prior()
{
    CheckBrowseMode();
    MoveTo(m_current - 1);
}

void TFDMemTable::Last()
{
    CheckBrowseMode();
    MoveTo(int(m_rows.size()) - 1);
}

void TFDMemTable::MoveBy(int distance)
{
    CheckBrowseMode();
    // clamp in 64 bits: a huge distance must not wrap around
    const qint64 target = qint64(m_current) + distance;
    MoveTo(int(std::clamp<qint64>(target, 0, std::max<qint64>(0, qint64(m_rows.size()) - 1))));
}

void TFDMemTable::Append()
{
    CheckBrowseMode();
    m_editBuffer = Row(m_fields.size());
    m_state = State::Insert;
    NotifyDataSetChanged();
}

void TFDMemTable::Edit()
{
    CheckActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_rows.empty() || m_current < 0)
        Fail(QStringLiteral("Cannot edit an empty dataset"));
    m_editBuffer = m_rows[size_t(m_current)];
    m_state = State::Edit;
}

void TFDMemTable::Post()
{
    CheckActive();
    if (m_state == State::Edit) {
        m_rows[size_t(m_current)] = std::move(*m_editBuffer);
        m_editBuffer.reset();
        m_state = State::Browse;
        Q_EMIT dataChanged(index(m_current, 0), index(m_current, std::max(0, FieldCount() - 1)));
    } else if (m_state == State::Insert) {
        const int row = int(m_rows.size());
        beginInsertRows(QModelIndex(), row, row);
        m_rows.push_back(std::move(*m_editBuffer));
        m_editBuffer.reset();
        m_state = State::Browse;
        m_current = row;
        endInsertRows();
    } else {
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    NotifyDataSetChanged();
}

void TFDMemTable::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool edit = m_state == State::Edit;
    m_editBuffer.reset();
    m_state = State::Browse;
    if (edit)
        Q_EMIT dataChanged(index(m_current, 0), index(m_current, std::max(0, FieldCount() - 1)));
    NotifyDataSetChanged();
}

const std::optional<QString> &TFDMemTable::Value(int fieldIndex) const
{
    static const std::optional<QString> null;
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return null;
    if (m_editBuffer)
        return (*m_editBuffer)[size_t(fieldIndex)];
    if (m_current >= 0 && m_current < int(m_rows.size()))
        return m_rows[size_t(m_current)][size_t(fieldIndex)];
    return null;
}

void TFDMemTable::SetValue(int fieldIndex, std::optional<QString> value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    (*m_editBuffer)[size_t(fieldIndex)] = std::move(value);
    if (m_state == State::Edit)
        Q_EMIT dataChanged(index(m_current, fieldIndex), index(m_current, fieldIndex));
    NotifyFieldChanged(m_fields[size_t(fieldIndex)].get());
}

void TFDMemTable::DisableControls()
{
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
    m_closedWhileDisabled = false;
    m_changedWhileDisabled = false;

    const bool active = Active();
    if (wasActive && (!active || closed))
        Observe([](IDataSetObserver *observer) { observer->ActiveChanged(false); });
    if (active && (!wasActive || closed))
        Observe([](IDataSetObserver *observer) { observer->ActiveChanged(true); });
    else if (active && changed)
        Observe([](IDataSetObserver *observer) { observer->DataSetChanged(); });
}

void TFDMemTable::AddObserver(IDataSetObserver *observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TFDMemTable::RemoveObserver(IDataSetObserver *observer)
{
    std::erase(m_observers, observer);
}

template <typename Call>
void TFDMemTable::Observe(Call call)
{
    // an observer may remove itself or another one while being told
    const std::vector<IDataSetObserver *> observers = m_observers;
    for (IDataSetObserver *observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            call(observer);
    }
}

void TFDMemTable::NotifyActiveChanged(bool active)
{
    if (m_disableCount > 0) {
        if (!active)
            m_closedWhileDisabled = true;
        return;
    }
    Observe([active](IDataSetObserver *observer) { observer->ActiveChanged(active); });
}

void TFDMemTable::NotifyDataSetChanged()
{
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    Observe([](IDataSetObserver *observer) { observer->DataSetChanged(); });
}

void TFDMemTable::NotifyScrolled()
{
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    Observe([](IDataSetObserver *observer) { observer->DataSetScrolled(); });
}

void TFDMemTable::NotifyFieldChanged(TField *field)
{
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    Observe([field](IDataSetObserver *observer) { observer->FieldChanged(field); });
}

int TFDMemTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RecordCount();
}

int TFDMemTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !Active() ? 0 : FieldCount();
}

QVariant TFDMemTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= rowCount()
        || index.column() >= columnCount())
        return {};
    const Row &row = m_state == State::Edit && index.row() == m_current && m_editBuffer ? *m_editBuffer
                                                                                        : m_rows[size_t(index.row())];
    const std::optional<QString> &value = row[size_t(index.column())];
    return value ? *value : QString();
}

QVariant TFDMemTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_fields[size_t(section)]->FieldName();
    return QAbstractTableModel::headerData(section, orientation, role);
}
