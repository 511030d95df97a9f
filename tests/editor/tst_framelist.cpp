// The frame list: where each frame is drawn in its cell, the text under it,
// and which selections count as the user's choice.
#include "framelist.h"

#include <QSignalSpy>
#include <QTest>

class TestFrameList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawRect_data();
    void drawRect();
    void caption();
    void choosingFrames();
};

void TestFrameList::drawRect_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("expected");
    const QRect thumb(10, 20, 80, 80);
    // Smaller than the 80x80 cell: kept at its own size and centred, so 10 + (80 - 16) / 2 = 42
    // and 20 + 32 = 52.
    QTest::newRow("small: own size, centred") << QSize(16, 16) << QRect(42, 52, 16, 16);
    // Odd differences round down: (80 - 15) / 2 = 32 gives x 42, and (80 - 20) / 2 = 30 gives y
    // 50.
    QTest::newRow("small, odd difference") << QSize(15, 20) << QRect(42, 50, 15, 20);
    // 400x100 is scaled by 80/400 to 80x20 and centred vertically at 20 + 30 = 50.
    QTest::newRow("wide: fitted") << QSize(400, 100) << QRect(10, 50, 80, 20);
    QTest::newRow("tall: fitted") << QSize(100, 200) << QRect(30, 20, 40, 80);
    QTest::newRow("exactly the cell") << QSize(80, 80) << QRect(10, 20, 80, 80);
    // It fits in width but not in height, so it is scaled to 20x80 and x becomes 10 + 30 = 40.
    QTest::newRow("small in one direction only") << QSize(40, 160) << QRect(40, 20, 20, 80);
}

void TestFrameList::drawRect()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, expected);
    QCOMPARE(frameDrawRect(QRect(10, 20, 80, 80), frame), expected);
}

void TestFrameList::caption()
{
    // Width x height, two spaces, then the bit depth followed by "bit".
    QCOMPARE(frameCaption(QSize(160, 120), 24), QStringLiteral("160x120  24bit"));
    QCOMPARE(frameCaption(QSize(16, 16), 8), QStringLiteral("16x16  8bit"));
}

void TestFrameList::choosingFrames()
{
    FrameListWidget list;
    QList<FrameInfo> frames;
    for (int i = 0; i < 4; ++i) {
        QImage img(20 + i, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        frames << FrameInfo{img, 0, 24};
    }
    list.setThumbSize(128);
    QCOMPARE(list.thumbSize(), 128);
    QSignalSpy chosen(&list, &FrameListWidget::frameChosen);
    list.setFrames(frames);
    QCOMPARE(list.count(), 4);
    // selectFrame moves the current row without emitting frameChosen.
    list.selectFrame(2);
    QCOMPARE(list.currentRow(), 2);
    QCOMPARE(chosen.count(), 0);
    // A change of current row made this way emits frameChosen once, carrying the row.
    list.setCurrentRow(3);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 3);
    QCOMPARE(list.item(0)->toolTip(), QStringLiteral("20x10  24bit"));
    QImage wider(50, 10, QImage::Format_RGB32);
    wider.fill(Qt::blue);
    // Replacing a frame refreshes its tooltip caption as well.
    list.replaceFrame(0, FrameInfo{wider, 0, 24});
    QCOMPARE(list.item(0)->toolTip(), QStringLiteral("50x10  24bit"));
    // The list is shown so that item rects are laid out before they are measured.
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Room for the thumbnail and the text under it.
    QVERIFY(list.visualItemRect(list.item(0)).height() >= 128 + FrameListWidget::VertBorder);
}

QTEST_MAIN(TestFrameList)
#include "tst_framelist.moc"
