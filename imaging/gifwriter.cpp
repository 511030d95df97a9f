/*
 * Writes GIF89a files from QImages: each frame is first reduced to an indexed palette, then
 * LZW-compressed into the byte stream. quantizeFrame keeps a frame's exact colours when they fit
 * in the palette. Otherwise it builds a 15-bit histogram, picks the palette by median cut and maps
 * each pixel to its nearest colour, cached by an 18-bit key. encodeGif writes the header, the
 * first frame's palette as the global table, an optional loop block, and then for each frame an
 * optional graphic control block, an image descriptor, a local table after the first frame, and
 * the LZW data. BitPacker packs the codes into length-prefixed sub-blocks.
 */
#include "gifwriter.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// --- colour reduction ----------------------------------------------------------

// Median cut over a 5-bit-per-channel histogram.
struct Box
{
    // Inclusive bounds on each 5-bit channel axis (0..31); count is the number of pixels inside.
    int lo[3];
    int hi[3];
    qint64 count = 0;
};

// Packs the top 5 bits of each channel into a 15-bit histogram index; for example (200, 100, 50)
// gives r=25, g=12, b=6, so 25<<10 | 12<<5 | 6 = 25990.
int key15(QRgb c)
{
    return ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
}

// Colours are mapped to the palette at 6 bits a channel: the 5-bit boxes of
// the median cut are too coarse for it (smooth gradients lose a step), and
// error diffusion made photos half again as large without lowering the
// error.
int key18(QRgb c)
{
    // Indexes a lookup table of 1<<18 entries, red in the highest 6 bits.
    return ((qRed(c) >> 2) << 12) | ((qGreen(c) >> 2) << 6) | (qBlue(c) >> 2);
}

// Tightens a box to the occupied cells it contains and recounts its pixels; an empty box keeps its
// old bounds with count 0.
void shrink(Box &b, const std::vector<qint64> &hist)
{
    int lo[3] = {31, 31, 31};
    int hi[3] = {0, 0, 0};
    qint64 count = 0;
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
        for (int g = b.lo[1]; g <= b.hi[1]; ++g)
            for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                const qint64 n = hist[(r << 10) | (g << 5) | bl];
                if (!n)
                    continue;
                count += n;
                const int v[3] = {r, g, bl};
                for (int i = 0; i < 3; ++i) {
                    lo[i] = std::min(lo[i], v[i]);
                    hi[i] = std::max(hi[i], v[i]);
                }
            }
    b.count = count;
    if (count) {
        std::copy(lo, lo + 3, b.lo);
        std::copy(hi, hi + 3, b.hi);
    }
}

// sums holds, per 15-bit cell, the summed 8-bit red, green and blue of its pixels, so each palette
// entry is the true mean of its pixels rather than a box centre. An empty histogram yields an
// empty palette.
QList<QRgb> medianCut(const std::vector<qint64> &hist, std::vector<std::array<qint64, 3>> &sums,
                      int maxColours)
{
    std::vector<Box> boxes(1, Box{{0, 0, 0}, {31, 31, 31}, 0});
    shrink(boxes[0], hist);
    while (int(boxes.size()) < maxColours) {
        // Split the box with the most pixels that can still be split.
        int best = -1;
        qint64 bestScore = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            const Box &b = boxes[i];
            const int extent = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
            if (extent == 0)
                continue;
            // Weighting pixel count by the longest side favours splitting large, populous boxes;
            // single-cell boxes (extent 0) are never split.
            const qint64 score = b.count * extent;
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        // Every box is a single cell, so fewer than maxColours distinct cells exist and no split
        // can add a colour.
        if (best < 0)
            break;
        Box b = boxes[best];
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (b.hi[i] - b.lo[i] > b.hi[axis] - b.lo[axis])
                axis = i;
        // Count along the axis to find the median plane.
        std::vector<qint64> plane(32, 0);
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                    const int v[3] = {r, g, bl};
                    plane[v[axis]] += hist[(r << 10) | (g << 5) | bl];
                }
        qint64 acc = 0;
        int cut = b.lo[axis];
        // Stops at hi-1 at most, so the low half ends at cut and the high half starts at cut+1
        // without passing the box; for plane counts 3,1,4 over lo..hi, acc reaches 4 at the second
        // plane (4*2 >= 8), so cut is the second plane.
        for (int v = b.lo[axis]; v < b.hi[axis]; ++v) {
            acc += plane[v];
            cut = v;
            if (acc * 2 >= b.count)
                break;
        }
        Box a = b;
        Box c = b;
        a.hi[axis] = cut;
        c.lo[axis] = cut + 1;
        shrink(a, hist);
        shrink(c, hist);
        boxes[best] = a;
        if (c.count)
            boxes.push_back(c);
    }
    QList<QRgb> palette;
    for (const Box &b : boxes) {
        qint64 n = 0, s[3] = {0, 0, 0};
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                    const int k = (r << 10) | (g << 5) | bl;
                    n += hist[k];
                    for (int i = 0; i < 3; ++i)
                        s[i] += sums[k][i];
                }
        if (n)
            palette << qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n));
    }
    return palette;
}

