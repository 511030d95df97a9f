/*
 * Tests UndoHistory, which keeps captioned picture states for undo and redo: record stores the
 * picture before an edit, undo takes the picture now shown and returns the earlier one while
 * moving the shown one to the redo side, and redo does the reverse. Steps are packed by a worker
 * after noteCurrent gives it the picture that follows, so tests call waitForPacking where they
 * need settled sizes and leave it out where they test packing still running. A limit drops the
 * oldest steps, and tiny or null pictures are refused. The photo tests skip when the corpus file
 * is absent.
 */
#include "undohistory.h"

#include <QDir>
#include <QPainter>
#include <QTest>

#include <functional>

namespace {

// Every channel of the 4 x 4 picture is n, so n must stay within 0..255 for value to read it back.
QImage picture(int n)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(n, n, n));
    return img;
}

// For a picture(n) this returns n, since all pixels are the same grey.
int value(const QImage &img)
{
    return qRed(img.pixel(0, 0));
}

// A part of a real photo, with alpha when asked (a gradient of it across).
QImage photo(bool alpha)
{
    // ORVANE_CORPUS is a path given at build time; an unreadable file gives a null image, which
    // the callers turn into a skip.
    const QImage full(QDir(QStringLiteral(ORVANE_CORPUS)).filePath("exif/debian_mate_Wood.jpg"));
    if (full.isNull())
        return {};
    // The width of 701 makes x run 0..700, so the alpha below rises from 0 at the left edge to
    // exactly 255 at the right.
    QImage part = full.copy(900, 600, 701, 503)
                      .convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A resolution and a text are set so the round trips can check that undo and redo bring back
    // metadata as well as pixels.
    part.setDotsPerMeterX(5905);
    part.setText(QStringLiteral("Comment"), QStringLiteral("wood"));
    // Only the top byte is replaced; for example, x = 350 gives alpha 350 * 255 / 700 = 127.
    if (alpha)
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                part.setPixel(x, y, (part.pixel(x, y) & 0xffffffu) | uint(x * 255 / 700) << 24);
    return part;
}

using Change = std::function<QImage(const QImage &)>;

// Editing steps of every kind: whole-picture, a small area, no change at all,
// a new size, and a new format.
QList<QPair<QString, Change>> changes()
{
    // Tests pick steps by position (0 is negative, 1 is small area) and compare undoCaption with
    // these names, so the order matters.
    return {
        {"negative",
         [](const QImage &i) {
             QImage o = i;
             o.invertPixels();
             return o;
         }},
        {"small area",
         [](const QImage &i) {
             QImage o = i.copy();
             // The 40 x 25 rectangle lies inside the 701 x 503 photo; its size is the bound
             // packedStepsHoldOnlyWhatChanged checks against.
             QPainter(&o).fillRect(QRect(300, 200, 40, 25), QColor(10, 200, 30, 120));
             return o;
         }},
        {"one pixel",
         [](const QImage &i) {
             QImage o = i.copy();
             // Only the bottom-right pixel changes, the smallest difference a step can hold.
             o.setPixel(o.width() - 1, o.height() - 1, 0x12345678);
             return o;
         }},
        {"nothing", [](const QImage &i) { return i.copy(); }},
        {"crop", [](const QImage &i) { return i.copy(20, 10, 500, 400); }},
        {"canvas",
         [](const QImage &i) {
             // The picture grows by 80 x 60 and is drawn at 40,30, a size change that keeps the
             // format.
             QImage o(i.width() + 80, i.height() + 60, i.format());
             o.fill(Qt::white);
             QPainter(&o).drawImage(40, 30, i);
             return o;
         }},
        {"gray", [](const QImage &i) { return i.convertToFormat(QImage::Format_Grayscale8); }},
        {"back to 32 bits",
         [](const QImage &i) { return i.convertToFormat(QImage::Format_RGB32); }},
    };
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
    void roundTripsArePixelExact_data();
    void roundTripsArePixelExact();
    void packedStepsHoldOnlyWhatChanged();
    void stepsWhilePackingRuns();
};

