#include "jpegdconly.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// Look-up tables indexed by the next bits of the stream. The full table takes
// 16 bits (the longest Huffman code), so one look-up always finds the
// symbol; the small one takes 10 bits and stays in the first-level cache,
// which is where nearly every symbol is found.
constexpr int kFastBits = 10;
// Dense photos spend most of their bits on short AC symbols; a 14-bit
// window often holds two or three of them (and its table still fits the
// second-level cache; wider windows measured slower).
constexpr int kMultiBits = 14;

struct DcTable
{
    // low 5 bits: code length (0: no such code); next 4 bits: size of the value that follows
    std::vector<quint16> entries;
    quint16 fast[1 << kFastBits];
};

struct AcTable
{
    // low 6 bits: bits to step over (code and value); next 7 bits: coefficients advanced;
    // bit 15: end of block; entry 0: no such code
    std::vector<quint16> entries;
    quint16 fast[1 << kFastBits]; // 0 also for codes longer than kFastBits
    // Several short symbols at once: low 5 bits: bits to step over; next 7
    // bits: coefficients advanced; bit 12: the last one ends the block.
    std::vector<quint16> multi;
};

template <typename Table> void buildFast(Table *t)
{
    for (int i = 0; i < (1 << kFastBits); ++i) {
        const quint16 e = t->entries[size_t(i) << (16 - kFastBits)];
        // Codes that do not fit in kFastBits differ within the span: leave them to the full table.
        t->fast[i] =
            (e & 31) <= kFastBits && e == t->entries[(size_t(i + 1) << (16 - kFastBits)) - 1] ? e
                                                                                              : 0;
    }
}

bool buildCodes(const JHUFF_TBL *table, int lengths[256], unsigned codes[256], int *count)
{
    if (!table)
        return false;
    int n = 0;
    unsigned code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table->bits[len]; ++i) {
            if (n >= 256)
                return false;
            lengths[n] = len;
            codes[n] = code++;
            ++n;
        }
        if (code > (1u << len)) // over-subscribed: not a valid table
            return false;
        code <<= 1;
    }
    *count = n;
    return n > 0;
}

bool buildDc(const JHUFF_TBL *table, DcTable *out)
{
    int lengths[256];
    unsigned codes[256];
    int n = 0;
    if (!buildCodes(table, lengths, codes, &n))
        return false;
    out->entries.assign(65536, 0);
    for (int i = 0; i < n; ++i) {
        const int size = table->huffval[i];
        if (size > 11)
            return false;
        const int len = lengths[i];
        const unsigned first = codes[i] << (16 - len);
        const unsigned span = 1u << (16 - len);
        std::fill_n(out->entries.begin() + first, span, quint16(len | size << 5));
    }
    buildFast(out);
    return true;
}

// The symbols starting at bit `at` of a kMultiBits-wide window, as long as
// each lies wholly inside it (the first one may run past it: its value bits
// are stepped over unread). symbols[] maps 16 bits to code length | symbol << 5.
quint16 multiEntry(unsigned window, const std::vector<quint16> &symbols)
{
    int at = 0, advance = 0, count = 0;
    bool end = false;
    while (at < kMultiBits && !end && advance < 64) {
        // The code that starts here, if all of it lies within the window.
        const quint16 e = symbols[((window << at) << (16 - kMultiBits)) & 0xFFFF];
        const int len = e & 31;
        if (!len || at + len > kMultiBits)
            break;
        const int rs = e >> 5;
        const int run = rs >> 4, size = rs & 15;
        const int total = len + size;
        if (count > 0 && at + total > kMultiBits)
            break;
        if (size == 0 && run != 15)
            end = true;
        else
            advance += size == 0 ? 16 : run + 1;
        at += total;
        ++count;
    }
    if (!count || at > 31 || advance > 127)
        return 0;
    return quint16(at | advance << 5 | (end ? 1 << 12 : 0));
}

