#include "transition.h"

#include <QPainter>
#include <QSet>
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
Q_DECLARE_METATYPE(QImage::Format)

class TestTransition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsAreTheTwoPictures_data();
    void endsAreTheTwoPictures();
    void halfWay();
    void effectNumbers();
    void everyEffect_data();
    void everyEffect();
    void oddAreas();
    void scaledScreens_data();
    void scaledScreens();
    void effectList();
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

void TestTransition::everyEffect_data()
{
    QTest::addColumn<TransitionKind>("kind");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QImage::Format>("format");
    for (int i = 0; i < transitionCount(); ++i) {
        const QString name = transitionName(i);
        QTest::newRow(qPrintable(name)) << transitionAt(i) << 1.0 << QImage::Format_RGB32;
        QTest::newRow(qPrintable(name + " alpha"))
            << transitionAt(i) << 1.0 << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow(qPrintable(name + " hidpi"))
            << transitionAt(i) << 2.0 << QImage::Format_RGB32;
    }
}

void TestTransition::everyEffect()
{
    // The area sits inside a bigger picture: nothing may be drawn beside it.
    QFETCH(TransitionKind, kind);
    QFETCH(qreal, dpr);
    QFETCH(QImage::Format, format);
    const QRect area(5, 3, 80, 60);
    const auto picture = [&](QColor c) {
        QImage img(area.size() * dpr, format);
        img.setDevicePixelRatio(dpr);
        img.fill(c);
        return img;
    };
    const QImage from = picture(Qt::red), to = picture(Qt::blue);
    TransitionScratch scratch; // kept from frame to frame, as the view does
    const auto frame = [&](double t) {
        QImage out(QSize(92, 70) * dpr, QImage::Format_RGB32);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::magenta);
        QPainter p(&out);
        paintTransition(p, area, from, to, kind, t, Qt::black, 7, &scratch);
        p.end();
        return out;
    };
    const auto only = [&](const QImage &img, QRgb inside) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const bool in = QRect(area.topLeft() * dpr, area.size() * dpr).contains(x, y);
                if (img.pixel(x, y) != (in ? inside : qRgb(255, 0, 255)))
                    return false;
            }
        return true;
    };
    QVERIFY2(only(frame(0.0), qRgb(255, 0, 0)), "t = 0 is not the old picture");
    QVERIFY2(only(frame(1.0), qRgb(0, 0, 255)), "t = 1 is not the new picture");
    const QImage mid = frame(0.5);
    QVERIFY2(!only(mid, qRgb(255, 0, 0)) && !only(mid, qRgb(0, 0, 255)),
             "half way looks like one of the ends");
    QVERIFY(only(frame(0.0), qRgb(255, 0, 0))); // the scratch does not stick to t
}

void TestTransition::oddAreas()
{
    // Tiny, empty and lopsided areas, pictures of another size or none at
    // all, and progress out of range: drawn without a crash.
    QImage small(3, 2, QImage::Format_RGB888);
    small.fill(Qt::green);
    QImage big(50, 40, QImage::Format_ARGB32);
    big.fill(Qt::yellow);
    for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(1, 3), QSize(7, 5), QSize(0, 0)})
        for (int i = 0; i < transitionCount(); ++i)
            for (double t : {-1.0, 0.0, 0.013, 0.37, 0.5, 0.999, 1.0, 2.0, qQNaN()})
                for (const auto &pair : {std::pair{small, big}, std::pair{QImage(), small},
                                         std::pair{big, QImage()}}) {
                    QImage out(9, 9, QImage::Format_RGB32);
                    out.fill(Qt::magenta);
                    QPainter p(&out);
                    TransitionScratch scratch;
                    paintTransition(p, QRect(QPoint(1, 1), size), pair.first, pair.second,
                                    transitionAt(i), t, Qt::black, 3, &scratch);
                    p.end();
                    // Nothing outside the area.
                    QCOMPARE(out.pixel(0, 0), qRgb(255, 0, 255));
                    QCOMPARE(out.pixel(8, 8), qRgb(255, 0, 255));
                }
}

void TestTransition::scaledScreens_data()
{
    QTest::addColumn<TransitionKind>("kind");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QPoint>("origin");
    for (const TransitionKind kind : {TransitionKind::PushLeftRight, TransitionKind::PushRightLeft,
                                      TransitionKind::PushTopBottom, TransitionKind::PushBottomTop,
                                      TransitionKind::CrossFade, TransitionKind::FadeOutIn})
        for (const qreal dpr : {1.25, 1.5})
            for (const QPoint origin : {QPoint(0, 0), QPoint(5, 3)})
                QTest::addRow("%d at %g from %d,%d", int(kind), dpr, origin.x(), origin.y())
                    << kind << dpr << origin;
}

void TestTransition::scaledScreens()
{
    // On a screen scaled by a fraction the pictures still fill the area
    // from end to end, and pushed side by side they leave no pixel of it
    // unpainted at any step (what was there would show as a seam).
    QFETCH(TransitionKind, kind);
    QFETCH(qreal, dpr);
    QFETCH(QPoint, origin);
    const QRect area(origin, QSize(80, 60));
    const auto picture = [&](QColor c) {
        QImage img(area.size() * dpr, QImage::Format_RGB32);
        img.setDevicePixelRatio(dpr);
        img.fill(c);
        return img;
    };
    const QImage from = picture(Qt::red), to = picture(Qt::blue);
    const QRect inside = QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr)
                             .adjusted(0.999, 0.999, -0.999, -0.999)
                             .toAlignedRect();
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        QImage out(QSize(92, 70) * dpr, QImage::Format_RGB32);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::magenta);
        QPainter p(&out);
        paintTransition(p, area, from, to, kind, t, Qt::black);
        p.end();
        const QRgb end = step == 0 ? qRgb(255, 0, 0) : step == 20 ? qRgb(0, 0, 255) : 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb c = out.pixel(x, y);
                if (c == qRgb(255, 0, 255) || (end && c != end))
                    QFAIL(qPrintable(QString("%1,%2 at t = %3 is %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(t)
                                         .arg(c, 8, 16, QChar(u'0'))));
            }
    }
}

void TestTransition::effectList()
{
    // At least twenty effects, each with a name of its own and an effect
    // number that gives it; the slide show's random numbers 1 .. 162 reach
    // every one of them and nothing else.
    QVERIFY(transitionCount() >= 20);
    QSet<QString> names;
    for (int i = 0; i < transitionCount(); ++i) {
        QVERIFY(transitionAt(i) != TransitionKind::None);
        QCOMPARE(transitionForEffect(transitionEffectFor(transitionAt(i))), transitionAt(i));
        names.insert(transitionName(i));
    }
    QCOMPARE(names.size(), transitionCount());
    QVERIFY(!names.contains(QString()));
    QCOMPARE(transitionAt(-1), TransitionKind::None);
    QCOMPARE(transitionAt(transitionCount()), TransitionKind::None);
    QVERIFY(transitionName(transitionCount()).isEmpty());

    QSet<int> reached;
    for (int e = 1; e <= 162; ++e) {
        const int kind = int(transitionForEffect(e));
        QVERIFY(kind >= 1 && kind <= transitionCount());
        reached.insert(kind);
    }
    QCOMPARE(reached.size(), transitionCount());
}

QTEST_GUILESS_MAIN(TestTransition)
#include "tst_transition.moc"
