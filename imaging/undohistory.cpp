#include "undohistory.h"

#include "pixelloops.h"

#include <QColorSpace>
#include <QMutex>
#include <QtConcurrent/QtConcurrentMap>
#include <QThreadPool>
#include <QWaitCondition>

#include <zstd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// How a step is kept. A step holds either its picture whole (just recorded,
// or while a worker packs it), or a packed rectangle of rows: compressed
// bands of a reversible prediction of the pixels (green, red and blue less
// green, alpha; each less the gradient of its neighbours above and to the
// left), laid over the state of its base. The base is the state that follows
// the step towards the picture shown: another step, or a picture the history
// holds. A step packed whole needs no base.
namespace {

constexpr int BandRows = 64;
// A difference covering at least this share of the picture is packed whole,
// so that no chain of bases grows behind it.
constexpr double WholeShare = 0.9;

QThreadPool *packingPool()
{
    // One packing at a time, in order, on one core: the other stays free
    // for the window and for an Undo or Redo, which unpack on both.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

struct Packed
{
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    QRect rect; // empty: the step is its base as it is
    bool whole = false;
    std::vector<QByteArray> bands; // BandRows rows of rect each
    QImage metadata;               // 1 x 1: resolution, offset, texts, colour space

    qint64 bytes() const
    {
        qint64 n = 0;
        for (const QByteArray &b : bands)
            n += b.size();
        return n;
    }
};

// Rows [y0, y1) of rect in image, as four planes of prediction residuals:
// each row's decorrelated channels less the row above (0 above the band).
// Unpacking is then a plain sum in 16-byte lanes.
QByteArray packBand(const QImage &image, const QRect &rect, int y0, int y1)
{
    const int w = rect.width(), h = y1 - y0;
    const size_t plane = size_t(w) * size_t(h);
    thread_local std::vector<uchar> res;
    res.resize(plane * 4);
    std::vector<uchar> up(size_t(w) * 4, 0), cur(size_t(w) * 4);
    for (int y = y0; y < y1; ++y) {
        const uchar *s = image.constScanLine(y) + size_t(rect.left()) * 4;
        // Memory order B G R A: planes G, R - G, B - G, A.
        for (int x = 0; x < w; ++x) {
            const uchar b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2], a = s[4 * x + 3];
            cur[size_t(x)] = g;
            cur[size_t(w + x)] = uchar(r - g);
            cur[size_t(2 * w + x)] = uchar(b - g);
            cur[size_t(3 * w + x)] = a;
        }
        const size_t row = size_t(y - y0) * size_t(w);
        for (int p = 0; p < 4; ++p) {
            const uchar *c = cur.data() + size_t(p) * size_t(w);
            const uchar *u = up.data() + size_t(p) * size_t(w);
            uchar *o = res.data() + size_t(p) * plane + row;
            for (int x = 0; x < w; ++x)
                o[x] = uchar(c[x] - u[x]);
        }
        up.swap(cur);
    }
    thread_local std::vector<char> packed;
    packed.resize(ZSTD_compressBound(res.size()));
    const size_t n = ZSTD_compress(packed.data(), packed.size(), res.data(), res.size(), 1);
    if (ZSTD_isError(n))
        return QByteArray();
    return QByteArray(packed.data(), qsizetype(n));
}

// The inverse of packBand, into rows [y0, y1) of rect in the rows at base.
bool unpackBand(const QByteArray &data, uchar *base, qsizetype bpl, const QRect &rect, int y0,
                int y1)
{
    const int w = rect.width(), h = y1 - y0;
    const size_t plane = size_t(w) * size_t(h);
    // One buffer per thread, kept: a fresh block of this size would be
    // faulted in page by page on every band.
    thread_local std::vector<uchar> res;
    res.resize(plane * 4);
    const size_t n = ZSTD_decompress(res.data(), res.size(), data.constData(), size_t(data.size()));
    if (ZSTD_isError(n) || n != res.size())
        return false;
    // The residuals become the channels in place, each row added to the one above.
    for (int p = 0; p < 4; ++p) {
        for (int y = 1; y < h; ++y) {
            uchar *row = res.data() + size_t(p) * plane + size_t(y) * size_t(w);
            const uchar *above = row - w;
            int x = 0;
#if defined(__SSE2__)
            for (; x + 16 <= w; x += 16)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i *>(row + x),
                    _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x))));
