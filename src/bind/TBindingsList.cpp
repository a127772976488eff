#include "TBindingsList.h"

#include "TLinkControlToField.h"

#include <algorithm>

TBindingsList::TBindingsList(QObject *owner)
    : QObject(owner)
{
}

TBindingsList::~TBindingsList()
{
    // links outliving the list must not reach back into it
    for (TLinkControlToField *link : m_links)
        link->m_bindingsList = nullptr;
}

void TBindingsList::Add(TLinkControlToField *link)
{
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TBindingsList::Remove(TLinkControlToField *link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}
