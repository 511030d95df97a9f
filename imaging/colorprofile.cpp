/*
 * Converts decoded pictures to sRGB with Little CMS (lcms2), and CMYK or Lab pictures to RGB.
 * convertToSrgb first tries a fixed-point matrix-shaper built from the profile's tags and
 * otherwise falls back to a general lcms transform. Either one runs in place over row bands that
 * forRowBands hands to helper threads, all writing into one detached pixel buffer. Profiles and
 * transforms are owned by unique_ptr wrappers, so every early return closes them.
 */
#include "colorprofile.h"

#include <QColorSpace>
#include <QThread>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// QRgb pixels lie in memory as B, G, R, A bytes on little-endian machines and as A, R, G, B on
// big-endian ones; this format tells lcms which.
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
    // 132 bytes is the 128-byte header plus the 4-byte tag count. A null profile makes callers
    // leave the picture alone or use their fallback.
    if (icc.size() < 132) // header and tag count
        return Profile();
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

bool isSrgb(const QByteArray &icc)
{
    const QColorSpace cs = QColorSpace::fromIccProfile(icc);
    return cs.isValid() && cs == QColorSpace(QColorSpace::SRgb);
}

// Runs work(firstRow, endRow) over the picture's rows, spread over the
// processor's cores when the picture is large enough to be worth a thread.
template <typename Work> void forRowBands(int height, qint64 pixels, Work work)
{
    // Example: 3000 × 2000 pixels on a 12-core machine give 8 threads and bands of 250 rows. Under
    // a million pixels, the whole picture is one band on the calling thread.
    const int threads = pixels >= 1000000 ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    const int per = (height + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads));
    // Rows no thread could be started for (the process is at its limit of
    // threads or of memory) are done here.
    int done = std::min(height, per);
    // The t * per < height test drops empty bands: height 10 with 8 threads gives bands of 2 rows
    // and helpers only for t = 1..4.
    for (int t = 1; t < threads && t * per < height; ++t) {
        try {
            helpers.emplace_back(work, t * per, std::min(height, (t + 1) * per));
        } catch (const std::system_error &) {
            break;
        }
        // done advances only once a thread has started, so after a failed start it marks the first
        // row no band covers.
        done = std::min(height, (t + 1) * per);
    }
    // The calling thread does the first band while the helpers run, then any rows left by a failed
    // start.
    work(0, std::min(height, per));
    if (done < height)
        work(done, height);
    for (std::thread &h : helpers)
        h.join();
}

// A profile made of three tone curves and a matrix (what cameras and
// editors embed: Adobe RGB, Display P3, ProPhoto ...) converted to sRGB in
// fixed point: each channel through its curve to 14-bit linear light, the
// three through one matrix, each back through sRGB's curve. Within one
// level of lcms's own result, several times faster.
class MatrixShaper
{
public:
    static constexpr int kLinearMax = 16383; // 14 bits of linear light
    static constexpr int kMatrixOne = 4096;  // 1.12 fixed point