#endif
            for (; x < w; ++x)
                row[x] = uchar(row[x] + above[x]);
        }
    }
    for (int y = y0; y < y1; ++y) {
        const size_t row = size_t(y - y0) * size_t(w);
        const uchar *g = res.data() + row, *r = g + plane, *b = r + plane, *a = b + plane;
        uchar *o = base + y * bpl + size_t(rect.left()) * 4;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= w; x += 16) {
            const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + x));
            const __m128i rv =
                _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x)), gv);
            const __m128i bv =
                _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x)), gv);
            const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
            const __m128i bgLo = _mm_unpacklo_epi8(bv, gv), bgHi = _mm_unpackhi_epi8(bv, gv);
            const __m128i raLo = _mm_unpacklo_epi8(rv, av), raHi = _mm_unpackhi_epi8(rv, av);
            auto *d = reinterpret_cast<__m128i *>(o + 4 * x);
            _mm_storeu_si128(d, _mm_unpacklo_epi16(bgLo, raLo));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(bgLo, raLo));
            _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(bgHi, raHi));
            _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(bgHi, raHi));
        }
#endif
        for (; x < w; ++x) {
            o[4 * x] = uchar(b[x] + g[x]);
            o[4 * x + 1] = g[x];
            o[4 * x + 2] = uchar(r[x] + g[x]);
            o[4 * x + 3] = a[x];
        }
    }
    return true;
}

bool is32Bit(const QImage &image)
{
    return image.depth() == 32;
}

bool sameMetadata(const QImage &a, const QImage &b)
{
    if (a.dotsPerMeterX() != b.dotsPerMeterX() || a.dotsPerMeterY() != b.dotsPerMeterY() ||
        a.offset() != b.offset() || a.devicePixelRatio() != b.devicePixelRatio() ||
        a.colorSpace() != b.colorSpace() || a.textKeys() != b.textKeys())
        return false;
    for (const QString &key : a.textKeys())
        if (a.text(key) != b.text(key))
            return false;
    return true;
}

// The rectangle where two pictures of the same size and format differ.
QRect differingRect(const QImage &a, const QImage &b)
{
    const int h = a.height(), w = a.width();
    const int bands = std::clamp(h / BandRows, 1, 16);
    std::vector<QRect> found(static_cast<size_t>(bands));
    std::vector<int> index(static_cast<size_t>(bands));
    for (int i = 0; i < bands; ++i)
        index[size_t(i)] = i;
    std::for_each(index.begin(), index.end(), [&](int i) {
        const int y0 = h * i / bands, y1 = h * (i + 1) / bands;
        QRect r;
        for (int y = y0; y < y1; ++y) {
            const auto *p = reinterpret_cast<const quint32 *>(a.constScanLine(y));
            const auto *q = reinterpret_cast<const quint32 *>(b.constScanLine(y));
            if (std::memcmp(p, q, size_t(w) * 4) == 0)
                continue;
            int x0 = 0, x1 = w - 1;
            while (p[x0] == q[x0])
                ++x0;
            while (p[x1] == q[x1])
                --x1;
            r |= QRect(x0, y, x1 - x0 + 1, 1);
        }
        found[size_t(i)] = r;
    });
    QRect all;
    for (const QRect &r : found)
        all |= r;
    return all;
}

// The step's picture packed, over next when that helps. Empty bands mean
// failure (no memory).
std::optional<Packed> packImage(const QImage &image, const QImage &next)
{
    Packed p;
    p.size = image.size();
    p.format = image.format();
    p.metadata = image.copy(0, 0, 1, 1);
    const bool comparable =
        !next.isNull() && next.size() == image.size() && next.format() == image.format();
    p.rect = comparable ? differingRect(image, next) : image.rect();
    const qint64 area = qint64(image.width()) * image.height();
    if (!comparable || qint64(p.rect.width()) * p.rect.height() >= WholeShare * area) {
        p.rect = image.rect();
        p.whole = true;
    }
    if (p.rect.isEmpty())
        return p;
    std::vector<int> starts;
    for (int y = p.rect.top(); y <= p.rect.bottom(); y += BandRows)
        starts.push_back(y);
    p.bands.resize(starts.size());
    std::atomic<bool> failed = false;
    std::vector<int> index(starts.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = int(i);
    std::for_each(index.begin(), index.end(), [&](int i) {
        const int y0 = starts[size_t(i)];
        const int y1 = std::min(y0 + BandRows, p.rect.bottom() + 1);
        p.bands[size_t(i)] = packBand(image, p.rect, y0, y1);
        if (p.bands[size_t(i)].isEmpty())
            failed = true;
    });
    if (failed)
        return std::nullopt;
    return p;
}

} // namespace

struct UndoHistory::Core
{
    QMutex mutex;
    QWaitCondition idle;
    int running = 0;
};

