#pragma once

#include <QObject>
#include <vector>

class TLinkControlToField;

// Holds the form's field links, in the order they joined it. It neither owns them
// (the form does) nor adds methods or value converters: a field text goes into a box
// unchanged.
class TBindingsList : public QObject
{
    Q_OBJECT
public:
    explicit TBindingsList(QObject *owner = nullptr);
    ~TBindingsList() override;

    int Count() const { return static_cast<int>(m_links.size()); }
    TLinkControlToField *Bindings(int index) const { return m_links.at(static_cast<std::size_t>(index)); }

private:
    // A link joins and leaves through TLinkControlToField::SetBindingsList.
    friend class TLinkControlToField;
    void Add(TLinkControlToField *link);
    void Remove(TLinkControlToField *link);

    std::vector<TLinkControlToField *> m_links;
};
