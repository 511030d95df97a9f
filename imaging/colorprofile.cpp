#include "colorprofile.h"

#include <QColorSpace>

#include <lcms2.h>

#include <memory>
#include <vector>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kArgb32 = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kArgb32 = TYPE_ARGB_8;
#endif

struct ProfileCloser
{
    void operator()(void *p) const { cmsCloseProfile(p); }
};
struct TransformDeleter
{
    void operator()(void *t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(const QByteArray &icc)
{
    if (icc.size() < 132) // header and tag count
        return Profile();
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

bool isSrgb(const QByteArray &icc)
{
    const QColorSpace cs = QColorSpace::fromIccProfile(icc);
    return cs.isValid() && cs == QColorSpace(QColorSpace::SRgb);
}

} // namespace

void convertToSrgb(QImage &image, const QByteArray &iccIn)
{
    if (image.isNull())
        return;
    QByteArray icc = iccIn;
    if (icc.isEmpty()) {
        const QColorSpace cs = image.colorSpace();
        if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb))
            return;
        icc = cs.iccProfile();
        if (icc.isEmpty()) {
            // A colour space built from PNG gamma and chromaticity chunks has no
            // profile bytes; Qt converts those itself.
            if (image.format() == QImage::Format_Indexed8 ||
                image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
                image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                      : QImage::Format_RGB32);
            image.convertToColorSpace(QColorSpace::SRgb);
            return;
        }
    }
    if (isSrgb(icc)) {
        image.setColorSpace(QColorSpace::SRgb);
        return;
    }
    const Profile src = openProfile(icc);
    if (!src || cmsGetColorSpace(src.get()) != cmsSigRgbData)
        return;
    const Profile dst(cmsCreate_sRGBProfile());
    const bool alpha = image.hasAlphaChannel();
    const Transform t(cmsCreateTransform(src.get(), kArgb32, dst.get(), kArgb32, INTENT_PERCEPTUAL,
                                         alpha ? cmsFLAGS_COPY_ALPHA : 0));
    if (!t)
        return;
    // lcms works on straight (not premultiplied) alpha.
    const QImage::Format fmt = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != fmt)
        image = image.convertToFormat(fmt);
    if (image.isNull())
        return;
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        cmsDoTransform(t.get(), line, line, cmsUInt32Number(image.width()));
    }
    image.setColorSpace(QColorSpace::SRgb);
}

void convertCmykToRgb(QImage &image, bool inverted, const QByteArray &icc)
{
    if (image.isNull() || image.depth() != 32)
        return;
    const int w = image.width();
    std::vector<uchar> row(static_cast<size_t>(w) * 4);

    const Profile src = openProfile(icc);
    Transform t;
    if (src && cmsGetColorSpace(src.get()) == cmsSigCmykData) {
        const Profile dst(cmsCreate_sRGBProfile());
        t.reset(cmsCreateTransform(src.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, dst.get(),
                                   kArgb32, INTENT_PERCEPTUAL, 0));
    }
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        memcpy(row.data(), line, row.size());
        auto *out = reinterpret_cast<QRgb *>(line);
        if (t) {
            cmsDoTransform(t.get(), row.data(), line, cmsUInt32Number(w));
            for (int x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int c = row[size_t(x) * 4], m = row[size_t(x) * 4 + 1], ye = row[size_t(x) * 4 + 2],
                k = row[size_t(x) * 4 + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            // Now 255 means no ink.
            out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
        }
    }
    image.setColorSpace(QColorSpace::SRgb);
}

void convertLabToRgb(QImage &image)
{
    if (image.isNull() || image.depth() != 32)
        return;
    const int w = image.width();
    std::vector<uchar> row(static_cast<size_t>(w) * 3);
    std::vector<QRgb> alpha(static_cast<size_t>(w));
    const Profile src(cmsCreateLab4Profile(nullptr));
    const Profile dst(cmsCreate_sRGBProfile());
    const Transform t(
        cmsCreateTransform(src.get(), TYPE_Lab_8, dst.get(), kArgb32, INTENT_PERCEPTUAL, 0));
    if (!t)
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = uchar(qRed(px[x]));
            row[size_t(x) * 3 + 1] = uchar(qGreen(px[x]));
            row[size_t(x) * 3 + 2] = uchar(qBlue(px[x]));
        }
        for (int x = 0; x < w; ++x)
            alpha[size_t(x)] = px[x] & 0xFF000000u;
        cmsDoTransform(t.get(), row.data(), px, cmsUInt32Number(w));
        for (int x = 0; x < w; ++x)
            px[x] = (px[x] & 0x00FFFFFFu) | alpha[size_t(x)];
    }
    image.setColorSpace(QColorSpace::SRgb);
}
