/*
 * Checks how a TFDMemTableModel mirrors a TFDMemTable through opening, posting, editing,
 * cancelling, closing and destruction. Each test changes the table and then reads the model back
 * through its row and column counts and its cells, and two of them also count signals. Their spies
 * are attached after SetTable, so whatever attaching emits is not counted.
 */
#include "TFDMemTable.h"
#include "TFDMemTableModel.h"
#include "TField.h"
#include "TableHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_MemTableModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemModel();
    void filledWhileControlsDisabled();
    void tableFreedFirst();
};

void tst_MemTableModel::itemModel()
{
    TFDMemTable table;
    table.SetFieldDefs(defs({"coord", "main"}));
    TFDMemTableModel model;
    model.SetTable(&table);
    QCOMPARE(model.Table(), &table);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    table.Open();
    // The reset count is a running total: Open brings it to 1 and Close, at the end, to 2. The row
    // posted and the edit cancelled in between must therefore reach the model without a reset.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("main"));

    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("{\"lon\":-3.70}"));
    QCOMPARE(model.rowCount(), 0); // not posted yet
    table.Post();
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("{\"lon\":-3.70}"));
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole).toString(), QStringLiteral("{\"lon\":-3.70}"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());

    table.Edit();
    // Cleared after Edit, so the next check counts signals from the typing alone.
    changes.clear();
    table.Fields(1)->SetAsString(QStringLiteral("typed"));
    QVERIFY(changes.count() >= 1);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("typed"));
    table.Cancel();
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString());

    table.Close();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

// The table's summary after its controls come back is all the model hears.
void tst_MemTableModel::filledWhileControlsDisabled()
{
    TFDMemTable table;
    table.SetFieldDefs(defs({"a"}));
    table.Open();
    TFDMemTableModel model;
    model.SetTable(&table);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    table.DisableControls();
    for (const char *text : {"1", "2", "3"}) {
        table.Append();
        table.Fields(0)->SetAsString(QString::fromLatin1(text));
        table.Post();
    }
    // Rows posted while controls are disabled stay out of the model's count; the 0 here becomes 3
    // through a single insertion after EnableControls.
    QCOMPARE(model.rowCount(), 0);
    table.EnableControls();
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("3"));
}

void tst_MemTableModel::tableFreedFirst()
{
    // Held by pointer so that the table can go while the model lives on, the reverse of the order
    // in which the other tests' locals are destroyed.
    auto table = std::make_unique<TFDMemTable>();
    table->SetFieldDefs(defs({"a"}));
    table->Open();
    table->Append();
    table->Post();
    TFDMemTableModel model;
    model.SetTable(table.get());
    QCOMPARE(model.rowCount(), 1);

    table.reset();
    QCOMPARE(model.Table(), nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

QTEST_GUILESS_MAIN(tst_MemTableModel)
#include "tst_memtablemodel.moc"
