// SPDX-License-Identifier: MIT

#include "TRESTResponse.h"

#include "IRESTResponseListener.h"
#include "JSONValue.h"

TRESTResponse::TRESTResponse(QObject *owner)
    : QObject(owner)
{
}

TRESTResponse::~TRESTResponse() = default;

void TRESTResponse::AddListener(IRESTResponseListener *listener)
{
    m_listeners.Add(listener);
}

void TRESTResponse::RemoveListener(IRESTResponseListener *listener)
{
    m_listeners.Remove(listener);
}

void TRESTResponse::BeginUpdate()
{
    ++m_updateCount;
}

void TRESTResponse::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count never drops below zero.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changed) {
        // Cleared before telling: a listener that throws, or that ends an update of its own, does
        // not cause the same change to be announced twice.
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
    // Inside an update the flag stays set, and the outermost EndUpdate announces several stores
    // once.
    if (m_updateCount == 0) {
        m_changed = false;
        Notify();
    }
}

void TRESTResponse::Notify()
{
    m_listeners.ForEach([](IRESTResponseListener *listener) { listener->PropertyValueChanged(); });
    m_listeners.ForEach([](IRESTResponseListener *listener) { listener->JSONValueChanged(); });
}

bool TRESTResponse::HasResponseContent() const
{
    return !m_values.RawBytes.isEmpty();
}

std::shared_ptr<const JSONValue> TRESTResponse::ParsedContent() const
{
    if (!m_jsonParsed) {
        m_json = JSONValue::Parse(m_values.Content);
        // Kept apart from m_json, because null is also a result: content that is not JSON is
        // parsed once, not on every call.
        m_jsonParsed = true;
    }
    return m_json;
}
