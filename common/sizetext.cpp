/*
 * Converts between byte counts and the browser's "…KB" text. sizeText rounds to whole kilobytes
 * and groups the digits, while sizeFromText collects the digits and scales them by the
 * two-character unit. The round trip loses detail: reading back "2KB" gives 2048, not the original
 * count.
 */
#include "sizetext.h"

#include <limits>

QString sizeText(qint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("0KB");
    const bool negative = bytes < 0;
    // Negating in unsigned arithmetic keeps the most negative qint64 from overflowing.
    const quint64 magnitude = negative ? 0 - quint64(bytes) : quint64(bytes);
    quint64 kb = magnitude / 1024;
    const quint64 rest = magnitude % 1024;
    // For example, 1536 bytes gives kb 1 and rest 512, and odd kb rounds up to 2. 2560 bytes gives
    // kb 2 and rest 512, which stays at 2.
    if (rest > 512 || (rest == 512 && (kb & 1)))
        ++kb; // nearest, ties to even
    if (kb == 0)
        kb = 1;
    QLocale grouped = locale;
    // Clearing OmitGroupSeparator forces separators even when the caller's locale leaves them out.
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString number = grouped.toString(qulonglong(kb));
    return (negative ? QString(grouped.negativeSign()) : QString()) + number + QStringLiteral("KB");
}

qint64 sizeFromText(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    if (text.size() < 2)
        return 0;
    const QString unit = text.right(2).toLower();
    const QStringView rest = QStringView(text).left(text.size() - 2);
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool any = false;
    // Separators, spaces and a minus sign are all skipped, so "1,234KB" reads as 1234 and a
    // negative text reads as positive.
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            continue;
        const int digit = c.unicode() - u'0';
        // Stops before value * 10 + digit could exceed the qint64 maximum.
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
        any = true;
    }
    if (!any)
        return 0;
    qint64 factor = 1;
    if (unit == QLatin1String("kb"))
        factor = 1024;
    else if (unit == QLatin1String("mb"))
        factor = 1048576;
    // Any other unit keeps factor 1, so "12 B" reads as 12.
    if (value > max / factor)
        return 0;
    if (ok)
        *ok = true;
    return value * factor;
}
