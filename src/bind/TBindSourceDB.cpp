// SPDX-License-Identifier: MIT

#include "TBindSourceDB.h"

TBindSourceDB::TBindSourceDB(QObject *owner)
    : QObject(owner)
{
}

// The links hear of it themselves (QObject::destroyed) and give their boxes back.
TBindSourceDB::~TBindSourceDB()
{
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    disconnect(m_dataSetDestroyed);
}

void TBindSourceDB::SetDataSet(TFDMemTable *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet) {
        m_dataSet->RemoveObserver(this);
        disconnect(m_dataSetDestroyed);
        ActiveChanged(false);
    }
    m_dataSet = dataSet;
    if (!m_dataSet)
        return;
    m_dataSet->AddObserver(this);
    // the form may free the table before this source; active links must not keep its fields
    m_dataSetDestroyed = connect(m_dataSet, &QObject::destroyed, this, [this] { DataSetDestroyed(); });
    if (m_dataSet->Active())
        ActiveChanged(true);
}

void TBindSourceDB::AddLink(IDataSetObserver *link)
{
    m_links.Add(link);
}

void TBindSourceDB::RemoveLink(IDataSetObserver *link)
{
    m_links.Remove(link);
}

void TBindSourceDB::ActiveChanged(bool active)
{
    m_links.ForEach([active](IDataSetObserver *link) { link->ActiveChanged(active); });
}

void TBindSourceDB::DataSetChanged()
{
    m_links.ForEach([](IDataSetObserver *link) { link->DataSetChanged(); });
}

void TBindSourceDB::DataSetScrolled()
{
    m_links.ForEach([](IDataSetObserver *link) { link->DataSetScrolled(); });
}

void TBindSourceDB::FieldChanged(TField *field)
{
    m_links.ForEach([field](IDataSetObserver *link) { link->FieldChanged(field); });
}

void TBindSourceDB::DataSetDestroyed()
{
    // the fields went with the table; only the boxes are left to give back
    m_dataSet = nullptr;
    ActiveChanged(false);
}