    // False when the profile is no matrix-shaper or its matrix is unusable.
    bool build(cmsHPROFILE src, cmsHPROFILE dst)
    {
        double s[3][3], d[3][3];
        cmsToneCurve *curves[3];
        if (!cmsIsMatrixShaper(src) || !readMatrix(src, s) || !readMatrix(dst, d) ||
            !readCurves(src, curves))
            return false;
        cmsToneCurve *dstCurves[3];
        if (!readCurves(dst, dstCurves))
            return false;
        double inv[3][3];
        if (!invert(d, inv))
            return false;
        for (int r = 0; r < 3; ++r) {
            double rowSum = 0;
            for (int c = 0; c < 3; ++c) {
                // inv(dst) × src maps the source's linear RGB through XYZ into sRGB's linear RGB.
                const double m = inv[r][0] * s[0][c] + inv[r][1] * s[1][c] + inv[r][2] * s[2][c];
                rowSum += std::abs(m);
                m_matrix[r][c] = int(std::lround(m * kMatrixOne));
                m_identity = m_identity && std::abs(m - (r == c ? 1.0 : 0.0)) < 1e-3;
            }
            // No entry exceeds its row's sum. With 4096 for 1.0 and inputs up to 16383, a row
            // stays below 16 × 4096 × 16383 ≈ 1.07e9, within int's 2.1e9. The negated test also
            // refuses a NaN matrix.
            if (!(rowSum < 16)) // the sums below stay within 32 bits
                return false;
        }
        // m_in turns each 8-bit source value into linear light on 0..16383 through that channel's
        // own curve.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                m_in[c][v] = quint16(std::clamp(
                    std::lround(cmsEvalToneCurveFloat(curves[c], float(v / 255.0)) * kLinearMax),
                    0L, long(kLinearMax)));
        // sRGB's three curves are one.
        cmsToneCurve *back = cmsReverseToneCurve(dstCurves[1]);
        if (!back)
            return false;
        // The reversed curve maps linear light back to an 8-bit sRGB value, tabulated for every
        // 14-bit level.
        for (int i = 0; i <= kLinearMax; ++i)
            m_out[i] = uchar(std::clamp(
                std::lround(cmsEvalToneCurveFloat(back, float(double(i) / kLinearMax)) * 255), 0L,
                255L));
        cmsFreeToneCurve(back);
        // A near-identity matrix counts as identity only if each of the 768 input values also
        // survives the round trip through m_in and m_out unchanged.
        if (m_identity) // an sRGB profile under another name changes no pixel
            for (int c = 0; c < 3 && m_identity; ++c)
                for (int v = 0; v < 256 && m_identity; ++v)
                    m_identity = m_out[m_in[c][v]] == v;
        return true;
    }

    bool isIdentity() const { return m_identity; }

    // Rows [firstRow, endRow) of 32-bit pixels.
    void apply(uchar *bits, qsizetype bytesPerLine, int w, int firstRow, int endRow) const
    {
        // Matrices with negative entries can leave 0..16383, so each result is clamped before it
        // indexes m_out.
        const auto clampLinear = [](int v) { return std::clamp(v, 0, int(kLinearMax)); };
        for (int y = firstRow; y < endRow; ++y) {
            auto *px = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
            for (int x = 0; x < w; ++x) {
                const QRgb p = px[x];
                const int r = m_in[0][qRed(p)], g = m_in[1][qGreen(p)], b = m_in[2][qBlue(p)];
                const int half = kMatrixOne / 2;
                // Adding half and shifting by 12 divides by 4096 with rounding: an identity row
                // turns 4096 × r back into r.
                const int nr = clampLinear(
                    (m_matrix[0][0] * r + m_matrix[0][1] * g + m_matrix[0][2] * b + half) >> 12);
                const int ng = clampLinear(
                    (m_matrix[1][0] * r + m_matrix[1][1] * g + m_matrix[1][2] * b + half) >> 12);
                const int nb = clampLinear(
                    (m_matrix[2][0] * r + m_matrix[2][1] * g + m_matrix[2][2] * b + half) >> 12);
                // The alpha byte passes through untouched.
                px[x] = (p & 0xFF000000u) | (QRgb(m_out[nr]) << 16) | (QRgb(m_out[ng]) << 8) |
                        QRgb(m_out[nb]);
            }
        }
    }

