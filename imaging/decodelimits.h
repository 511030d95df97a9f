#pragma once

#include <QtGlobal>

#include <limits>

// Size arithmetic for readers, in checked 64-bit terms: a header's numbers
// are whatever a file says, and a product of them must never wrap.

// a * b, or -1 when either is negative or the product does not fit.
inline qint64 checkedProduct(qint64 a, qint64 b)
{
    if (a < 0 || b < 0)
        return -1;
    if (a != 0 && b > std::numeric_limits<qint64>::max() / a)
        return -1;
    return a * b;
}

inline qint64 checkedProduct(qint64 a, qint64 b, qint64 c)
{
    const qint64 ab = checkedProduct(a, b);
    return ab < 0 ? -1 : checkedProduct(ab, c);
}

// Pictures up to this size are allocated whatever their data holds: a small
// truncated file still shows what it has.
constexpr qint64 kSmallPictureBytes = qint64(16) << 20;

// Whether a picture needing `pictureBytes` of decoded data may be allocated
// when the file's data can give at most `fillableBytes` of it (its stored
// size, or what its compression can expand to at the very most). A large
// picture is refused unless its data can fill at least a quarter of it, so a
// tiny file that declares a huge picture never costs more than a few times
// its own size in memory.
inline bool dataCanFillPicture(qint64 pictureBytes, qint64 fillableBytes)
{
    if (pictureBytes < 0)
        return false;
    if (pictureBytes <= kSmallPictureBytes)
        return true;
    const qint64 quarter = pictureBytes / 4;
    return fillableBytes >= quarter;
}

// The most that deflate (zip) data can expand to: about 1032 times its size.
inline qint64 maxInflatedBytes(qint64 compressedBytes)
{
    const qint64 n = checkedProduct(compressedBytes, 1032);
    return n < 0 ? std::numeric_limits<qint64>::max() : n + 1024;
}
