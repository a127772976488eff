#pragma once

#include "IDataSetObserver.h"

#include <QAbstractTableModel>
#include <QPointer>

class TFDMemTable;

// Shows a TFDMemTable to Qt's item views: one column per field, headed by its name, one
// row per posted row, the current row's pending edit included. Read-only; it follows the
// table as one of its observers, so it hears only what the table tells them (while the
// table's controls are disabled, the summary at the end).
class TFDMemTableModel : public QAbstractTableModel, public IDataSetObserver
{
    Q_OBJECT
public:
    explicit TFDMemTableModel(QObject *owner = nullptr);
    ~TFDMemTableModel() override;

    // Leaves the previous table; a table freed first is forgotten.
    void SetTable(TFDMemTable *table);
    TFDMemTable *Table() const { return m_table; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // IDataSetObserver
    void ActiveChanged(bool active) override;
    void DataSetChanged() override;
    void DataSetScrolled() override {}
    void FieldChanged(TField *field) override;

private:
    void Reset();

    QPointer<TFDMemTable> m_table;
    QMetaObject::Connection m_tableDestroyed;
    // what the views were told, so that rows that appear can be announced as inserted
    int m_rows = 0;
    int m_columns = 0;
};
