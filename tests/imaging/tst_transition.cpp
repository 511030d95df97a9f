#include "transition.h"

#include <QPainter>
#include <QTest>

namespace {

QImage solid(QColor c)
{
    QImage img(80, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

QImage frame(TransitionKind kind, double t)
{
    QImage out(80, 60, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::magenta);
    QPainter p(&out);
    paintTransition(p, out.rect(), solid(Qt::red), solid(Qt::blue), kind, t, Qt::black, 7);
    return out;
}

int count(const QImage &img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == c;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(TransitionKind)

class TestTransition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsAreTheTwoPictures_data();
    void endsAreTheTwoPictures();
    void halfWay();
    void effectNumbers();
};

void TestTransition::endsAreTheTwoPictures_data()
{
    QTest::addColumn<TransitionKind>("kind");
    for (int k = int(TransitionKind::CrossFade); k <= int(TransitionKind::ZoomIn); ++k)
        QTest::newRow(qPrintable(QString::number(k))) << TransitionKind(k);
}

void TestTransition::endsAreTheTwoPictures()
{
    QFETCH(TransitionKind, kind);
    const QImage start = frame(kind, 0.0);
    const QImage end = frame(kind, 1.0);
    QCOMPARE(count(end, qRgb(0, 0, 255)), 80 * 60);
    if (kind != TransitionKind::FadeOutIn && kind != TransitionKind::ZoomIn)
        QCOMPARE(count(start, qRgb(255, 0, 0)), 80 * 60);
}

void TestTransition::halfWay()
{
    // Wipe: the left half is the new picture, the right half the old one.
    QImage f = frame(TransitionKind::WipeLeftRight, 0.5);
    QCOMPARE(f.pixel(10, 30), qRgb(0, 0, 255));
    QCOMPARE(f.pixel(70, 30), qRgb(255, 0, 0));
    // Push top to bottom: the new picture came in from the top.
    f = frame(TransitionKind::PushTopBottom, 0.25);
    QCOMPARE(f.pixel(40, 5), qRgb(0, 0, 255));
    QCOMPARE(f.pixel(40, 50), qRgb(255, 0, 0));
    // Cross fade: a mix of both.
    f = frame(TransitionKind::CrossFade, 0.5);
    const QRgb c = f.pixel(40, 30);
    QVERIFY(qRed(c) > 100 && qRed(c) < 155 && qBlue(c) > 100 && qBlue(c) < 155);
    // Random points: some of each, about half.
    f = frame(TransitionKind::RandomPoints, 0.5);
    const int blue = count(f, qRgb(0, 0, 255));
    QVERIFY(blue > 80 * 60 / 3 && blue < 80 * 60 * 2 / 3);
    QCOMPARE(blue + count(f, qRgb(255, 0, 0)), 80 * 60);
    // Fade out then in: the background in the middle.
    QCOMPARE(frame(TransitionKind::FadeOutIn, 0.5).pixel(40, 30), qRgb(0, 0, 0));
}

void TestTransition::effectNumbers()
{
    QCOMPARE(transitionForEffect(0), TransitionKind::None);
    QCOMPARE(transitionForEffect(1), TransitionKind::CrossFade);
    QCOMPARE(transitionForEffect(4), TransitionKind::FadeOutIn);
    QCOMPARE(transitionForEffect(5), TransitionKind::WipeLeftRight);
    QCOMPARE(transitionForEffect(9), TransitionKind::WipeTopBottom);
    QCOMPARE(transitionForEffect(17), TransitionKind::PushLeftRight);
    QCOMPARE(transitionForEffect(21), TransitionKind::PushTopBottom);
    QCOMPARE(transitionForEffect(25), TransitionKind::RandomPoints);
    // Any other number (random ones run 1..162, odd values from a settings
    // file may be anything) gives a real effect.
    for (int e : {2, 3, 6, 100, 162, 163, 213, 99999, -1, -77})
        QVERIFY(transitionForEffect(e) != TransitionKind::None);
}

QTEST_GUILESS_MAIN(TestTransition)
#include "tst_transition.moc"
