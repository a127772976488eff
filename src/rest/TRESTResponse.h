// SPDX-License-Identifier: MIT

#pragma once

#include "ListenerList.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class IRESTResponseListener;
class JSONValue;

// Holds the last stored reply and tells its listeners about it. Also serves the
// reply's JSON value (HasResponseContent, ParsedContent).
class TRESTResponse : public QObject
{
    Q_OBJECT
public:
    // Everything a stored reply sets; each stored reply replaces all of it.
    struct Values {
        int StatusCode = 0;
        QString StatusText;
        QString ContentType;
        QString Content;
        QByteArray RawBytes;
        QString FullRequestURI;
        QString ContentEncoding;
        QString Server;
        QStringList Headers; // "name=value", one per reply header
        QStringList Cookies; // the cookies the reply set, as their Set-Cookie values
    };

    explicit TRESTResponse(QObject *owner = nullptr);
    ~TRESTResponse() override;

    int StatusCode() const { return m_values.StatusCode; }
    const QString &StatusText() const { return m_values.StatusText; }
    const QString &ContentType() const { return m_values.ContentType; }
    const QString &Content() const { return m_values.Content; }
    const QByteArray &RawBytes() const { return m_values.RawBytes; }
    const QString &FullRequestURI() const { return m_values.FullRequestURI; }
    const QString &ContentEncoding() const { return m_values.ContentEncoding; }
    const QString &Server() const { return m_values.Server; }
    const QStringList &Headers() const { return m_values.Headers; }
    const QStringList &Cookies() const { return m_values.Cookies; }

    // Listeners are told in the order they were added; the response does not own them.
    // One that leaves while the others are being told is not told afterwards.
    void AddListener(IRESTResponseListener *listener);
    void RemoveListener(IRESTResponseListener *listener);

    // While updating, stored replies are recorded but not announced. EndUpdate tells
    // every listener PropertyValueChanged, then every listener JSONValueChanged, when
    // something was stored; a listener's exception leaves EndUpdate at once.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return m_updateCount > 0; }

    // Replaces every value and drops the parsed JSON.
    void Store(Values values);

    // Whether the reply had a body.
    bool HasResponseContent() const;
    // The content's JSON value, parsed once per stored reply and shared until the next
    // one; null when the content is not JSON (an empty one neither).
    std::shared_ptr<const JSONValue> ParsedContent() const;

private:
    void Notify();

    Values m_values;
    ListenerList<IRESTResponseListener> m_listeners;
    int m_updateCount = 0;
    bool m_changed = false;
    mutable std::shared_ptr<const JSONValue> m_json;
    mutable bool m_jsonParsed = false;
};
