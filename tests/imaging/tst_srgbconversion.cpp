/*
 * Checks convertToSrgb against lcms. lcms builds matrix-shaper ICC profiles in memory, and a
 * picture holding every 24-bit colour once is converted both ways, then compared channel by
 * channel. Each profile is serialised to bytes, so convertToSrgb receives it just as it would an
 * embedded profile. lcmsReference performs the reference transform row by row, in place.
 */
#include "colorprofile.h"

#include <QColorSpace>
#include <QtTest>

#include <lcms2.h>

// Pictures with an embedded RGB profile are converted to sRGB on their own
// fast path for matrix-shaper profiles, spread over threads: every colour
// must come out within one level of lcms's own conversion, alpha untouched,
// and an sRGB profile by any name must leave the pixels as they are.

namespace {

QByteArray saveProfile(cmsHPROFILE profile)
{
    // The first save, with no buffer, only reports the size; the second writes into a buffer of
    // that size. The profile is closed here, so callers hand it over.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A matrix-shaper profile from primaries, a white point and one curve.
QByteArray rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve *curve)
{
    // The same curve serves all three channels and is freed once the profile has been saved, so
    // callers must not use it afterwards.
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const QByteArray icc = saveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return icc;
}

cmsToneCurve *gammaCurve(double g)
{
    return cmsBuildGamma(nullptr, g);
}

cmsToneCurve *srgbCurve()
{
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
const cmsCIExyY kD50{0.3457, 0.3585, 1.0};

// Every 24-bit colour once, with varying alpha.
QImage allColours()
{
    QImage image(4096, 4096, QImage::Format_ARGB32);
    for (int y = 0; y < 4096; ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 4096; ++x) {
            // 4096 x 4096 is 2^24 pixels, so c runs through every RGB value exactly once. Alpha
            // cycles with x + y; for example, pixel (1, 2) gets colour 0x002001 and alpha 3.
            const uint c = uint(y) * 4096 + uint(x);
            px[x] = (c & 0xFFFFFFu) | (uint((x + y) & 0xFF) << 24);
        }
    }
    return image;
}

QImage lcmsReference(const QImage &source, const QByteArray &icc)
{
    QImage image = source;
    cmsHPROFILE src = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE dst = cmsCreate_sRGBProfile();
    // On little-endian machines a QRgb word lies in memory as B, G, R, A, hence TYPE_BGRA_8;
    // cmsFLAGS_COPY_ALPHA carries alpha across unchanged.
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_BGRA_8, dst, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_COPY_ALPHA);
    for (int y = 0; y < image.height(); ++y)
        cmsDoTransform(t, image.scanLine(y), image.scanLine(y), cmsUInt32Number(image.width()));
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return image;
}

} // namespace

class TestSrgbConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withinOneLevelOfLcms_data()
    {
        QTest::addColumn<QByteArray>("icc");
        QTest::newRow("Adobe RGB") << rgbProfile(
            kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, gammaCurve(563 / 256.0));
        QTest::newRow("Display P3") << rgbProfile(
            kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgbCurve());
        QTest::newRow("ProPhoto") << rgbProfile(
            kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, gammaCurve(1.8));
    }
    void withinOneLevelOfLcms()
    {
        QFETCH(QByteArray, icc);
        const QImage source = allColours();
        const QImage expected = lcmsReference(source, icc);
        QImage image = source;
        convertToSrgb(image, icc);
        QCOMPARE(image.size(), source.size());
        QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        int worst = 0;
        qint64 changed = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *got = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
            const auto *was = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(qAlpha(got[x]), qAlpha(was[x]));
                worst = std::max({worst, std::abs(qRed(got[x]) - qRed(want[x])),
                                  std::abs(qGreen(got[x]) - qGreen(want[x])),
                                  std::abs(qBlue(got[x]) - qBlue(want[x]))});
                changed += (got[x] & 0xFFFFFFu) != (was[x] & 0xFFFFFFu);
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("off by %1 levels").arg(worst)));
        // More than half of the 16,777,216 pixels must change, so a convertToSrgb that leaves the
        // pixels alone cannot pass on closeness alone.
        QVERIFY(changed > image.width() * qint64(image.height()) / 2); // it was converted
    }

    void srgbByAnyNameChangesNothing()
    {
        const QImage source = allColours().convertToFormat(QImage::Format_RGB32);
        for (const QByteArray &icc :
             {saveProfile(cmsCreate_sRGBProfile()),
              rgbProfile(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, srgbCurve())}) {
            QImage image = source;
            convertToSrgb(image, icc);
            // convertToSrgb tags its result as sRGB, so the source's colour space is put back and
            // the comparison turns on the pixels.
            image.setColorSpace(source.colorSpace());
            QVERIFY(image == source);
        }
    }
};

QTEST_GUILESS_MAIN(TestSrgbConversion)
#include "tst_srgbconversion.moc"