bool buildAc(const JHUFF_TBL *table, AcTable *out)
{
    int lengths[256];
    unsigned codes[256];
    int n = 0;
    if (!buildCodes(table, lengths, codes, &n))
        return false;
    std::vector<quint16> symbols(65536, 0);
    out->entries.assign(65536, 0);
    for (int i = 0; i < n; ++i) {
        const int rs = table->huffval[i];
        const int run = rs >> 4, size = rs & 15;
        const int len = lengths[i];
        quint16 e;
        if (size == 0 && run != 15)
            e = quint16(len | 0x8000); // end of block
        else if (size == 0)
            e = quint16(len | 16 << 6); // sixteen zeros
        else
            e = quint16((len + size) | (run + 1) << 6);
        const unsigned first = codes[i] << (16 - len);
        const unsigned span = 1u << (16 - len);
        std::fill_n(out->entries.begin() + first, span, e);
        std::fill_n(symbols.begin() + first, span, quint16(len | rs << 5));
    }
    out->multi.resize(size_t(1) << kMultiBits);
    for (unsigned w = 0; w < (1u << kMultiBits); ++w)
        out->multi[w] = multiEntry(w, symbols);
    buildFast(out);
    return true;
}

// Zero bytes after the data: one damaged block can step over at most
// 63 x 31 + 27 bits before the check after each block stops it.
constexpr int kPadding = 512;

// The entropy-coded data with byte stuffing removed, cut at restart markers.
struct Segments
{
    std::vector<uchar> bytes;   // followed by kPadding zero bytes
    std::vector<size_t> starts; // where each restart interval starts
};

bool unstuff(const uchar *p, size_t n, Segments *s)
{
    s->bytes.reserve(n + 8);
    s->starts.push_back(0);
    size_t i = 0;
    while (i < n) {
        const uchar *ff = static_cast<const uchar *>(memchr(p + i, 0xFF, n - i));
        const size_t run = ff ? size_t(ff - (p + i)) : n - i;
        s->bytes.insert(s->bytes.end(), p + i, p + i + run);
        i += run;
        if (!ff)
            break;
        // At a 0xFF: skip fill bytes, then look at what follows.
        while (i + 1 < n && p[i + 1] == 0xFF)
            ++i;
        if (i + 1 >= n)
            break;
        const uchar m = p[i + 1];
        if (m == 0x00) {
            s->bytes.push_back(0xFF);
            i += 2;
        } else if (m >= 0xD0 && m <= 0xD7) {
            s->starts.push_back(s->bytes.size());
            i += 2;
        } else {
            break; // the end of the scan (EOI or another marker)
        }
    }
    s->bytes.insert(s->bytes.end(), size_t(kPadding), 0);
    return true;
}

// Most significant bit first, 56 to 63 bits always at hand after refill().
struct BitReader
{
    const uchar *next = nullptr;
    const uchar *base = nullptr;
    quint64 acc = 0;
    int count = 0;

