#pragma once

#include <QLocale>
#include <QString>

// How byte counts are written in the browser's size column and read back.

// A byte count as kilobytes with the locale's thousands separators and no
// decimals, "KB" appended ("1,234KB"); "0KB" for zero, "1KB" for 1..512 bytes.
QString sizeText(qint64 bytes, const QLocale &locale = QLocale());
// The inverse used on the browser's size column: every digit of the text but
// the last two characters, times 1024 when those read "kb", 1048576 for "mb".
// A text without digits, or a count beyond 64 bits, gives 0 and *ok false.
qint64 sizeFromText(const QString &text, bool *ok = nullptr);
