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
    void SetText(const QString &text) override { m_text = m_maxLength > 0 ? text.left(m_maxLength) : text; }
    int MaxLength() const override { return m_maxLength; }
    void SetMaxLength(int length) override { m_maxLength = length; }
    bool ReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool readOnly) override { m_readOnly = readOnly; }
    Qt::Alignment TextAlign() const override { return m_align; }
    void SetTextAlign(Qt::Alignment alignment) override { m_align = alignment; }
    void SelectAll() override {}
    void SetObserver(IEditControlObserver *observer) override { m_observer = observer; }

    // what a user does: the link may refuse the change
    bool Type(const QString &text)
    {
        if (!m_observer || !m_observer->EditChanging())
            return false;
        m_text = text;
        return true;
    }
    IEditControlObserver *Observer() const { return m_observer; }

private:
    QString m_text;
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

        QVERIFY(box.Type(QStringLiteral("typed")));
        QVERIFY(link.Modified());
        QCOMPARE(table.Fields(0)->AsString(), QStringLiteral("m")); // not while typing
        box.Observer()->EnterPressed();
        QCOMPARE(table.Fields(0)->AsString(), QStringLiteral("typed"));
        QVERIFY(!link.Modified());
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
