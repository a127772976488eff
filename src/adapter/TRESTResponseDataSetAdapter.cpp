// SPDX-License-Identifier: MIT

#include "TRESTResponseDataSetAdapter.h"

#include "Exception.h"
#include "JSONNumberFormat.h"
#include "JSONValue.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TRESTResponse.h"

#include <QLocale>

#include <cstring>
#include <numeric>
#include <optional>

namespace {

QStringView fieldNameOf(QStringView memberName)
{
    return memberName.isEmpty() ? QStringView(u"value") : memberName;
}

// The same units; quicker than a call for the short names of members, four units a step.
bool sameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    if (a.data() == b.data())
        return true;
    const char16_t *p = a.utf16();
    const char16_t *q = b.utf16();
    const char16_t *const end = p + a.size();
    for (; end - p >= 4; p += 4, q += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, p, sizeof x);
        std::memcpy(&y, q, sizeof y);
        if (x != y)
            return false;
    }
    for (; p < end; ++p, ++q) {
        if (*p != *q)
            return false;
    }
    return true;
}

// Whether the table's definitions are the field list names already, all 255 wide.
bool definedAs(const std::vector<TFDMemTable::FieldDef> &defs, const std::vector<QString> &names)
{
    if (defs.size() != names.size())
        return false;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].Size != TRESTResponseDataSetAdapter::StringFieldSize || !sameText(defs[i].Name, names[i]))
            return false;
    }
    return true;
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
    const std::shared_ptr<const JSONValue> json = m_response->ParsedContent();
    if (!json)
        throw EJSONValueError(QStringLiteral("Response content is not valid JSON"));
    TFDMemTable *table = m_dataset;
    if (!table)
        return;
    const JSONValue &root = *json;

    // an array's first element alone decides the fields
    std::optional<JSONValue> first;
    if (root.IsArray() && root.Count() > 0)
        first = root.Item(0);
    const JSONValue *sample = root.IsArray() ? (first ? &*first : nullptr) : &root;

    table->Close();
    // after the closing, whose consumers might store another reply: the list is this one's
    Layout(sample);
    if (!definedAs(table->FieldDefs(), m_names)) {
        std::vector<TFDMemTable::FieldDef> defs;
        defs.reserve(m_names.size());
        for (const QString &name : m_names)
            defs.push_back({name, StringFieldSize});
        table->SetFieldDefs(std::move(defs));
    }
    if (m_names.empty())
        return;

    // Consumers hear once, about the finished table.
    m_decimalSeparator = QLocale::system().decimalPoint();
    table->DisableControls();
    try {
        table->Open();
        if (root.IsArray()) {
            bool isSample = true;
            root.ForEachItem([this, &isSample](QStringView, const JSONValue &element) {
                AppendRow(element, isSample);
                isSample = false;
            });
        } else {
            AppendRow(root, true);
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
    if (!m_dataset)
        return;
    m_dataset->Close();
    m_dataset->SetFieldDefs({});
}

// The fields for a reply: the members of the sample (names equal but for case make one
// field, named as the first of them); anything else (a lone value, or an array whose
// first element is not an object) makes the one field "value", and so does a member
// without a name.
void TRESTResponseDataSetAdapter::Layout(const JSONValue *sample)
{
    m_byMember = sample && sample->IsObject();
    m_sampleNames.clear();
    if (m_byMember) {
        // names alone, by index: no item handle and no visitor call per member
        const qsizetype members = sample->Count();
        m_sampleNames.resize(size_t(members));
        for (qsizetype i = 0; i < members; ++i)
            m_sampleNames[size_t(i)] = fieldNameOf(sample->NameView(i));
    } else if (sample) {
        m_sampleNames.push_back(fieldNameOf({}));
    }
    const size_t count = m_sampleNames.size();

    m_fieldOf.resize(count);
    bool same = m_names.size() == count;
    for (size_t i = 0; same && i < count; ++i)
        same = sameText(m_sampleNames[i], m_names[i]);
    if (same) {
        // names pairwise different but for case, as the last list's were: a field each
        std::iota(m_fieldOf.begin(), m_fieldOf.end(), 0);
        return;
    }

    std::vector<QString> names;
    m_names.clear(); // no stale list, should the index fail half-way
    m_nameIndex.Clear();
    for (size_t i = 0; i < count; ++i) {
        const QStringView name = m_sampleNames[i];
        const int field = m_nameIndex.Insert(name, int(names.size()));
        if (field == int(names.size()))
            names.push_back(name.toString());
        m_fieldOf[i] = field;
    }
    m_names.swap(names);
}

// One row for one reply element (the sample, or an element after it); a member without
// a field of its name is left out.
void TRESTResponseDataSetAdapter::AppendRow(const JSONValue &element, bool isSample)
{
    TFDMemTable *table = m_dataset;
    table->Append();
    if (m_byMember && element.IsObject()) {
        struct {
            bool isSample;
            size_t member = 0;
        } row{isSample};
        element.ForEachItem([this, table, &row](QStringView memberName, const JSONValue &value) {
            const size_t i = row.member++;
            int field = -1;
            if (row.isSample) {
                field = m_fieldOf[i];
            } else {
                // the rows of an array mostly name their members as the first one does
                const QStringView name = fieldNameOf(memberName);
                if (i < m_sampleNames.size() && sameText(name, m_sampleNames[i]))
                    field = m_fieldOf[i];
                else
                    field = m_nameIndex.IndexOf(name);
            }
            if (field >= 0)
                SetField(table->Fields(field), value);
        });
    } else if (!m_byMember) {
        SetField(table->Fields(0), element);
    }
    table->Post();
}

// The field text of a member by its JSON kind, null for null. Nothing past the field's
// size (0: unlimited) and one unit more is made: the field drops the rest, and the unit
// past its size tells it whether its last one is half a character.
void TRESTResponseDataSetAdapter::SetField(TField *field, const JSONValue &value)
{
    const int size = field->Size() > 0 ? field->Size() + 1 : -1;
    switch (value.GetKind()) {
    case JSONValue::Kind::Null: field->Clear(); break;
    case JSONValue::Kind::True: field->SetAsString(u"T"); break;
    case JSONValue::Kind::False: field->SetAsString(u"F"); break;
    case JSONValue::Kind::String: field->SetAsString(value.TextView()); break;
    case JSONValue::Kind::Number:
        m_text.resize(0); // keeps its memory
        JSONNumberFormat::AppendGeneralText(m_text, value.TextView(), m_decimalSeparator);
        field->SetAsString(m_text);
        break;
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object:
        m_text.resize(0);
        value.AppendCompactText(m_text, size);
        field->SetAsString(m_text);
        break;
    }
}
