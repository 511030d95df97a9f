#include "undohistory.h"

#include <QTest>

namespace {

QImage picture(int n)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(n, n, n));
    return img;
}

int value(const QImage &img)
{
    return qRed(img.pixel(0, 0));
}

} // namespace

class TestUndoHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void undoRedoOrder();
    void newStepClearsRedo();
    void keepRedoPolicy();
    void limitDropsOldest();
    void tinyPicturesAreNotRecorded();
    void dropLastUndoMakesNoRedo();
    void emptyHistoriesGiveNothing();
};

void TestUndoHistory::undoRedoOrder()
{
    UndoHistory h;
    QImage current = picture(1);
    h.record(current, "A");
    current = picture(2);
    h.record(current, "B");
    current = picture(3);

    QCOMPARE(h.undoCaption(), QString("B"));
    current = *h.undo(current);
    QCOMPARE(value(current), 2);
    QCOMPARE(h.redoCaption(), QString("B"));
    current = *h.undo(current);
    QCOMPARE(value(current), 1);
    QVERIFY(!h.canUndo());
    current = *h.redo(current);
    QCOMPARE(value(current), 2);
    current = *h.redo(current);
    QCOMPARE(value(current), 3);
    QVERIFY(!h.canRedo());
    QCOMPARE(h.undoCount(), 2);
}

void TestUndoHistory::newStepClearsRedo()
{
    UndoHistory h;
    QImage current = picture(1);
    h.record(current, "A");
    current = picture(2);
    h.record(current, "B");
    current = picture(3);
    current = *h.undo(current);
    QVERIFY(h.canRedo());
    h.record(current, "C");
    QVERIFY(!h.canRedo());
    QCOMPARE(h.undoCount(), 2);
}

void TestUndoHistory::keepRedoPolicy()
{
    UndoHistory h;
    QImage current = picture(1);
    h.record(current, "A");
    current = *h.undo(picture(2));
    h.record(current, "Resize", UndoHistory::RedoPolicy::Keep);
    QCOMPARE(h.redoCount(), 1);
}

void TestUndoHistory::limitDropsOldest()
{
    UndoHistory h(10);
    for (int i = 0; i < 11; ++i)
        h.record(picture(i), QString::number(i));
    QCOMPARE(h.undoCount(), 10);
    QImage current = picture(99);
    for (int i = 10; i >= 1; --i) {
        current = *h.undo(current);
        QCOMPARE(value(current), i);
    }
    QVERIFY(!h.canUndo()); // the first one (0) was dropped
    QCOMPARE(h.redoCount(), 10);

    // The newest redo entries (the states just undone) survive a smaller limit.
    h.setLimit(3);
    QCOMPARE(h.redoCount(), 3);
    current = *h.redo(current);
    QCOMPARE(value(current), 2);
    current = *h.redo(current);
    current = *h.redo(current);
    QCOMPARE(value(current), 4);
    QVERIFY(!h.canRedo());
}

void TestUndoHistory::tinyPicturesAreNotRecorded()
{
    UndoHistory h;
    QVERIFY(!h.record(QImage(1, 5, QImage::Format_RGB32), "x"));
    QVERIFY(!h.record(QImage(), "x"));
    QVERIFY(h.record(QImage(2, 2, QImage::Format_RGB32), "x"));
    QCOMPARE(h.undoCount(), 1);
}

void TestUndoHistory::dropLastUndoMakesNoRedo()
{
    UndoHistory h;
    h.record(picture(1), "A");
    h.record(picture(2), "B");
    QCOMPARE(value(h.lastUndoImage()), 2);
    QCOMPARE(h.undoCount(), 2);
    QCOMPARE(value(*h.dropLastUndo()), 2);
    QCOMPARE(h.undoCount(), 1);
    QVERIFY(!h.canRedo());
}

void TestUndoHistory::emptyHistoriesGiveNothing()
{
    UndoHistory h;
    QVERIFY(!h.undo(picture(1)));
    QVERIFY(!h.redo(picture(1)));
    QVERIFY(!h.dropLastUndo());
    QVERIFY(h.lastUndoImage().isNull());
    QVERIFY(h.undoCaption().isEmpty());
}

QTEST_GUILESS_MAIN(TestUndoHistory)
#include "tst_undohistory.moc"
