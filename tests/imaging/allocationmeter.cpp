#include "allocationmeter.h"

#include <atomic>

// Counts the bytes the process holds through malloc and its kin, by taking
// their place in the executable and passing each call on to the C library.
// AddressSanitizer puts its own allocator in their place; there the meter is
// off and counts nothing.

namespace {
std::atomic<qint64> g_live{0};
std::atomic<qint64> g_peak{0};
std::atomic<qint64> g_start{0};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_METER_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_METER_OFF 1
#endif
#endif

#ifndef ORVANE_METER_OFF

#include <cerrno>
#include <cstddef>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

void note(qint64 delta)
{
    const qint64 now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    qint64 peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void *noted(void *p)
{
    if (p)
        note(qint64(malloc_usable_size(p)));
    return p;
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
    return noted(__libc_malloc(n));
}

void free(void *p)
{
    if (!p)
        return;
    note(-qint64(malloc_usable_size(p)));
    __libc_free(p);
}

void *calloc(size_t n, size_t size)
{
    return noted(__libc_calloc(n, size));
}

void *realloc(void *p, size_t n)
{
    const qint64 before = p ? qint64(malloc_usable_size(p)) : 0;
    void *q = __libc_realloc(p, n);
    if (q) {
        note(-before);
        note(qint64(malloc_usable_size(q)));
    } else if (n == 0) {
        note(-before);
    }
    return q;
}

void *memalign(size_t alignment, size_t n)
{
    return noted(__libc_memalign(alignment, n));
}

void *aligned_alloc(size_t alignment, size_t n)
{
    return noted(__libc_memalign(alignment, n));
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = noted(p);
    return 0;
}

} // extern "C"

bool AllocationMeter::available()
{
    return true;
}

#else

bool AllocationMeter::available()
{
    return false;
}

#endif

void AllocationMeter::start()
{
    g_start.store(g_live.load());
    g_peak.store(g_start.load());
}

qint64 AllocationMeter::peakSinceStart()
{
    return g_peak.load() - g_start.load();
}