    void start(const uchar *data, size_t offset)
    {
        base = data;
        next = data + offset;
        acc = 0;
        count = 0;
        refill();
    }
    Q_ALWAYS_INLINE void refill()
    {
        quint64 word;
        memcpy(&word, next, sizeof word);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        word = __builtin_bswap64(word);
#endif
        acc |= word >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    Q_ALWAYS_INLINE quint32 peek(int n) const
    {
        return quint32(acc >> (64 - n));
    }
    Q_ALWAYS_INLINE void skip(int n)
    {
        acc <<= n;
        count -= n;
    }
    size_t position() const
    {
        return size_t(next - base) * 8 - size_t(count);
    }
    // JPEG's "receive and extend": size bits, negative when the top bit is 0.
    Q_ALWAYS_INLINE int value(int size)
    {
        const int bits = int(peek(size));
        skip(size);
        return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }
};

struct Component
{
    int h = 1, v = 1;
    int blocksX = 0, blocksY = 0; // the component's block grid, padded to whole MCUs
    int quantDc = 1;
    const DcTable *dc = nullptr;
    const AcTable *ac = nullptr;
    std::vector<uchar> plane; // one pixel per block
};

inline uchar clampSample(int v)
{
    return uchar(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

QImage decodeJpegDcOnly(jpeg_decompress_struct *cinfo)
{
    const int nc = cinfo->num_components;
    if (cinfo->progressive_mode || cinfo->arith_code || cinfo->data_precision != 8 ||
        cinfo->comps_in_scan != nc || cinfo->Ss != 0 || cinfo->Se != 63 || cinfo->Ah != 0 ||
        cinfo->Al != 0)
        return {};
    if (!((nc == 3 && cinfo->jpeg_color_space == JCS_YCbCr) ||
          (nc == 1 && cinfo->jpeg_color_space == JCS_GRAYSCALE)))
        return {};
    if (!cinfo->src || !cinfo->src->next_input_byte)
        return {};

    const int width = int(cinfo->image_width), height = int(cinfo->image_height);
    const int hmax = cinfo->max_h_samp_factor, vmax = cinfo->max_v_samp_factor;
    if (width <= 0 || height <= 0 || hmax < 1 || vmax < 1 || hmax > 4 || vmax > 4)
        return {};

    DcTable dcTables[NUM_HUFF_TBLS];
    AcTable acTables[NUM_HUFF_TBLS];
    Component comps[3];
    int mcusX, mcusY;
    if (nc == 1) {
        // A single-component scan has one block per MCU, whatever its sampling factors.
        mcusX = (width + 7) / 8;
        mcusY = (height + 7) / 8;
    } else {
        mcusX = (width + 8 * hmax - 1) / (8 * hmax);
        mcusY = (height + 8 * vmax - 1) / (8 * vmax);
    }
    for (int c = 0; c < nc; ++c) {
        const jpeg_component_info *ci = cinfo->cur_comp_info[c];
        Component &k = comps[c];
        k.h = nc == 1 ? 1 : ci->h_samp_factor;
        k.v = nc == 1 ? 1 : ci->v_samp_factor;
        if (k.h < 1 || k.v < 1 || hmax % k.h || vmax % k.v)
            return {};
        const JQUANT_TBL *q = ci->quant_tbl_no >= 0 && ci->quant_tbl_no < NUM_QUANT_TBLS
                                  ? cinfo->quant_tbl_ptrs[ci->quant_tbl_no]
                                  : nullptr;
        if (!q || ci->dc_tbl_no < 0 || ci->dc_tbl_no >= NUM_HUFF_TBLS || ci->ac_tbl_no < 0 ||
            ci->ac_tbl_no >= NUM_HUFF_TBLS)
            return {};
        k.quantDc = q->quantval[0];
        DcTable &dc = dcTables[ci->dc_tbl_no];
        if (dc.entries.empty() && !buildDc(cinfo->dc_huff_tbl_ptrs[ci->dc_tbl_no], &dc))
            return {};
        AcTable &ac = acTables[ci->ac_tbl_no];
        if (ac.entries.empty() && !buildAc(cinfo->ac_huff_tbl_ptrs[ci->ac_tbl_no], &ac))
            return {};
        k.dc = &dc;
        k.ac = &ac;
        k.blocksX = mcusX * k.h;
        k.blocksY = mcusY * k.v;
        k.plane.assign(size_t(k.blocksX) * size_t(k.blocksY), 0);
    }

    Segments seg;
    unstuff(cinfo->src->next_input_byte, cinfo->src->bytes_in_buffer, &seg);
    const qint64 totalMcus = qint64(mcusX) * mcusY;
    const unsigned interval = cinfo->restart_interval;
    const qint64 expectedSegments = interval ? (totalMcus + interval - 1) / interval : 1;
    if (qint64(seg.starts.size()) < expectedSegments)
        return {}; // truncated or damaged: libjpeg reports it

    BitReader bits;
    bits.start(seg.bytes.data(), 0);
    size_t segment = 0;
    size_t segmentEnd = (seg.starts.size() > 1 ? seg.starts[1] : seg.bytes.size() - kPadding) * 8;
    int pred[3] = {0, 0, 0};
    qint64 mcu = 0;
    for (int my = 0; my < mcusY; ++my) {
        for (int mx = 0; mx < mcusX; ++mx, ++mcu) {
            if (interval && mcu > 0 && mcu % interval == 0) {
                ++segment;
                bits.start(seg.bytes.data(), seg.starts[segment]);
                segmentEnd = (segment + 1 < seg.starts.size() ? seg.starts[segment + 1]
                                                              : seg.bytes.size() - kPadding) *
                             8;
                pred[0] = pred[1] = pred[2] = 0;
            }
            for (int c = 0; c < nc; ++c) {
                Component &k = comps[c];
                const DcTable &dct = *k.dc;
                const AcTable &act = *k.ac;
                const quint16 *multi = act.multi.data();
                for (int by = 0; by < k.v; ++by) {
                    for (int bx = 0; bx < k.h; ++bx) {
                        bits.refill();
                        quint16 d = dct.fast[bits.peek(kFastBits)];
                        if (!d)
                            d = dct.entries[bits.peek(16)];
                        const int len = d & 31;
                        if (!len)
                            return {};
                        bits.skip(len);
                        const int size = d >> 5;
                        if (size) {
                            pred[c] += bits.value(size);
                            if (pred[c] < -2048 ||
                                pred[c] > 2047) // no 8-bit JPEG has such a DC value
                                return {};
                        }
                        // Step over the AC coefficients, several short symbols at a
                        // time, code and value together.
                        int n = 1;
                        while (n < 64) {
                            // One step takes at most 31 bits and looks at most 16 ahead.
                            if (bits.count < 32)
                                bits.refill();
                            quint16 a = multi[bits.peek(kMultiBits)];
                            const int reach = n + ((a >> 5) & 127);
                            // A block that fills all 64 places has no end-of-block
                            // symbol: what follows is the next block's DC code.
                            if (a && (reach < 64 || (reach == 64 && !(a & 0x1000)))) {
                                bits.skip(a & 31);
                                n += (a >> 5) & 127;
                                if (a & 0x1000)
                                    break;
                                continue;
                            }
                            // One symbol, near the end of the block or with a long code.
                            a = act.fast[bits.peek(kFastBits)];
                            if (!a) {
                                a = act.entries[bits.peek(16)];
                                if (!a)
                                    return {};
                            }
                            bits.skip(a & 63);
                            if (a & 0x8000)
                                break;
                            n += (a >> 6) & 127;
                        }
                        if (n > 64 || bits.position() > segmentEnd)
                            return {};
                        // libjpeg's 1x1 inverse DCT: dequantise, descale by 8, level shift.
                        const int dcval = pred[c] * k.quantDc;
                        k.plane[size_t(my * k.v + by) * size_t(k.blocksX) + size_t(mx * k.h + bx)] =
                            clampSample(((dcval + 4) >> 3) + 128);
                    }
                }
            }
        }
    }

    const int outW = (width + 7) / 8, outH = (height + 7) / 8;
    if (nc == 1) {
        QImage image(outW, outH, QImage::Format_Grayscale8);
        if (image.isNull())
            return {};
        for (int y = 0; y < outH; ++y)
            memcpy(image.scanLine(y), comps[0].plane.data() + size_t(y) * size_t(comps[0].blocksX),
                   size_t(outW));
        return image;
    }

    // Chroma planes are widened by repeating samples, as libjpeg does when the
    // output is scaled down to one pixel per block; then libjpeg's
    // fixed-point YCbCr to RGB conversion.
    constexpr int kScaleBits = 16;
    constexpr int kHalf = 1 << (kScaleBits - 1);
    auto fix = [](double x) { return int(x * (1 << kScaleBits) + 0.5); };
    int crR[256], cbB[256], crG[256], cbG[256];
    for (int i = 0; i < 256; ++i) {
        const int x = i - 128;
        crR[i] = (fix(1.40200) * x + kHalf) >> kScaleBits;
        cbB[i] = (fix(1.77200) * x + kHalf) >> kScaleBits;
        crG[i] = -fix(0.71414) * x;
        cbG[i] = -fix(0.34414) * x + kHalf;
    }
    QImage image(outW, outH, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const Component &Y = comps[0], &Cb = comps[1], &Cr = comps[2];
    for (int y = 0; y < outH; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uchar *yl = Y.plane.data() + size_t(y * Y.v / vmax) * size_t(Y.blocksX);
        const uchar *cbl = Cb.plane.data() + size_t(y * Cb.v / vmax) * size_t(Cb.blocksX);
        const uchar *crl = Cr.plane.data() + size_t(y * Cr.v / vmax) * size_t(Cr.blocksX);
        for (int x = 0; x < outW; ++x) {
            const int yy = yl[x * Y.h / hmax];
            const int cb = cbl[x * Cb.h / hmax];
            const int cr = crl[x * Cr.h / hmax];
            out[x] = qRgb(clampSample(yy + crR[cr]),
                          clampSample(yy + ((cbG[cb] + crG[cr]) >> kScaleBits)),
                          clampSample(yy + cbB[cb]));
        }
    }
    return image;
}
