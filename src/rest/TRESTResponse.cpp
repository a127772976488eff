#include "TRESTResponse.h"

#include "Exception.h"
#include "IRESTResponseListener.h"
#include "JSONValue.h"

#include <algorithm>

TRESTResponse::TRESTResponse(QObject *owner)
    : QObject(owner)
{
}

TRESTResponse::~TRESTResponse() = default;

void TRESTResponse::AddListener(IRESTResponseListener *listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TRESTResponse::RemoveListener(IRESTResponseListener *listener)
{
    std::erase(m_listeners, listener);
}

void TRESTResponse::BeginUpdate()
{
    ++m_updateCount;
}

void TRESTResponse::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changed) {
        m_changed = false;
        Notify();
    }
}

void TRESTResponse::Store(Values values)
{
    m_values = std::move(values);
    m_json.reset();
    m_jsonParsed = false;
    m_changed = true;
    if (m_updateCount == 0) {
        m_changed = false;
        Notify();
    }
}

void TRESTResponse::Notify()
{
    // a listener may unregister another while being told: walk a copy
    const auto listeners = m_listeners;
    for (IRESTResponseListener *listener : listeners)
        listener->PropertyValueChanged();
    for (IRESTResponseListener *listener : listeners)
        listener->JSONValueChanged();
}

bool TRESTResponse::HasResponseContent() const
{
    return !m_values.RawBytes.isEmpty();
}

bool TRESTResponse::HasJSONResponse() const
{
    if (!m_jsonParsed) {
        m_json = JSONValue::Parse(m_values.Content);
        m_jsonParsed = true;
    }
    return m_json != nullptr;
}

std::shared_ptr<const JSONValue> TRESTResponse::GetJSONResponse() const
{
    if (m_values.Content.isEmpty())
        throw EJSONValueError(QStringLiteral("Response content is empty"));
    if (!HasJSONResponse())
        throw EJSONValueError(QStringLiteral("Response content is not valid JSON"));
    return m_json;
}
