#include "TBindSourceDB.h"

#include "TLinkControlToField.h"

#include <algorithm>

TBindSourceDB::TBindSourceDB(QObject *owner)
    : QObject(owner)
{
}

TBindSourceDB::~TBindSourceDB()
{
    if (m_dataSet)
        m_dataSet->RemoveObserver(this);
    disconnect(m_dataSetDestroyed);
    // links outliving the source give their boxes back and forget it
    ForEachLink([](TLinkControlToField *link) { link->SourceDestroyed(); });
}

void TBindSourceDB::SetDataSet(TFDMemTable *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet) {
        m_dataSet->RemoveObserver(this);
        disconnect(m_dataSetDestroyed);
        DeactivateLinks();
    }
    m_dataSet = dataSet;
    if (!m_dataSet)
        return;
    m_dataSet->AddObserver(this);
    // the form may free the table before this source; active links must not keep its fields
    m_dataSetDestroyed = connect(m_dataSet, &QObject::destroyed, this, [this] { DataSetDestroyed(); });
    if (m_dataSet->Active())
        ActivateLinks();
}

void TBindSourceDB::ActiveChanged(bool active)
{
    if (active)
        ActivateLinks();
    else
        DeactivateLinks();
}

void TBindSourceDB::DataSetChanged()
{
    ForEachLink([](TLinkControlToField *link) { link->DataChanged(); });
}

void TBindSourceDB::DataSetScrolled()
{
    DataSetChanged();
}

void TBindSourceDB::FieldChanged(TField *field)
{
    ForEachLink([field](TLinkControlToField *link) { link->FieldValueChanged(field); });
}

void TBindSourceDB::AddLink(TLinkControlToField *link)
{
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TBindSourceDB::RemoveLink(TLinkControlToField *link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TBindSourceDB::ActivateLinks()
{
    ForEachLink([](TLinkControlToField *link) { link->SourceOpened(); });
}

void TBindSourceDB::DeactivateLinks()
{
    ForEachLink([](TLinkControlToField *link) { link->Deactivate(true); });
}

void TBindSourceDB::DataSetDestroyed()
{
    // the fields went with the table; only the boxes are left to give back
    m_dataSet = nullptr;
    DeactivateLinks();
}
