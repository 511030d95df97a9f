#include "gifwriter.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

struct Bin
{
    quint32 count = 0;
    quint64 r = 0, g = 0, b = 0;
};

struct Box
{
    std::vector<int> keys; // 15-bit colour keys of the bins in the box
    quint64 weight = 0;
};

int key15(QRgb c)
{
    return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3);
}

int channel(int key, int axis)
{
    return (key >> (10 - 5 * axis)) & 31;
}

// Median cut over a 15-bit histogram; each palette colour is the mean of the
// pixels in its box.
QList<QRgb> medianCut(const std::vector<Bin> &bins, int colours)
{
    std::vector<Box> boxes(1);
    for (int k = 0; k < 32768; ++k)
        if (bins[size_t(k)].count) {
            boxes[0].keys.push_back(k);
            boxes[0].weight += bins[size_t(k)].count;
        }
    while (int(boxes.size()) < colours) {
        // Split the heaviest box that still has more than one colour.
        int best = -1;
        quint64 bestScore = 0;
        int bestAxis = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            const Box &b = boxes[size_t(i)];
            if (b.keys.size() < 2)
                continue;
            std::array<int, 3> lo{31, 31, 31}, hi{0, 0, 0};
            for (int k : b.keys)
                for (int a = 0; a < 3; ++a) {
                    lo[size_t(a)] = std::min(lo[size_t(a)], channel(k, a));
                    hi[size_t(a)] = std::max(hi[size_t(a)], channel(k, a));
                }
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (hi[size_t(a)] - lo[size_t(a)] > hi[size_t(axis)] - lo[size_t(axis)])
                    axis = a;
            const quint64 score = b.weight * quint64(hi[size_t(axis)] - lo[size_t(axis)] + 1);
            if (score > bestScore) {
                bestScore = score;
                best = i;
                bestAxis = axis;
            }
        }
        if (best < 0)
            break;
        Box &b = boxes[size_t(best)];
        std::sort(b.keys.begin(), b.keys.end(),
                  [&](int x, int y) { return channel(x, bestAxis) < channel(y, bestAxis); });
        quint64 acc = 0;
        size_t cut = 1;
        for (size_t i = 0; i + 1 < b.keys.size(); ++i) {
            acc += bins[size_t(b.keys[i])].count;
            cut = i + 1;
            if (acc * 2 >= b.weight)
                break;
        }
        Box upper;
        upper.keys.assign(b.keys.begin() + long(cut), b.keys.end());
        b.keys.resize(cut);
        b.weight = 0;
        for (int k : b.keys)
            b.weight += bins[size_t(k)].count;
        for (int k : upper.keys)
            upper.weight += bins[size_t(k)].count;
        boxes.push_back(std::move(upper));
    }
    QList<QRgb> palette;
    for (const Box &b : boxes) {
        quint64 n = 0, r = 0, g = 0, bl = 0;
        for (int k : b.keys) {
            const Bin &bin = bins[size_t(k)];
            n += bin.count;
            r += bin.r;
            g += bin.g;
            bl += bin.b;
        }
        if (n)
            palette << qRgb(int(r / n), int(g / n), int(bl / n));
    }
    return palette;
}

int nearest(const QList<QRgb> &palette, int r, int g, int b)
{
    int best = 0, bestDist = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g,
                  db = qBlue(palette[i]) - b;
        const int dist = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return best;
}

// Codes go out least significant bit first, in sub-blocks of up to 255 bytes.
struct CodeWriter
{
    QByteArray &out;
    QByteArray block;
    quint32 acc = 0;
    int bits = 0;