void TestUndoHistory::undoRedoOrder()
{
    UndoHistory h;
    QImage current = picture(1);
    // After two records, current (3) is not stored anywhere in the history until it is handed to
    // undo.
    h.record(current, "A");
    current = picture(2);
    h.record(current, "B");
    current = picture(3);

    QCOMPARE(h.undoCaption(), QString("B"));
    // The dereference relies on there being a step; with none, undo returns an empty result, as
    // emptyHistoriesGiveNothing shows.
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
    // Recording after an undo discards the redo entry B, leaving A and C on the undo side.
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
    // With RedoPolicy::Keep the redo entry survives the new step.
    h.record(current, "Resize", UndoHistory::RedoPolicy::Keep);
    QCOMPARE(h.redoCount(), 1);
}

void TestUndoHistory::limitDropsOldest()
{
    // A limit of 10 with 11 records means picture 0 is dropped.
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
    // A 1 x 5 picture is refused like a null one, while 2 x 2 is accepted.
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
    // lastUndoImage only looks at the newest undo state; dropLastUndo removes and returns it and,
    // unlike undo, puts nothing on the redo side.
    QCOMPARE(value(h.lastUndoImage()), 2);
    QCOMPARE(h.undoCount(), 2);
    QCOMPARE(value(*h.dropLastUndo()), 2);
    QCOMPARE(h.undoCount(), 1);
    QVERIFY(!h.canRedo());
}

void TestUndoHistory::emptyHistoriesGiveNothing()
{
    UndoHistory h;
    // On an empty history undo, redo and dropLastUndo return results that test false.
    QVERIFY(!h.undo(picture(1)));
    QVERIFY(!h.redo(picture(1)));
    QVERIFY(!h.dropLastUndo());
    QVERIFY(h.lastUndoImage().isNull());
    QVERIFY(h.undoCaption().isEmpty());
}

void TestUndoHistory::roundTripsArePixelExact_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("tellCurrent");
    // wait calls waitForPacking after every step, and tellCurrent calls noteCurrent with each new
    // picture; every row must still come back exact.
    QTest::newRow("opaque") << false << true << true;
    QTest::newRow("alpha") << true << true << true;
    QTest::newRow("not told the picture shown") << false << true << false;
    QTest::newRow("no waiting for the packing") << true << false << true;
}

void TestUndoHistory::roundTripsArePixelExact()
{
    QFETCH(bool, alpha);
    QFETCH(bool, wait);
    QFETCH(bool, tellCurrent);
    QImage current = photo(alpha);
    if (current.isNull())
        QSKIP("corpus not present");
    UndoHistory h(20);
    QList<QImage> states{current};
    for (const auto &c : changes()) {
        h.record(current, c.first);
        current = c.second(current);
        states.append(current.copy()); // a copy of its own: compared, never shared
        if (tellCurrent)
            h.noteCurrent(current);
        if (wait)
            h.waitForPacking();
    }
    // Back to the start and forward again, twice, each picture exact with
    // its format, resolution and texts.
    for (int round = 0; round < 2; ++round) {
        // states has one entry more than changes, so states.at(i) is the picture before change i,
        // matching the caption changes().at(i).
        for (qsizetype i = states.size() - 2; i >= 0; --i) {
            QCOMPARE(h.undoCaption(), changes().at(i).first);
            current = *h.undo(current);
            QCOMPARE(current, states.at(i));
            QCOMPARE(current.format(), states.at(i).format());
            QCOMPARE(current.dotsPerMeterX(), states.at(i).dotsPerMeterX());
            QCOMPARE(current.text(QStringLiteral("Comment")), states.at(i).text("Comment"));
            if (wait)
                h.waitForPacking();
        }
        QVERIFY(!h.canUndo());
        for (qsizetype i = 1; i < states.size(); ++i) {
            current = *h.redo(current);
            QCOMPARE(current, states.at(i));
            QCOMPARE(current.format(), states.at(i).format());
            if (wait)
                h.waitForPacking();
        }
        QVERIFY(!h.canRedo());
    }
    // The most recent step again, through the trial-change calls.
    QCOMPARE(h.lastUndoImage(), states.at(states.size() - 2));
    QCOMPARE(*h.dropLastUndo(), states.at(states.size() - 2));
    // After the drop, the next undo returns the picture before the second-to-last change.
    QCOMPARE(*h.undo(states.at(states.size() - 2)), states.at(states.size() - 3));
}