struct UndoHistory::Step
{
    QString caption;
    // Guarded by Core::mutex.
    QImage full;          // non-null: the state whole
    Packed packed;        // otherwise
    QImage baseImage;     // the base: a picture,
    StepPtr baseStep;     // or the state of another step
    bool packing = false; // a worker was given this step
    bool dropped = false; // no longer in a history

    bool awaitsNext() const { return !full.isNull() && !packing; }
    qint64 bytes() const { return full.isNull() ? packed.bytes() : full.sizeInBytes(); }
};

namespace {

using StepPtr = std::shared_ptr<UndoHistory::Step>;

// The step's state (mutex held). Null when memory runs out.
QImage stateOf(const UndoHistory::Step &s)
{
    if (!s.full.isNull())
        return s.full;
    const Packed &p = s.packed;
    QImage base;
    if (!p.whole) {
        base = s.baseStep ? stateOf(*s.baseStep) : s.baseImage;
        if (base.isNull() || base.size() != p.size || base.format() != p.format)
            return QImage();
        if (p.rect.isEmpty() && sameMetadata(base, p.metadata))
            return base;
    }
    // In huge pages where the system has them.
    QImage out = PixelLoops::newImage(p.size, p.format);
    uchar *const rows = out.isNull() ? nullptr : out.bits();
    if (!rows)
        return QImage();
    const qsizetype bpl = out.bytesPerLine();
    // Bands of rows on both cores: the base's rows copied, then the packed ones.
    const int height = p.size.height();
    const int copyBands = base.isNull() ? 0 : std::clamp(height / BandRows, 1, 32);
    std::vector<int> index(size_t(copyBands) + p.bands.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = int(i);
    std::atomic<bool> failed = false;
    QtConcurrent::blockingMap(index, [&](int i) {
        if (i < copyBands) {
            const int y0 = height * i / copyBands, y1 = height * (i + 1) / copyBands;
            const qsizetype from = base.bytesPerLine();
            const uchar *src = base.constBits();
            for (int y = y0; y < y1; ++y)
                std::memcpy(rows + y * bpl, src + y * from, size_t(std::min(bpl, from)));
        }
    });
    QtConcurrent::blockingMap(index, [&](int i) {
        if (i < copyBands)
            return;
        i -= copyBands;
        const int y0 = p.rect.top() + i * BandRows;
        const int y1 = std::min(y0 + BandRows, p.rect.bottom() + 1);
        if (!unpackBand(p.bands[size_t(i)], rows, bpl, p.rect, y0, y1))
            failed = true;
    });
    if (failed)
        return QImage();
    const QImage &m = p.metadata;
    out.setDotsPerMeterX(m.dotsPerMeterX());
    out.setDotsPerMeterY(m.dotsPerMeterY());
    out.setOffset(m.offset());
    out.setDevicePixelRatio(m.devicePixelRatio());
    out.setColorSpace(m.colorSpace());
    for (const QString &key : out.textKeys())
        if (!m.textKeys().contains(key))
            out.setText(key, QString());
    for (const QString &key : m.textKeys())
        out.setText(key, m.text(key));
    return out;
}

void drop(const QList<StepPtr> &list)
{
    for (const StepPtr &s : list)
        s->dropped = true;
}

} // namespace

UndoHistory::UndoHistory(int limit)
    : m_limit(limit < 1 ? 1 : limit), m_core(std::make_shared<Core>())
{
}

UndoHistory::~UndoHistory()
{
    QMutexLocker lock(&m_core->mutex);
    drop(m_undo);
    drop(m_redo);
}

void UndoHistory::push(QList<StepPtr> &list, StepPtr step)
{
    // The oldest step is the base of none: steps lean towards the picture shown.
    while (list.size() >= m_limit)
        list.takeFirst()->dropped = true;
    list.append(std::move(step));
}

void UndoHistory::setLimit(int limit)
{
    QMutexLocker lock(&m_core->mutex);
    m_limit = limit < 1 ? 1 : limit;
    while (m_undo.size() > m_limit)
        m_undo.takeFirst()->dropped = true;
    while (m_redo.size() > m_limit)
        m_redo.takeFirst()->dropped = true;
}

// Hands a step's picture to the worker, to be packed over next (mutex held).
void UndoHistory::pack(const StepPtr &step, const QImage &next)
{
    step->packing = true;
    if (!is32Bit(step->full)) {
        // Kept whole as it is: packing works on 32-bit pixels.
        step->baseImage = QImage();
        step->baseStep.reset();
        return;
    }
    const QImage image = step->full;
    std::shared_ptr<Core> core = m_core;
    ++core->running;
    packingPool()->start([core, step, image = QImage(image), next = QImage(next)]() mutable {
        bool wanted;
        {
            QMutexLocker lock(&core->mutex);
            wanted = !step->dropped;
        }
        const std::optional<Packed> packed = wanted ? packImage(image, next) : std::nullopt;
        // Let go of the pictures before saying the work is done, not when
        // the pool deletes the job later.
        image = QImage();
        next = QImage();
        QMutexLocker lock(&core->mutex);
        if (packed && !step->dropped) {
            step->packed = *packed;
            step->full = QImage();
            if (packed->whole) {
                step->baseImage = QImage();
                step->baseStep.reset();
            }
        }
        if (--core->running == 0)
            core->idle.wakeAll();
    });
}

// above has just been put on top of below's list, with aboveImage its state:
// below now leans on it (mutex held).
void UndoHistory::link(const StepPtr &below, const StepPtr &above, const QImage &aboveImage)
{
    if (below->awaitsNext()) {
        below->baseStep = above;
        pack(below, aboveImage);
    } else if (!below->baseImage.isNull() && below->baseImage.cacheKey() == aboveImage.cacheKey()) {
        below->baseImage = QImage();
        below->baseStep = above;
    }
}

bool UndoHistory::record(const QImage &before, const QString &caption, RedoPolicy redo)
{
    if (before.width() < 2 || before.height() < 2)
        return false;
    QMutexLocker lock(&m_core->mutex);
    auto step = std::make_shared<Step>();
    step->caption = caption;
    step->full = before;
    if (!m_undo.isEmpty())
        link(m_undo.last(), step, before);
    push(m_undo, step);
    if (redo == RedoPolicy::Clear) {
        drop(m_redo);
        m_redo.clear();
    }
    return true;
}

void UndoHistory::noteCurrent(const QImage &current)
{
    QMutexLocker lock(&m_core->mutex);
    if (m_undo.isEmpty() || current.isNull())
        return;
    const StepPtr &top = m_undo.last();
    if (top->awaitsNext() && top->full.cacheKey() != current.cacheKey()) {
        top->baseImage = current;
        pack(top, current);
    }
}

std::optional<QImage> UndoHistory::stepAcross(QList<StepPtr> &from, QList<StepPtr> &to,
                                              const QImage &current)
{
    QMutexLocker lock(&m_core->mutex);
    if (from.isEmpty())
        return std::nullopt;
    const StepPtr taken = from.last();
    const QImage state = stateOf(*taken);
    if (state.isNull())
        return std::nullopt; // no memory to rebuild it: nothing changes
    from.removeLast();
    taken->dropped = true;
    // The step below leaned on the one taken: now on its picture.
    if (!from.isEmpty() && from.last()->baseStep == taken) {
        from.last()->baseStep.reset();
        from.last()->baseImage = state;
    }
    if (!current.isNull()) {
        auto step = std::make_shared<Step>();
        step->caption = taken->caption;
        step->full = current;
        if (!to.isEmpty())
            link(to.last(), step, current);
        push(to, step);
        step->baseImage = state;
        pack(step, state);
    }
    return state;
}

std::optional<QImage> UndoHistory::undo(const QImage &current)
{
    return stepAcross(m_undo, m_redo, current);
}

std::optional<QImage> UndoHistory::redo(const QImage &current)
{
    return stepAcross(m_redo, m_undo, current);
}

QString UndoHistory::undoCaption() const
{
    return canUndo() ? m_undo.last()->caption : QString();
}

QString UndoHistory::redoCaption() const
{
    return canRedo() ? m_redo.last()->caption : QString();
}

QImage UndoHistory::lastUndoImage() const
{
    QMutexLocker lock(&m_core->mutex);
    return m_undo.isEmpty() ? QImage() : stateOf(*m_undo.last());
}

std::optional<QImage> UndoHistory::dropLastUndo()
{
    return stepAcross(m_undo, m_redo, QImage());
}

void UndoHistory::clear()
{
    clearUndo();
    clearRedo();
}

void UndoHistory::clearUndo()
{
    QMutexLocker lock(&m_core->mutex);
    drop(m_undo);
    m_undo.clear();
}

void UndoHistory::clearRedo()
{
    QMutexLocker lock(&m_core->mutex);
    drop(m_redo);
    m_redo.clear();
}

qint64 UndoHistory::storedBytes() const
{
    QMutexLocker lock(&m_core->mutex);
    qint64 n = 0;
    for (const StepPtr &s : m_undo)
        n += s->bytes();
    for (const StepPtr &s : m_redo)
        n += s->bytes();
    return n;
}

void UndoHistory::waitForPacking() const
{
    QMutexLocker lock(&m_core->mutex);
    while (m_core->running > 0)
        m_core->idle.wait(&m_core->mutex);
}
