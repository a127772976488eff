// SPDX-License-Identifier: MIT

#include "ListenerList.h"

#include <QTest>

#include <map>
#include <stdexcept>

namespace {

// Walks a ListenerList while one of its listeners changes the list, walks it again or throws, and
// compares who was called with a table. Each row names the listeners to add, the one that acts,
// its steps, the expected log, whether an exception comes out and who is listed afterwards. The
// walk test builds a new Harness for each row, so no log or state carries over. Its second walk
// names no actor, so that walk only records what the first one left in the list.
struct Listener {
    QString name;
};

// Listeners "a" to "e" and "x", and a log of who was called. When the actor is called
// during the first walk it runs its steps: "add:d", "remove:c", "walk" (a nested walk,
// logged as "inner:<name>"), "throw".
class Harness
{
public:
    Harness()
    {
        for (const char *name : {"a", "b", "c", "d", "e", "x"})
            m_listeners[QString::fromLatin1(name)].name = QString::fromLatin1(name);
    }

    // An unknown name makes std::map::at throw std::out_of_range, which the std::runtime_error
    // handler in walk() does not catch, so a mistyped row cannot pass for a listener that threw.
    Listener *Get(const QString &name) { return &m_listeners.at(name); }

    // Walks the list, appending who was called to log; returns this walk's part of it.
    QStringList Walk(const QString &actor = {}, const QStringList &steps = {}, const QString &prefix = {})
    {
        // A nested walk appends to the same log, so this walk's part begins here and includes the
        // entries of walks nested in it.
        const qsizetype start = log.size();
        list.ForEach([&](Listener *listener) {
            log << prefix + listener->name;
            if (listener->name != actor || m_acted)
                return;
            // Set before the steps run, so an actor that removes and adds itself would not repeat
            // them if it were called again.
            m_acted = true;
            for (const QString &step : steps) {
                // "add:d" splits into "add" and "d"; "walk" has no colon, so its argument is
                // empty.
                const QString op = step.section(u':', 0, 0);
                const QString arg = step.section(u':', 1);
                if (op == u"add")
                    list.Add(Get(arg));
                else if (op == u"remove")
                    list.Remove(Get(arg));
                else if (op == u"walk")
                    Walk({}, {}, QStringLiteral("inner:"));
                else if (op == u"throw")
                    throw std::runtime_error("listener failed");
                else
                    QTest::qFail(qPrintable(QStringLiteral("unknown step ") + step), __FILE__, __LINE__);
            }
        });
        // Not reached when a listener throws, but the entries stay in log, which is why walk()
        // compares harness.log.
        return log.mid(start);
    }

    ListenerList<Listener> list;
    QStringList log;

private:
    std::map<QString, Listener> m_listeners;
    bool m_acted = false;
};

} // namespace

class tst_ListenerList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walk_data();
    void walk();
    void nullIgnored();
};

void tst_ListenerList::walk_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("called");
    QTest::addColumn<bool>("thrown");
    QTest::addColumn<QStringList>("next"); // a second walk: who is listed afterwards

    const QStringList abc{"a", "b", "c"};

    QTest::newRow("in the order added") << abc << "" << QStringList{} << abc << false << abc;
    QTest::newRow("duplicate add ignored")
        << QStringList{"a", "b", "a"} << "" << QStringList{} << QStringList{"a", "b"} << false << QStringList{"a", "b"};
    // Removing b, at index 1, must not make the walk skip c, which moves from index 2 to 1.
    QTest::newRow("remove self") << abc << "b" << QStringList{"remove:b"} << abc << false << QStringList{"a", "c"};
    QTest::newRow("remove a later one") << abc << "a" << QStringList{"remove:c"} << QStringList{"a", "b"} << false
                                        << QStringList{"a", "b"};
    QTest::newRow("remove an earlier one")
        << abc << "c" << QStringList{"remove:a"} << abc << false << QStringList{"b", "c"};
    QTest::newRow("remove every one") << abc << "a" << QStringList{"remove:a", "remove:b", "remove:c"}
                                      << QStringList{"a"} << false << QStringList{};
    QTest::newRow("removing an absent one") << abc << "b" << QStringList{"remove:x"} << abc << false << abc;
    QTest::newRow("add during the walk") << abc << "b" << QStringList{"add:d"} << abc << false
                                         << QStringList{"a", "b", "c", "d"};
    QTest::newRow("add a listed one during the walk") << abc << "a" << QStringList{"add:c"} << abc << false << abc;
    // Added again, b counts as new: this walk passes it by and the next one finds it last.
    QTest::newRow("remove a later one and add it again")
        << abc << "a" << QStringList{"remove:b", "add:b"} << QStringList{"a", "c"} << false
        << QStringList{"a", "c", "b"};
    QTest::newRow("remove self and add again")
        << abc << "a" << QStringList{"remove:a", "add:a"} << abc << false << QStringList{"b", "c", "a"};
    QTest::newRow("nested walk") << abc << "b" << QStringList{"walk"}
                                 << QStringList{"a", "b", "inner:a", "inner:b", "inner:c", "c"} << false << abc;
    // The removal comes after the inner walk has ended but must still reach the outer one: c is
    // called once, as inner:c, and not again.
    QTest::newRow("remove after a nested walk")
        << abc << "a" << QStringList{"walk", "remove:c"} << QStringList{"a", "inner:a", "inner:b", "inner:c", "b"}
        << false << QStringList{"a", "b"};
    QTest::newRow("exception stops the walk")
        << abc << "b" << QStringList{"throw"} << QStringList{"a", "b"} << true << abc;
    // The removal made before the throw holds, so the next walk finds a and c.
    QTest::newRow("exception after a removal")
        << abc << "a" << QStringList{"remove:b", "throw"} << QStringList{"a"} << true << QStringList{"a", "c"};
    QTest::newRow("empty list") << QStringList{} << "" << QStringList{} << QStringList{} << false << QStringList{};
}

void tst_ListenerList::walk()
{
    QFETCH(QStringList, added);
    QFETCH(QString, actor);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, called);
    QFETCH(bool, thrown);
    QFETCH(QStringList, next);

    Harness harness;
    for (const QString &name : added)
        harness.list.Add(harness.Get(name));

    bool threw = false;
    try {
        harness.Walk(actor, steps);
    } catch (const std::runtime_error &) {
        threw = true;
    }
    QCOMPARE(harness.log, called);
    QCOMPARE(threw, thrown);
    QCOMPARE(harness.Walk(), next);
    QCOMPARE(harness.list.IsEmpty(), next.isEmpty());
    for (const QString &name : next)
        QVERIFY(harness.list.Contains(harness.Get(name)));
}

void tst_ListenerList::nullIgnored()
{
    ListenerList<Listener> list;
    // A stored null would reach the callback as a listener, so the list must stay empty and the
    // callback uncalled.
    list.Add(nullptr);
    QVERIFY(list.IsEmpty());
    QVERIFY(!list.Contains(nullptr));
    list.Remove(nullptr);
    int calls = 0;
    list.ForEach([&](Listener *) { ++calls; });
    QCOMPARE(calls, 0);
}

QTEST_APPLESS_MAIN(tst_ListenerList)
#include "tst_listenerlist.moc"
