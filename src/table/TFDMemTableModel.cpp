/*
 * Answers views from row and column counts cached at the last notification, while headings are
 * read from the table when asked for. Opening, closing, swapping or losing the table goes through
 * Reset; DataSetChanged compares the table's counts with the cached ones to choose between a
 * reset, an insertion and a refresh of values. The cached counts change only between Qt's begin
 * and end calls, as its model protocol requires.
 */
#include "TFDMemTableModel.h"

#include "TFDMemTable.h"
#include "TField.h"

TFDMemTableModel::TFDMemTableModel(QObject *owner)
    : QAbstractTableModel(owner)
{
}

TFDMemTableModel::~TFDMemTableModel()
{
    if (m_table)
        m_table->RemoveObserver(this);
}

void TFDMemTableModel::SetTable(TFDMemTable *table)
{
    if (table == m_table)
        return;
    if (m_table) {
        m_table->RemoveObserver(this);
        // Otherwise the old table's later destruction would reset a model that already shows
        // another one.
        disconnect(m_tableDestroyed);
    }
    m_table = table;
    if (m_table) {
        m_table->AddObserver(this);
        // QObject clears its QPointers before it emits destroyed, so Reset finds m_table null and
        // reports zero rows and columns.
        m_tableDestroyed = connect(m_table, &QObject::destroyed, this, [this] { Reset(); });
    }
    Reset();
}

void TFDMemTableModel::Reset()
{
    beginResetModel();
    m_rows = m_table ? m_table->RecordCount() : 0;
    m_columns = m_table && m_table->Active() ? m_table->FieldCount() : 0;
    endResetModel();
}

int TFDMemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TFDMemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TFDMemTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)
        || index.row() >= m_rows || index.column() >= m_columns)
        return {};
    const std::optional<QString> &value = m_table->ValueAt(index.row(), index.column());
    return value ? *value : QString();
}

QVariant TFDMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (m_table && orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns)
        return m_table->Fields(section)->FieldName();
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TFDMemTableModel::ActiveChanged(bool)
{
    Reset();
}

void TFDMemTableModel::DataSetChanged()
{
    if (!m_table)
        return;
    // Between an opening and a closing the table only gains rows (posted appends);
    // anything else is told as a reset.
    const int rows = m_table->RecordCount();
    const int columns = m_table->Active() ? m_table->FieldCount() : 0;
    if (rows < m_rows || columns != m_columns) {
        Reset();
        return;
    }
    if (rows > m_rows) {
        // The range is inclusive: growing from 3 rows to 5 announces rows 3 to 4.
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    // a posted or cancelled edit, or a summary of several changes: any value may differ
    if (m_rows > 0 && m_columns > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

void TFDMemTableModel::FieldChanged(TField *field)
{
    if (!m_table)
        return;
    // RecNo is 1-based, so no current row gives -1, which the check below rejects.
    const int row = m_table->RecNo() - 1;
    // a row being appended is not shown until it is posted
    if (m_table->GetState() == TFDMemTable::State::Edit && row >= 0 && row < m_rows && field->Index() < m_columns)
        Q_EMIT dataChanged(index(row, field->Index()), index(row, field->Index()));
}
