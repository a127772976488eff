// SPDX-License-Identifier: MIT

#include "IEditControl.h"
#include "IEditControlObserver.h"
#include "TBindSourceDB.h"
#include "TFDMemTable.h"
#include "TField.h"
#include "TLinkControlToField.h"
#include "TableHelpers.h"

#include <QTest>

#include <memory>

namespace {

// A box with nothing but the state a link reads and writes: the link's rules without a
// widget (the window's own boxes are tested in tests/ui/tst_bindings).
class FakeBox : public IEditControl
{
public:
    QString Text() const override { return m_text; }
    void SetText(const QString &text) override
    {
        m_text = Cut(text);
        ++m_loads;
    }
    int MaxLength() const override { return m_maxLength; }
    void SetMaxLength(int length) override { m_maxLength = length; }
    bool ReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool readOnly) override { m_readOnly = readOnly; }
    Qt::Alignment TextAlign() const override { return m_align; }
    void SetTextAlign(Qt::Alignment alignment) override { m_align = alignment; }
    void SelectAll() override {}
    void SetObserver(IEditControlObserver *observer) override { m_observer = observer; }

    // What a user does, in the window's box's order: a read-only box takes nothing; else
    // the box shows the change first, then reports it, and a link that refuses it loads
    // the box again. Whether the change stands.
    bool Type(const QString &text)
    {
        if (m_readOnly)
            return false;
        m_text = Cut(text);
        return !m_observer || m_observer->EditChanging();
    }
    IEditControlObserver *Observer() const { return m_observer; }
    // how often the text was set from outside: the link's loads
    int Loads() const { return m_loads; }

private:
    QString Cut(const QString &text) const { return m_maxLength > 0 ? text.left(m_maxLength) : text; }

    QString m_text;
    int m_loads = 0;
    int m_maxLength = 0;
    bool m_readOnly = false;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    IEditControlObserver *m_observer = nullptr;
};

// A table of the given fields with one row holding these texts.
void fill(TFDMemTable &table, std::initializer_list<const char *> names, const QStringList &texts)
{
    table.Close();
    table.SetFieldDefs(defs(names));
    table.Open();
    table.Append();
    for (int i = 0; i < texts.size(); ++i)
        table.Fields(i)->SetAsString(texts.at(i));
    table.Post();
}

// A link of the field "main" to a box, through a source of a closed table.
struct Bound {
    TFDMemTable table;
    TBindSourceDB source;
    FakeBox box;
    TLinkControlToField link; // last: it goes first

    Bound()
    {
        source.SetDataSet(&table);
        link.SetDataSource(&source);
        link.SetFieldName(QStringLiteral("main"));
        link.SetControl(&box);
    }
};

} // namespace

// A link keeps one box in step with one field of its source's table, in the order the
// links joined, and gives the box back as it found it.
class tst_LinkControlToField : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheTable()
    {
        Bound bound;
        auto &[table, source, box, link] = bound;
        box.SetText(QStringLiteral("before"));
        QVERIFY(!link.Active());
        QCOMPARE(box.Text(), QStringLiteral("before")); // a closed table leaves the box alone

        fill(table, {"weather", "main"}, {QStringLiteral("w"), QStringLiteral("m")});
        QVERIFY(link.Active());
        QCOMPARE(box.Text(), QStringLiteral("m"));
        QCOMPARE(box.MaxLength(), 255); // the field's size
        QVERIFY(box.Observer());

        table.Close();
        QVERIFY(!link.Active());
        QVERIFY(box.Text().isEmpty());
        QCOMPARE(box.MaxLength(), 0); // given back as it was
        QVERIFY(!box.Observer());
    }

    void activatesInJoiningOrder()
    {
        TFDMemTable table;
        TBindSourceDB source;
        source.SetDataSet(&table);
        FakeBox first;
        FakeBox second;
        TLinkControlToField firstLink;
        TLinkControlToField secondLink;
        firstLink.SetDataSource(&source);
        firstLink.SetFieldName(QStringLiteral("main"));
        firstLink.SetControl(&first);
        secondLink.SetDataSource(&source);
        secondLink.SetFieldName(QStringLiteral("missing"));
        secondLink.SetControl(&second);

        // the second link's missing field stops the opening after the first one activated
        QVERIFY_THROWS_EXCEPTION(std::exception, fill(table, {"main"}, {QStringLiteral("m")}));
        QVERIFY(firstLink.Active());
        QVERIFY(first.Observer());
        QVERIFY(!secondLink.Active());
        QVERIFY(!second.Observer());
    }

    void userTextReachesTheFieldOnEnter()
    {
        Bound bound;
        auto &[table, source, box, link] = bound;
        fill(table, {"main"}, {QStringLiteral("m")});

        const int loads = box.Loads();
        QVERIFY(box.Type(QStringLiteral("typed")));
        QVERIFY(link.Modified());
        QCOMPARE(table.Fields(0)->AsString(), QStringLiteral("m")); // not while typing
        QCOMPARE(box.Text(), QStringLiteral("typed"));
        box.Observer()->EnterPressed();
        QCOMPARE(table.Fields(0)->AsString(), QStringLiteral("typed"));
        QVERIFY(!link.Modified());
        // neither the row's edit mode nor the written field loads the box under the user
        QCOMPARE(box.Loads(), loads);
        QCOMPARE(box.Text(), QStringLiteral("typed"));
    }

    // An open table without rows has no row to take the change: the box shows the field
    // again (none) and nothing reaches the table.
    void typingWithoutRowsIsDropped()
    {
        Bound bound;
        auto &[table, source, box, link] = bound;
        table.SetFieldDefs(defs({"main"}));
        table.Open();
        QVERIFY(link.Active());

        QVERIFY(!box.Type(QStringLiteral("typed")));
        QCOMPARE(box.Text(), QString());
        QVERIFY(!link.Modified());
        box.Observer()->EnterPressed();
        QCOMPARE(table.RecordCount(), 0);
        QCOMPARE(table.GetState(), TFDMemTable::State::Browse);
    }

    void boxFreedFirst()
    {
        Bound bound;
        auto &[table, source, box, link] = bound;
        {
            FakeBox shortLived;
            link.SetControl(&shortLived);
            fill(table, {"main"}, {QStringLiteral("m")});
            QVERIFY(link.Active());
        }
        QVERIFY(!link.Control());
        // no call on the freed box (the sanitizer build would see one)
        table.Close();
        fill(table, {"main"}, {QStringLiteral("n")});
        QVERIFY(!link.Control());
    }
};

QTEST_GUILESS_MAIN(tst_LinkControlToField)
#include "tst_linkcontroltofield.moc"