// Weighted squared distance with green counted heaviest (2:4:3); on a tie the lower palette index
// wins.
int nearest(const QList<QRgb> &palette, QRgb c)
{
    int best = 0;
    int bestDist = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(c);
        const int dg = qGreen(palette[i]) - qGreen(c);
        const int db = qBlue(palette[i]) - qBlue(c);
        const int d = dr * dr * 2 + dg * dg * 4 + db * db * 3;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// --- LZW ------------------------------------------------------------------------

class BitPacker
{
public:
    explicit BitPacker(QByteArray &out) : m_out(out) {}
    // Bits go in least significant first, as GIF requires; codes of at most 12 bits plus under 8
    // pending bits always fit the 32-bit accumulator.
    void put(int code, int bits)
    {
        m_acc |= quint32(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            byte(quint8(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    // Writes any partial byte, the last short sub-block and then the zero-length block that ends
    // the image data.
    void flush()
    {
        if (m_bits > 0)
            byte(quint8(m_acc & 0xFF));
        m_acc = 0;
        m_bits = 0;
        if (m_blockLen)
            endBlock();
        m_out.append('\0');
    }

private:
    // Data bytes are gathered into sub-blocks of at most 255, each written after its length byte.
    void byte(quint8 b)
    {
        m_block[m_blockLen++] = char(b);
        if (m_blockLen == 255)
            endBlock();
    }
    void endBlock()
    {
        m_out.append(char(m_blockLen));
        m_out.append(m_block, m_blockLen);
        m_blockLen = 0;
    }
    QByteArray &m_out;
    quint32 m_acc = 0;
    int m_bits = 0;
    char m_block[255];
    int m_blockLen = 0;
};

// The dictionary is an open-addressed hash over (next index, prefix code). Keys put the index
// above bit 12 because a prefix is below 4096. The table size is 5003, and the second probe step
// is HashSize - h. With minCodeSize 2, clear is 4, end is 5, new codes start at 6 and codes begin
// 3 bits wide.
void lzwEncode(const QByteArray &indexes, int minCodeSize, QByteArray &out)
{
    out.append(char(minCodeSize));
    BitPacker bits(out);
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    constexpr int HashSize = 5003;
    std::vector<int> hashKey(HashSize, -1);
    std::vector<int> hashCode(HashSize, 0);
    int next = end + 1;
    int codeSize = minCodeSize + 1;
    bits.put(clear, codeSize);
    if (indexes.isEmpty()) {
        bits.put(end, codeSize);
        bits.flush();
        return;
    }
    // prefix is the code of the longest string matched so far; each new index either extends it
    // through the table or ends it.
    int prefix = quint8(indexes.at(0));
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        const int c = quint8(indexes.at(i));
        const int key = (c << 12) | prefix;
        int h = ((c << 4) ^ prefix) % HashSize;
        const int step = h == 0 ? 1 : HashSize - h;
        bool found = false;
        while (hashKey[h] >= 0) {
            if (hashKey[h] == key) {
                prefix = hashCode[h];
                found = true;
                break;
            }
            h -= step;
            if (h < 0)
                h += HashSize;
        }
        if (found)
            continue;
        bits.put(prefix, codeSize);
        // Once the new codes reach 4094, a clear code is sent instead and the dictionary starts
        // again at end+1 with the starting width. Only hashKey needs resetting because slots are
        // found by their key.
        if (next < 4095) {
            hashKey[h] = key;
            hashCode[h] = next;
            // The decoder widens its codes once the table reaches the next
            // power of two; follow it.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
            ++next;
        } else {
            bits.put(clear, codeSize);
            std::fill(hashKey.begin(), hashKey.end(), -1);
            next = end + 1;
            codeSize = minCodeSize + 1;
        }
        prefix = c;
    }
    bits.put(prefix, codeSize);
    // The decoder adds an entry for the last code too before it reads the
    // end code.
    if (next == (1 << codeSize) && codeSize < 12)
        ++codeSize;
    bits.put(end, codeSize);
    bits.flush();
}

void putWord(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Smallest width of at least 1 bit whose table holds the palette: 1 or 2 colours give 1, 5 colours
// give 3 (8 entries).
int tableBits(const QList<QRgb> &palette)
{
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    return bits;
}

// A table always holds a power of two of entries; the rest are black.
void putColourTable(QByteArray &out, const QList<QRgb> &palette, int bits)
{
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
}

} // namespace

// Pixels with alpha below 128 are counted only as transparent. Opaque pixels are compared with
// alpha forced to 255, so partly transparent colours merge with their opaque twins.
IndexedFrame quantizeFrame(const QImage &source, int maxColours)
{
    IndexedFrame f;
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    f.indexes.resize(qsizetype(w) * h);
    maxColours = std::clamp(maxColours, 2, 256);

    bool transparent = false;
    QHash<QRgb, int> exact;
    bool tooMany = false;
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) < 128) {
                transparent = true;
                continue;
            }
            if (!tooMany && !exact.contains(line[x] | 0xFF000000u)) {
                exact.insert(line[x] | 0xFF000000u, 0);
                // Counting stops once maxColours is passed, since the exact path can no longer be
                // taken.
                if (exact.size() > maxColours)
                    tooMany = true;
            }
        }
    }
    // One slot is kept for the transparent entry, so 256 opaque colours plus transparency fall to
    // median cut.
    const int room = maxColours - (transparent ? 1 : 0);
    std::vector<int> lookup; // 18-bit key -> palette index, -1 unknown
    if (!tooMany && exact.size() <= room) {
        QList<QRgb> colours = exact.keys();
        // Sorting makes the exact palette independent of hash order, so the same picture always
        // gives the same file.
        std::sort(colours.begin(), colours.end());
        for (int i = 0; i < colours.size(); ++i) {
            exact[colours[i]] = i;
            f.palette << colours[i];
        }
    } else {
        exact.clear();
        std::vector<qint64> hist(32768, 0);
        std::vector<std::array<qint64, 3>> sums(32768, {0, 0, 0});
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (qAlpha(line[x]) < 128)
                    continue;
                const int k = key15(line[x]);
                ++hist[k];
                sums[k][0] += qRed(line[x]);
                sums[k][1] += qGreen(line[x]);
                sums[k][2] += qBlue(line[x]);
            }
        }
        f.palette = medianCut(hist, sums, std::max(1, room));
        lookup.assign(1 << 18, -1);
    }
    // An all-transparent or empty picture still gets one opaque entry, so the transparent index is
    // 1 and the colour table is never empty.
    if (f.palette.isEmpty())
        f.palette << qRgb(0, 0, 0);
    if (transparent) {
        f.transparentIndex = int(f.palette.size());
        f.palette << qRgba(0, 0, 0, 0);
    }

    // The transparent entry is left out, so nearest never maps an opaque pixel onto it.
    const QList<QRgb> opaque = f.palette.mid(0, f.palette.size() - (transparent ? 1 : 0));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        char *out = f.indexes.data() + qsizetype(y) * w;
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) < 128) {
                out[x] = char(f.transparentIndex);
            } else if (lookup.empty()) {
                out[x] = char(exact.value(c | 0xFF000000u));
            } else {
                // Each distinct 18-bit key pays for one palette search; later pixels with the same
                // key reuse the result.
                int &idx = lookup[key18(c)];
                if (idx < 0)
                    idx = nearest(opaque, c);
                out[x] = char(idx);
            }
        }
    }
    return f;
}

