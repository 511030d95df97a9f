/*
 * Runs each picture operation on a generated RGB32 picture that carries a resolution, an offset, a
 * Display P3 colour space and a text entry, then checks that the result keeps all of them. The
 * data function crosses nine operations with two sizes, which gives eighteen rows. The test
 * function builds the picture, calls the operation once and compares each piece of metadata.
 */
#include "processing.h"

#include <QColorSpace>
#include <QtTest>

#include <functional>

// A picture operation changes pixels only: its result keeps the resolution,
// offset, colour space and texts of the picture it was given, large or
// small, whatever pixels the result was made in.

using Operation = std::function<QImage(const QImage &)>;
// Registering the std::function type lets it serve as a column of test data and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Operation)

class TestResultMetadata : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsMetadata_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QSize>("size");
        const QList<std::pair<const char *, Operation>> operations = {
            {"negative", [](const QImage &i) { return negative(i); }},
            {"grey", [](const QImage &i) { return convertToGray(i); }},
            {"equalize", [](const QImage &i) { return histAutoEqualize(i); }},
            {"intensity", [](const QImage &i) { return intensity(i, 20); }},
            {"contrast", [](const QImage &i) { return contrast(i, 20); }},
            {"rgb", [](const QImage &i) { return intensityRGBall(i, 10, -10, 5); }},
            {"hsl", [](const QImage &i) { return hsLvar(i, 30, 10, 0); }},
            {"blur", [](const QImage &i) { return blur(i, 2.5); }},
            {"filter", [](const QImage &i) { return applyFilter(i, embossKernel()); }},
        };
        // 2000 x 1500 is held in huge pages where the system has them.
        for (const QSize size : {QSize(64, 48), QSize(2000, 1500)})
            for (const auto &[name, op] : operations)
                QTest::addRow("%s %dx%d", name, size.width(), size.height()) << op << size;
    }
    void keepsMetadata()
    {
        QFETCH(Operation, operation);
        QFETCH(QSize, size);
        // Every channel follows the coordinates, so no picture is flat and each operation has
        // pixels to change; at 64 x 48, red runs from 0 to 63 and blue from 0 to 110.
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        image.setDotsPerMeterX(11811); // 300 dpi
        image.setDotsPerMeterY(5906);
        image.setOffset(QPoint(3, 4));
        image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        image.setText(QStringLiteral("Comment"), QStringLiteral("by the lake"));

        const QImage out = operation(image);
        QVERIFY(!out.isNull());
        // Requiring a changed result stops an operation that hands back its input untouched from
        // passing on metadata alone.
        QVERIFY(out != image);
        QCOMPARE(out.dotsPerMeterX(), 11811);
        QCOMPARE(out.dotsPerMeterY(), 5906);
        QCOMPARE(out.offset(), QPoint(3, 4));
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        QCOMPARE(out.text(QStringLiteral("Comment")), QStringLiteral("by the lake"));
    }
};

QTEST_GUILESS_MAIN(TestResultMetadata)
#include "tst_resultmetadata.moc"