void TestUndoHistory::packedStepsHoldOnlyWhatChanged()
{
    const QImage start = photo(false);
    if (start.isNull())
        QSKIP("corpus not present");
    const qint64 whole = start.sizeInBytes();
    UndoHistory h;
    // storedBytes is 0 for an empty history and back to 0 after clear.
    QCOMPARE(h.storedBytes(), 0);
    h.record(start, "small area");
    // Until the picture that follows is known, the step is the picture itself.
    QCOMPARE(h.storedBytes(), whole);
    const QImage small = changes().at(1).second(start);
    h.noteCurrent(small);
    h.waitForPacking();
    // Only the 40 x 25 pixels that changed are kept.
    QVERIFY2(h.storedBytes() < 40 * 25 * 4, qPrintable(QString::number(h.storedBytes())));

    h.record(small, "negative");
    const QImage negative = changes().at(0).second(small);
    h.noteCurrent(negative);
    h.waitForPacking();
    // A change of the whole photo keeps the whole of it, compressed without loss.
    const qint64 both = h.storedBytes();
    // Both steps are now held: more than a tenth of the photo's size, less than three quarters.
    QVERIFY2(both > whole / 10 && both < whole * 3 / 4, qPrintable(QString::number(both)));

    // An undone step is kept the same way on the redo side.
    QImage current = *h.undo(negative);
    h.waitForPacking();
    // Undo moves the negative step to the redo side, where it is packed again and takes less room
    // than before.
    QVERIFY2(h.storedBytes() < both, qPrintable(QString::number(h.storedBytes())));
    current = *h.undo(current);
    h.waitForPacking();
    QCOMPARE(current, start);
    QVERIFY2(h.storedBytes() < whole * 3 / 4, qPrintable(QString::number(h.storedBytes())));
    h.clear();
    QCOMPARE(h.storedBytes(), 0);
}

void TestUndoHistory::stepsWhilePackingRuns()
{
    const QImage start = photo(true);
    if (start.isNull())
        QSKIP("corpus not present");
    // Steps, undos and redos right after one another while the worker still
    // packs earlier ones: every picture comes back exact.
    QList<QImage> states{start};
    QImage current = start;
    {
        // The limit of 4 with 6 records drops the two oldest, so four undos end at states.at(2)
        // and canUndo is false.
        UndoHistory h(4);
        for (int i = 0; i < 6; ++i) {
            h.record(current, QString::number(i));
            // Steps cycle through negative, small area and one pixel.
            current = changes().at(i % 3).second(current);
            h.noteCurrent(current);
            states.append(current.copy());
            if (i == 2) {
                // Undo at once after a step, then the step again.
                const QImage back = *h.undo(current);
                QCOMPARE(back, states.at(i));
                current = *h.redo(back);
                QCOMPARE(current, states.at(i + 1));
            }
        }
        for (int i = 0; i < 4; ++i) {
            current = *h.undo(current);
            QCOMPARE(current, states.at(states.size() - 2 - i));
        }
        QVERIFY(!h.canUndo()); // the limit kept four
        // The one redo returns states.at(3), the picture that the new step below records.
        current = *h.redo(current);
        QCOMPARE(current, states.at(states.size() - 4));
        // A new step throws the redo side away while it is being packed.
        h.record(current, QStringLiteral("new"));
        QVERIFY(!h.canRedo());
        // Undo is handed a changed picture and must still return the recorded states.at(3).
        current = *h.undo(changes().at(0).second(current));
        QCOMPARE(current, states.at(states.size() - 4));
        // The history goes away with packing still running.
    }
}

QTEST_GUILESS_MAIN(TestUndoHistory)
#include "tst_undohistory.moc"
