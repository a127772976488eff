// SPDX-License-Identifier: MIT

#pragma once

#include "IDataSetObserver.h"
#include "ListenerList.h"
#include "TFDMemTable.h"

#include <QObject>
#include <QPointer>

// Offers a TFDMemTable to field links. It owns the list of its links, in the order they
// joined, which is the order they are told in: every notice of the table, passed on as
// it comes, and ActiveChanged(false) when the table is replaced or freed.
class TBindSourceDB : public QObject, public IDataSetObserver
{
    Q_OBJECT
public:
    explicit TBindSourceDB(QObject *owner = nullptr);
    ~TBindSourceDB() override;

    TFDMemTable *DataSet() const { return m_dataSet; }
    // Leaves the previous table (its active links are deactivated) and observes the new
    // one; when that one is already open, the links are told ActiveChanged(true) at once
    // and a missing field's EDatabaseError leaves this call.
    void SetDataSet(TFDMemTable *dataSet);

    // A link joins and leaves through TLinkControlToField::SetDataSource, and leaves
    // before it dies.
    void AddLink(IDataSetObserver *link);
    void RemoveLink(IDataSetObserver *link);

    // IDataSetObserver, passed on to the links in list order. An opening activates them;
    // the first link whose field is missing stops it with EDatabaseError, which leaves
    // this call.
    void ActiveChanged(bool active) override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void FieldChanged(TField *field) override;

private:
    void DataSetDestroyed();

    QPointer<TFDMemTable> m_dataSet;
    QMetaObject::Connection m_dataSetDestroyed;
    ListenerList<IDataSetObserver> m_links;
};
