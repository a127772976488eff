// SPDX-License-Identifier: MIT

#include "TRESTResponseDataSetAdapter.h"

#include "Exception.h"
#include "FieldNameIndex.h"
#include "JSONNumberFormat.h"
#include "JSONValue.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TRESTResponse.h"

#include <QLocale>

#include <optional>
#include <vector>

namespace {

QString fieldNameOf(QStringView memberName)
{
    return memberName.isEmpty() ? QStringLiteral("value") : memberName.toString();
}

// The field text of a member by its JSON kind; nullopt for null. Nothing past the
// field's size (0: unlimited) and one unit more is made: the field drops the rest, and
// the unit past its size tells it whether its last one is half a character.
std::optional<QString> fieldText(const JSONValue &value, const QString &decimalSeparator, int fieldSize)
{
    const int size = fieldSize > 0 ? fieldSize + 1 : 0;
    switch (value.GetKind()) {
    case JSONValue::Kind::Null: return std::nullopt;
    case JSONValue::Kind::True: return QStringLiteral("T");
    case JSONValue::Kind::False: return QStringLiteral("F");
    case JSONValue::Kind::String: return size > 0 ? value.TextView().left(size).toString() : value.Text();
    case JSONValue::Kind::Number: return JSONNumberFormat::GeneralText(value.TextView(), decimalSeparator);
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object: return size > 0 ? value.ToCompactText(size) : value.ToCompactText();
    }
    return std::nullopt;
}

void setField(TField *field, const JSONValue &value, const QString &decimalSeparator)
{
    if (const std::optional<QString> text = fieldText(value, decimalSeparator, field->Size()))
        field->SetAsString(*text);
    else
        field->Clear();
}

// The table's fields for a reply: the members of the reply object, or of an array's
// first element (names equal but for case make one field); anything else (a lone value,
// or an array whose first element is not an object) makes the one field "value".
struct Layout {
    std::vector<TFDMemTable::FieldDef> defs;
    bool byMember = false; // each member goes to its field; else the whole element to "value"
};

Layout layoutOf(const JSONValue &root)
{
    std::optional<JSONValue> sample;
    if (root.IsArray()) {
        if (root.Count() > 0)
            sample = root.Item(0);
    } else {
        sample = root;
    }
    Layout layout;
    FieldNameIndex names;
    const auto addField = [&](QStringView memberName) {
        const QString name = fieldNameOf(memberName);
        if (names.Insert(name, int(layout.defs.size())))
            layout.defs.push_back({name, TRESTResponseDataSetAdapter::StringFieldSize});
    };
    layout.byMember = sample && sample->IsObject();
    if (layout.byMember) {
        for (qsizetype i = 0; i < sample->Count(); ++i)
            addField(sample->NameView(i));
    } else if (sample) {
        addField(QStringView());
    }
    return layout;
}

// One row for one reply object; a member without a field of its name is left out.
void appendRow(TFDMemTable *table, const JSONValue &element, bool byMember, const QString &decimalSeparator)
{
    table->Append();
    if (byMember && element.IsObject()) {
        const qsizetype count = element.Count();
        for (qsizetype i = 0; i < count; ++i) {
            if (TField *field = table->FindField(fieldNameOf(element.NameView(i))))
                setField(field, element.Item(i), decimalSeparator);
        }
    } else if (!byMember) {
        setField(table->Fields(0), element, decimalSeparator);
    }
    table->Post();
}

} // namespace

TRESTResponseDataSetAdapter::TRESTResponseDataSetAdapter(QObject *owner)
    : QObject(owner)
{
}

TRESTResponseDataSetAdapter::~TRESTResponseDataSetAdapter()
{
    if (m_response)
        m_response->RemoveListener(this);
}

void TRESTResponseDataSetAdapter::SetResponse(TRESTResponse *response)
{
    if (m_response == response)
        return;
    if (m_response)
        m_response->RemoveListener(this);
    m_response = response;
    if (m_response)
        m_response->AddListener(this);
}

void TRESTResponseDataSetAdapter::SetDataset(TFDMemTable *dataset)
{
    m_dataset = dataset;
}

void TRESTResponseDataSetAdapter::JSONValueChanged()
{
    if (!m_response)
        return;
    if (m_response->HasResponseContent())
        UpdateDataSet();
    else
        ClearDataSet();
}

void TRESTResponseDataSetAdapter::UpdateDataSet()
{
    if (!m_response)
        return;
    // a body whose bytes gave no text is just as much "not JSON" as an HTML page, not an
    // empty reply
    m_json = m_response->ParsedContent();
    if (!m_json)
        throw EJSONValueError(QStringLiteral("Response content is not valid JSON"));
    TFDMemTable *table = m_dataset;
    if (!table)
        return;
    const JSONValue &root = *m_json;

    const Layout layout = layoutOf(root);
    table->Close();
    table->SetFieldDefs(layout.defs);
    if (layout.defs.empty())
        return;

    // Consumers hear once, about the finished table.
    const QString decimalSeparator = QLocale::system().decimalPoint();
    table->DisableControls();
    try {
        table->Open();
        if (root.IsArray()) {
            const qsizetype count = root.Count();
            for (qsizetype i = 0; i < count; ++i)
                appendRow(table, root.Item(i), layout.byMember, decimalSeparator);
        } else {
            appendRow(table, root, layout.byMember, decimalSeparator);
        }
        table->First();
    } catch (...) {
        // no half-filled table for the consumers; they saw it closed already
        table->Close();
        table->EnableControls();
        throw;
    }
    table->EnableControls();
}

void TRESTResponseDataSetAdapter::ClearDataSet()
{
    m_json.reset();
    if (!m_dataset)
        return;
    m_dataset->Close();
    m_dataset->SetFieldDefs({});
}