private:
    static bool readMatrix(cmsHPROFILE p, double m[3][3])
    {
        const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
        for (int c = 0; c < 3; ++c) {
            const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, tags[c]));
            if (!xyz)
                return false;
            m[0][c] = xyz->X;
            m[1][c] = xyz->Y;
            m[2][c] = xyz->Z;
        }
        return true;
    }
    static bool readCurves(cmsHPROFILE p, cmsToneCurve *curves[3])
    {
        const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int c = 0; c < 3; ++c) {
            curves[c] = static_cast<cmsToneCurve *>(cmsReadTag(p, tags[c]));
            if (!curves[c])
                return false;
        }
        return true;
    }
    static bool invert(const double m[3][3], double out[3][3])
    {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        // Negated so that a NaN determinant is refused as well as a singular matrix.
        if (!(std::abs(det) > 1e-9))
            return false;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r), transposed.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
            }
        return true;
    }

    quint16 m_in[3][256] = {};
    int m_matrix[3][3] = {};
    uchar m_out[kLinearMax + 1] = {};
    bool m_identity = true;
};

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
    // A profile Qt takes for sRGB only relabels the picture, without touching a pixel.
    if (isSrgb(icc)) {
        image.setColorSpace(QColorSpace::SRgb);
        return;
    }
    const Profile src = openProfile(icc);
    // Grey, CMYK and other non-RGB profiles leave the picture as it is.
    if (!src || cmsGetColorSpace(src.get()) != cmsSigRgbData)
        return;
    const Profile dst(cmsCreate_sRGBProfile());
    const bool alpha = image.hasAlphaChannel();
    // The shaper holds about 18 KB of tables; make_unique keeps them off the stack.
    const auto shaper = std::make_unique<MatrixShaper>();
    const bool fast = shaper->build(src.get(), dst.get());
    if (fast && shaper->isIdentity()) {
        image.setColorSpace(QColorSpace::SRgb);
        return;
    }
    // With no cache, one lcms transform serves several threads.
    Transform t;
    if (!fast) {
        // COPY_ALPHA carries the alpha byte through the transform for pictures that have one.
        t.reset(cmsCreateTransform(src.get(), kArgb32, dst.get(), kArgb32, INTENT_PERCEPTUAL,
                                   cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0)));
        if (!t)
            return;
    }
    // Both work on straight (not premultiplied) alpha.
    const QImage::Format fmt = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != fmt)
        image = image.convertToFormat(fmt);
    if (image.isNull())
        return;
    uchar *bits = image.bits(); // detached here, not in the threads
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int w = image.width();
    // Pixels are counted in 64 bits so that width × height cannot overflow int before the thread
    // decision.
    forRowBands(image.height(), qint64(w) * image.height(), [&](int first, int end) {
        if (fast) {
            shaper->apply(bits, bytesPerLine, w, first, end);
            return;
        }
        for (int y = first; y < end; ++y) {
            uchar *line = bits + y * bytesPerLine;
            // The transform works in place, one whole row at a time.
            cmsDoTransform(t.get(), line, line, cmsUInt32Number(w));
        }
    });
    // Reached only after every band has been joined, so the label matches the converted pixels.
    image.setColorSpace(QColorSpace::SRgb);
}

void convertCmykToRgb(QImage &image, bool inverted, const QByteArray &icc)
{
    // Without a usable CMYK profile (none given, unreadable, or for another colour space), a plain
    // ink formula replaces lcms. Rows are done one at a time on the calling thread.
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
        // The inks are read from this copy while the scan line receives the RGB result.
        memcpy(row.data(), line, row.size());
        auto *out = reinterpret_cast<QRgb *>(line);
        if (t) {
            cmsDoTransform(t.get(), row.data(), line, cmsUInt32Number(w));
            // CMYK input has no alpha, so every converted pixel is made opaque.
            for (int x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int c = row[size_t(x) * 4], m = row[size_t(x) * 4 + 1], ye = row[size_t(x) * 4 + 2],
                k = row[size_t(x) * 4 + 3];
            // Non-inverted bytes mean 255 = full ink, so they are flipped first.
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
    // A transform that cannot be made leaves the picture unconverted and without the sRGB label.
    if (!t)
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Each row's L, a, b bytes are packed three per pixel for lcms and the alpha bytes are
        // saved. The transform then writes straight over the row's 32-bit pixels before the alpha
        // is put back.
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
