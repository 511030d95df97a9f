#pragma once

#include <QString>

// Orders names the way file managers list them: letters without regard to
// case, runs of digits by their value ("img2" before "img10"). Names equal in
// that sense are ordered by the first run of digits with fewer leading zeros
// ("img7" before "img007"), then by the first letter in lower case ("photo"
// before "Photo"), then by code units, so that only equal names compare
// equal and the order is total. Does not depend on the locale's collation
// support (the collator drops numeric order under the C locale).
int naturalCompare(const QString &a, const QString &b);
inline bool naturalLess(const QString &a, const QString &b)
{
    return naturalCompare(a, b) < 0;
}
