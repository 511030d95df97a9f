#pragma once

#include <QString>

// Compares names the way people read them: runs of digits by their value
// ("img2" before "img10"), everything else without regard to letter case.
// Equal names in that sense fall back to an exact comparison, so the order
// is total and stable. Does not depend on the locale's collation support.
int naturalCompare(const QString &a, const QString &b);
inline bool naturalLess(const QString &a, const QString &b)
{
    return naturalCompare(a, b) < 0;
}
