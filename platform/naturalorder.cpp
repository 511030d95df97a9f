#include "naturalorder.h"

namespace {

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Against a letter, a run of digits sorts where the digit zero does, whatever
// its digits and script: that keeps the order transitive.
QChar primaryOf(QChar c)
{
    return c.isDigit() ? QChar(u'0') : c.toCaseFolded();
}

} // namespace

int naturalCompare(const QString &a, const QString &b)
{
    int zeros = 0;      // the first difference in leading zeros
    int letterCase = 0; // the first difference in letter case
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i), cb = b.at(j);
        if (ca.isDigit() && cb.isDigit()) {
            // By value: skip leading zeros, then the longer run is bigger,
            // then digit by digit.
            qsizetype si = i, sj = j;
            while (si < a.size() && a.at(si).digitValue() == 0)
                ++si;
            while (sj < b.size() && b.at(sj).digitValue() == 0)
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return sign((ei - si) - (ej - sj));
            for (qsizetype k = 0; k < ei - si; ++k)
                if (const int d = a.at(si + k).digitValue() - b.at(sj + k).digitValue())
                    return sign(d);
            if (!zeros)
                zeros = sign((si - i) - (sj - j));
            i = ei;
            j = ej;
            continue;
        }
        const QChar pa = primaryOf(ca), pb = primaryOf(cb);
        if (pa != pb)
            return pa < pb ? -1 : 1;
        if (!letterCase && ca != cb)
            letterCase =
                ca.isLower() != cb.isLower() ? (ca.isLower() ? -1 : 1) : (ca < cb ? -1 : 1);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zeros)
        return zeros;
    if (letterCase)
        return letterCase;
    return sign(QString::compare(a, b));
}
