// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class JSONDocument;

// One value of a parsed JSON text. Keeps what the text had: member order, duplicate
// member names and the exact characters of every number. A JSONValue is a light
// handle; copies share the parsed text, which lives as long as any handle to it.
class JSONValue
{
public:
    enum class Kind : quint8 { Null, False, True, Number, String, Array, Object };

    // The value, or nullptr unless text is exactly one JSON value (blanks around it
    // allowed). Whatever the grammar allows is taken: numbers of any size, and \u
    // escapes of lone surrogates, each of which becomes the code unit it names; a lone
    // surrogate of the text itself reads as '?', as in the text's UTF-8 form. Recurses
    // at most a few hundred levels deep, so any nesting depth is safe.
    static std::shared_ptr<const JSONValue> Parse(const QString &text);
    // The same over UTF-8 bytes. Inside a string a byte that starts or continues no UTF-8
    // sequence reads as U+FFFD; overlong forms and encoded surrogates are read leniently,
    // as the code point they spell.
    static std::shared_ptr<const JSONValue> ParseUtf8(const QByteArray &utf8);

    Kind GetKind() const;
    bool IsNull() const { return GetKind() == Kind::Null; }
    bool IsBoolean() const { return GetKind() == Kind::True || GetKind() == Kind::False; }
    bool IsNumber() const { return GetKind() == Kind::Number; }
    bool IsString() const { return GetKind() == Kind::String; }
    bool IsArray() const { return GetKind() == Kind::Array; }
    bool IsObject() const { return GetKind() == Kind::Object; }
    bool AsBoolean() const { return GetKind() == Kind::True; }

    // A string's characters (escapes resolved) or a number's characters as received;
    // empty for the other kinds.
    QString Text() const { return TextView().toString(); }
    QStringView TextView() const;

    // Elements of an array, members of an object, 0 for the other kinds.
    qsizetype Count() const;
    // The element or member value at index (0 <= index < Count()).
    JSONValue Item(qsizetype index) const;
    // The member name at index, escapes resolved; empty for array elements.
    QString Name(qsizetype index) const { return NameView(index).toString(); }
    QStringView NameView(qsizetype index) const;
    // Calls visit with each element of an array (its name empty) or member of an object,
    // in order: quicker than Item by index when the items are wanted. The item handle is
    // one and the same, made to stand for each in turn; a visitor that keeps one copies it.
    void ForEachItem(const std::function<void(QStringView name, const JSONValue &item)> &visit) const;
    // The first member with exactly this name.
    std::optional<JSONValue> Find(QStringView name) const;

    // Single-line JSON: no blanks, reply order, numbers as received; only " \ / and
    // backspace, tab, line feed, form feed, carriage return escaped, all else as is.
    QString ToCompactText() const;
    // The first maxLength code units of ToCompactText(), without printing the rest: a
    // table field that keeps 255 characters need not pay for a 10 MB member.
    QString ToCompactText(qsizetype maxLength) const;
    // The same, appended to text (maxLength -1: all of it): a caller that keeps text from
    // one value to the next allocates nothing.
    void AppendCompactText(QString &text, qsizetype maxLength) const;

private:
    JSONValue(std::shared_ptr<const JSONDocument> document, quint32 node);

    std::shared_ptr<const JSONDocument> m_document;
    quint32 m_node = 0;
};