    void put(int code, int size)
    {
        acc |= quint32(code) << bits;
        bits += size;
        while (bits >= 8) {
            push(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    void push(char c)
    {
        block.append(c);
        if (block.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (block.isEmpty())
            return;
        out.append(char(block.size()));
        out.append(block);
        block.clear();
    }
    void finish()
    {
        if (bits > 0)
            push(char(acc & 0xFF));
        acc = 0;
        bits = 0;
        flushBlock();
        out.append('\0');
    }
};

void lzw(QByteArray &out, const std::vector<uchar> &indices, int minCodeSize)
{
    out.append(char(minCodeSize));
    CodeWriter w{out, QByteArray()};
    const int clear = 1 << minCodeSize;
    int codeSize = minCodeSize + 1;
    int maxCode = clear + 1;

    // Open-addressed dictionary of (prefix code, next index) -> code.
    constexpr int kTable = 8192;
    std::vector<qint32> keys(kTable, -1);
    std::vector<qint16> codes(kTable, 0);
    auto reset = [&] { std::fill(keys.begin(), keys.end(), -1); };

    w.put(clear, codeSize);
    int current = -1;
    for (uchar px : indices) {
        if (current < 0) {
            current = px;
            continue;
        }
        const qint32 key = current << 8 | px;
        int slot = int((quint32(key) * 2654435761u) >> 19) & (kTable - 1);
        while (keys[size_t(slot)] != -1 && keys[size_t(slot)] != key)
            slot = (slot + 1) & (kTable - 1);
        if (keys[size_t(slot)] == key) {
            current = codes[size_t(slot)];
            continue;
        }
        w.put(current, codeSize);
        ++maxCode;
        keys[size_t(slot)] = key;
        codes[size_t(slot)] = qint16(maxCode);
        if (maxCode >= (1 << codeSize))
            ++codeSize;
        if (maxCode == 4095) {
            // The table is full: start over.
            w.put(clear, codeSize);
            reset();
            codeSize = minCodeSize + 1;
            maxCode = clear + 1;
        }
        current = px;
    }
    if (current >= 0)
        w.put(current, codeSize);
    w.put(clear, codeSize);
    w.put(clear + 1, codeSize);
    w.finish();
}

void put16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

} // namespace

QByteArray encodeGif(const QImage &source)
{
    if (source.isNull() || source.width() > 65535 || source.height() > 65535)
        return {};
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const int w = image.width(), h = image.height();

    bool transparent = false;
    QHash<QRgb, int> exact;
    bool tooMany = false;
    std::vector<Bin> bins(32768);
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(px[x]) < 128) {
                transparent = true;
                continue;
            }
            const QRgb c = px[x] | 0xFF000000u;
            if (!tooMany && !exact.contains(c)) {
                if (exact.size() >= 256)
                    tooMany = true;
                else
                    exact.insert(c, int(exact.size()));
            }
            Bin &b = bins[size_t(key15(c))];
            ++b.count;
            b.r += quint64(qRed(c));
            b.g += quint64(qGreen(c));
            b.b += quint64(qBlue(c));
        }
    }
    const int limit = transparent ? 255 : 256;
    tooMany = tooMany || exact.size() > limit;

    QList<QRgb> palette;
    if (!tooMany) {
        palette.resize(exact.size());
        for (auto it = exact.cbegin(); it != exact.cend(); ++it)
            palette[it.value()] = it.key();
    } else {
        palette = medianCut(bins, limit);
    }
    if (palette.isEmpty())
        palette << qRgb(0, 0, 0);
    const int transparentIndex = transparent ? int(palette.size()) : -1;
    if (transparent)
        palette << qRgb(0, 0, 0);
    int tableBits = 1;
    while ((1 << tableBits) < palette.size())
        ++tableBits;

    std::vector<uchar> indices(static_cast<size_t>(w) * size_t(h));
    if (!tooMany) {
        for (int y = 0; y < h; ++y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                indices[size_t(y) * w + x] = uchar(
                    qAlpha(px[x]) < 128 ? transparentIndex : exact.value(px[x] | 0xFF000000u));
        }
    } else {
        // Floyd-Steinberg: the rounding error of each pixel goes to its neighbours.
        std::vector<int> lookup(32768 * 8, -1); // 18-bit colour keys to palette indices
        std::vector<int> errCur(static_cast<size_t>(w + 2) * 3, 0), errNext(size_t(w + 2) * 3, 0);
        for (int y = 0; y < h; ++y) {
            const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            std::fill(errNext.begin(), errNext.end(), 0);
            for (int x = 0; x < w; ++x) {
                if (qAlpha(px[x]) < 128) {
                    indices[size_t(y) * w + x] = uchar(transparentIndex);
                    continue;
                }
                int *e = &errCur[size_t(x + 1) * 3];
                const int r = std::clamp(qRed(px[x]) + e[0] / 16, 0, 255);
                const int g = std::clamp(qGreen(px[x]) + e[1] / 16, 0, 255);
                const int b = std::clamp(qBlue(px[x]) + e[2] / 16, 0, 255);
                const int key = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
                int &idx = lookup[size_t(key)];
                if (idx < 0)
                    idx = nearest(palette, r, g, b);
                indices[size_t(y) * w + x] = uchar(idx);
                const int er = r - qRed(palette[idx]), eg = g - qGreen(palette[idx]),
                          eb = b - qBlue(palette[idx]);
                const int d[3] = {er, eg, eb};
                for (int c = 0; c < 3; ++c) {
                    errCur[size_t(x + 2) * 3 + c] += d[c] * 7;
                    errNext[size_t(x) * 3 + c] += d[c] * 3;
                    errNext[size_t(x + 1) * 3 + c] += d[c] * 5;
                    errNext[size_t(x + 2) * 3 + c] += d[c];
                }
            }
            std::swap(errCur, errNext);
        }
    }

    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    out.append(char(0x80 | 0x70 | (tableBits - 1))); // global table, 8-bit colour resolution
    out.append('\0');                                // background colour
    out.append('\0');                                // aspect ratio
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (transparent) {
        out.append("\x21\xF9\x04\x01\0\0", 6);
        out.append(char(transparentIndex));
        out.append('\0');
    }
    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, w);
    put16(out, h);
    out.append('\0');
    lzw(out, indices, std::max(2, tableBits));
    out.append(';');
    return out;
}
