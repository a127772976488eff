#pragma once

#include "IDataSetObserver.h"
#include "TFDMemTable.h"

#include <QObject>
#include <QPointer>
#include <vector>

class TLinkControlToField;

// Offers a TFDMemTable to field links: it observes the table and tells its links,
// in the order they were given this source, when the table opens, closes, moves to
// another row or changes its data.
class TBindSourceDB : public QObject, public IDataSetObserver
{
    Q_OBJECT
public:
    explicit TBindSourceDB(QObject *owner = nullptr);
    ~TBindSourceDB() override;

    TFDMemTable *DataSet() const { return m_dataSet; }
    // Leaves the previous table (its active links are deactivated) and observes the new
    // one; when that one is already open, the links activate at once and a missing
    // field's EDatabaseError leaves this call.
    void SetDataSet(TFDMemTable *dataSet);

    int LinkCount() const { return static_cast<int>(m_links.size()); }
    TLinkControlToField *Links(int index) const { return m_links.at(static_cast<std::size_t>(index)); }

    // IDataSetObserver. An opening activates the links in list order; the first link
    // whose field is missing stops it with EDatabaseError, which leaves this call.
    void ActiveChanged(bool active) override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void FieldChanged(TField *field) override;

private:
    // A link joins and leaves through TLinkControlToField::SetDataSource.
    friend class TLinkControlToField;
    void AddLink(TLinkControlToField *link);
    void RemoveLink(TLinkControlToField *link);

    void ActivateLinks();
    void DeactivateLinks();
    // Calls each link in list order, on a copy: a link may leave the list meanwhile, and
    // an exception stops the rest.
    template<typename Call>
    void ForEachLink(Call call)
    {
        const std::vector<TLinkControlToField *> links = m_links;
        for (TLinkControlToField *link : links)
            call(link);
    }
    void DataSetDestroyed();

    QPointer<TFDMemTable> m_dataSet;
    QMetaObject::Connection m_dataSetDestroyed;
    std::vector<TLinkControlToField *> m_links;
};
