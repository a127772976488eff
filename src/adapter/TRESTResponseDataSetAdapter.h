// SPDX-License-Identifier: MIT

#pragma once

#include "IRESTResponseListener.h"
#include "TFDMemTable.h"
#include "TRESTResponse.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class JSONValue;

// Rebuilds a TFDMemTable from every reply that a TRESTResponse stores: one text field
// of 255 characters per top-level member (names compared without regard to case), one
// row per reply object, nested objects and arrays as compact JSON text.
class TRESTResponseDataSetAdapter : public QObject, public IRESTResponseListener
{
    Q_OBJECT
public:
    static constexpr int StringFieldSize = 255;

    explicit TRESTResponseDataSetAdapter(QObject *owner = nullptr);
    ~TRESTResponseDataSetAdapter() override;

    // Registers with the response as its listener (and leaves the previous one).
    void SetResponse(TRESTResponse *response);
    TRESTResponse *Response() const { return m_response; }
    void SetDataset(TFDMemTable *dataset);
    TFDMemTable *Dataset() const { return m_dataset; }

    // Rebuilds the table from the response's reply. EJSONValueError "Response content
    // is not valid JSON" leaves the table as it was; errors of the table's consumers
    // while it opens pass through.
    void UpdateDataSet();
    // Closes the table and empties its field list.
    void ClearDataSet();

    // IRESTResponseListener: only the change of the reply itself matters.
    void PropertyValueChanged() override {}
    void JSONValueChanged() override;

private:
    QPointer<TRESTResponse> m_response;
    QPointer<TFDMemTable> m_dataset;
    std::shared_ptr<const JSONValue> m_json; // the reply the table was built from
};
