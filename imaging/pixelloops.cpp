/*
 * Out-of-line helpers of the PixelLoops templates: conversion to the 32-bit working format,
 * allocation of result pictures (in huge pages on Linux when the system offers them), the
 * translation of a selection into an Area, and the merge of a filtered rectangle back into its
 * source. mapPixels allocates its result with newImage(like); filterSelected ends in
 * mergeSelected.
 */
#include "pixelloops.h"

#include <QColorSpace>

#include <cstring>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace PixelLoops {

QImage working(const QImage &image)
{
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // When the format already matches, the picture is returned as is and shares its data.
    return image.format() == f ? image : image.convertToFormat(f);
}

#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
namespace {

// What munmap needs: base is the mmap start, not the aligned pixel pointer handed to QImage.
struct Mapping
{
    void *base;
    size_t length;
};

// QImage calls this when the last copy releases the buffer; it unmaps the whole mapping and frees
// the record.
void unmapPixels(void *info)
{
    auto *m = static_cast<Mapping *>(info);
    munmap(m->base, m->length);
    delete m;
}

} // namespace
#endif

QImage newImage(const QSize &size, QImage::Format format)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr size_t hugePage = size_t(2) << 20;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Lines rounded up to a multiple of 4 bytes: 1001 pixels at 24 bits give (24024 + 31) / 32 × 4
    // = 3004 bytes.
    const size_t bpl = (size_t(std::max(0, size.width())) * size_t(depth) + 31) / 32 * 4;
    const size_t bytes = bpl * size_t(std::max(0, size.height()));
    // Only pictures of at least four huge pages (8 MB) with 8 or more bits per pixel take this
    // path.
    if (depth >= 8 && bytes >= 4 * hugePage && format != QImage::Format_Indexed8) {
        // One extra huge page, so rounding the start up to a 2 MB boundary still leaves bytes for
        // the pixels.
        const size_t length = bytes + hugePage;
        void *base =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            // Huge pages start on their own size.
            const quintptr start =
                (reinterpret_cast<quintptr>(base) + hugePage - 1) & ~quintptr(hugePage - 1);
            auto *pixels = reinterpret_cast<uchar *>(start);
            madvise(pixels, bytes, MADV_HUGEPAGE);
            auto *mapping = new Mapping{base, length};
            QImage image(pixels, size.width(), size.height(), qsizetype(bpl), format, unmapPixels,
                         mapping);
            if (!image.isNull())
                return image;
            // When the QImage could not be built, the mapping is released here and a plain
            // allocation is tried instead.
            unmapPixels(mapping);
        }
    }
#endif
    return QImage(size, format);
}

QImage newImage(const QImage &like)
{
    QImage out = newImage(like.size(), like.format());
    if (out.isNull())
        return out;
    out.setDotsPerMeterX(like.dotsPerMeterX());
    out.setDotsPerMeterY(like.dotsPerMeterY());
    out.setOffset(like.offset());
    out.setDevicePixelRatio(like.devicePixelRatio());
    out.setColorSpace(like.colorSpace());
    const QStringList keys = like.textKeys();
    for (const QString &key : keys)
        out.setText(key, like.text(key));
    return out;
}

Area areaFor(const QSize &size, const Selection &sel)
{
    Area a;
    a.bounds = sel.boundsIn(size);
    if (!sel.isPlainRect(size) && !a.bounds.isEmpty())
        a.mask = sel.maskFor(size);
    return a;
}

QImage mergeSelected(const QImage &src, const QImage &filtered, const Area &area)
{
    const QRect b = area.bounds;
    // When filtered covers the whole picture in the same format with no mask, it is the result,
    // and no copy is made.
    if (b == src.rect() && area.mask.isNull() && filtered.size() == src.size() &&
        filtered.format() == src.format())
        return filtered;
    QImage out = src;
    // bits() detaches out from src, so src is left unchanged.
    const Rows rows(out);
    if (!rows.base)
        return QImage(); // out of memory
    forRows(b.top(), b.bottom() + 1, b.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb *d = rows[y];
            const QRgb *s = reinterpret_cast<const QRgb *>(filtered.constScanLine(y - b.top()));
            const uchar *m = area.maskRow(y);
            if (!m) {
                std::memcpy(d + b.left(), s, size_t(b.width()) * 4);
                continue;
            }
            for (int x = b.left(); x <= b.right(); ++x)
                if (m[x] >= 128)
                    d[x] = s[x - b.left()];
        }
    });
    return out;
}

} // namespace PixelLoops
