// SPDX-License-Identifier: MIT

#pragma once

#include "FieldNameIndex.h"
#include "IRESTResponseListener.h"
#include "TFDMemTable.h"
#include "TRESTResponse.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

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
    // Derives the field list from the reply's first record (sample: the reply object,
    // or the first element of an array).
    void Layout(const JSONValue *sample);
    void AppendRow(const JSONValue &element, bool isSample);
    void SetField(TField *field, const JSONValue &value);

    QPointer<TRESTResponse> m_response;
    QPointer<TFDMemTable> m_dataset;

    // The last field list (no two names equal but for case), kept because replies of one
    // service come alike: a reply whose members are named as before, in the same order,
    // takes it as it is, and the table keeps its field definitions.
    std::vector<QString> m_names;
    FieldNameIndex m_nameIndex; // m_names, by name without regard to case
    std::vector<int> m_fieldOf; // the field of each member of the sample
    // While a rebuild runs: the field names of the sample's members (views into the
    // reply), and whether each member goes to its field (else the whole element to
    // "value").
    std::vector<QStringView> m_sampleNames;
    bool m_byMember = false;
    QString m_decimalSeparator; // of the user's locale, for this rebuild
    QString m_text;             // a number's or a nested value's field text while it is made
};