QByteArray encodeGif(const QList<GifFrame> &frames, int loopCount, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (frames.isEmpty())
        return fail(QStringLiteral("There is no picture to write"));
    // The logical screen is the largest frame in each direction; frames are all placed at 0,0.
    int width = 0, height = 0;
    for (const GifFrame &f : frames) {
        if (f.image.isNull())
            return fail(QStringLiteral("A frame has no picture"));
        width = std::max(width, f.image.width());
        height = std::max(height, f.image.height());
    }
    if (width > 65535 || height > 65535)
        return fail(QStringLiteral("The picture is too large for a GIF file"));
    const bool animated = frames.size() > 1;

    QByteArray out("GIF89a");
    putWord(out, width);
    putWord(out, height);
    // The first frame's colours make the global table; a still picture then
    // needs no table of its own.
    IndexedFrame q = quantizeFrame(frames.first().image);
    int bits = tableBits(q.palette);
    // The low three bits encode the table size as 2^(bits+1) entries, so a 3-bit table of 8
    // colours writes 2.
    out.append(char(0x80 | 0x70 | (bits - 1))); // global table, 8-bit colour resolution
    out.append(char(0));                        // background index
    out.append(char(0));                        // aspect
    putColourTable(out, q.palette, bits);
    // A loop count of -1 is written as 0, which the loop block reads as loop for ever; larger
    // counts are capped at 65535.
    if (animated && loopCount != 0) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        putWord(out, loopCount < 0 ? 0 : std::min(loopCount, 65535));
        out.append(char(0));
    }
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const GifFrame &frame = frames.at(i);
        if (i > 0) {
            q = quantizeFrame(frame.image);
            bits = tableBits(q.palette);
        }
        if (animated || q.transparentIndex >= 0) {
            // Graphic control: composited frames replace each other whole.
            out.append("\x21\xF9\x04", 3);
            // Disposal method 2 sits in bits 2 to 4 (2<<2 = 8); bit 0 says the transparent index
            // byte is valid.
            out.append(char((animated ? 2 << 2 : 0) | (q.transparentIndex >= 0 ? 1 : 0)));
            // Delays are in hundredths of a second, rounded: 100 ms gives 10 and 74 ms gives 7.
            putWord(out, animated ? std::clamp((frame.delayMs + 5) / 10, 0, 65535) : 0);
            out.append(char(q.transparentIndex >= 0 ? q.transparentIndex : 0));
            out.append(char(0));
        }
        out.append(char(0x2C));
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, frame.image.width());
        putWord(out, frame.image.height());
        // The first frame uses the global table already written; later frames bring a local table
        // sized by their own palette.
        if (i == 0) {
            out.append(char(0));
        } else {
            out.append(char(0x80 | (bits - 1))); // local colour table
            putColourTable(out, q.palette, bits);
        }
        // LZW needs a minimum code size of at least 2 even for a 1-bit table.
        lzwEncode(q.indexes, std::max(2, bits), out);
    }
    out.append(char(0x3B));
    return out;
}

QByteArray encodeGif(const QImage &image)
{
    // A single frame with loop count 0 is not animated, so only a transparent picture gets a
    // graphic control block.
    return encodeGif({GifFrame{image, 0}}, 0);
}
