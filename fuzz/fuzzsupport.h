#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: a Qt application object (the image plugins
// are found through it), a private folder for the readers that only take a
// path, and helpers that make ASan look at every byte a reader hands back.

namespace fuzz {

// Qt's complaints about broken pictures are expected here by the million and
// would drown libFuzzer's own output; only fatal messages still count.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        abort();
    }
}

inline void initQt()
{
    static int argc = 1;
    static char name[] = "orvane-fuzz";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    qInstallMessageHandler(quietMessages);
    // Never deleted: the readers may use it until the process ends.
    new QCoreApplication(argc, argv);
}

// The input as the readers see it, without a copy: a read one byte past its
// end is then an overflow ASan reports (a copy would carry a terminating NUL).
inline QByteArray rawBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A folder of this process (TMPDIR decides where), removed at a normal exit.
inline QString tempFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvane-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        fprintf(stderr, "cannot create a temporary folder in %s\n", qPrintable(QDir::tempPath()));
        abort();
    }
    return dir.path();
}

// Writes data to name inside tempFolder() and returns the path. A write that
// fails is the machine's fault, not the reader's: stop at once.
inline QString writeTempFile(const QString &name, const QByteArray &data)
{
    const QString path = tempFolder() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        abort();
    }
    return path;
}

// The size a reduced read is asked for. It varies with the input (and stays
// the same for the same input) so that reads at 1/2, 1/4 and 1/8 all happen:
// a small target on a small picture, the grid's sizes on larger ones.
inline QSize thumbTarget(size_t inputSize)
{
    static const QSize targets[] = {QSize(4, 4), QSize(16, 16), QSize(80, 80), QSize(160, 120)};
    return targets[inputSize % 4];
}

// Reads the first and the last byte of every row of a picture, so that a
// picture whose rows do not lie where QImage says they do shows up as an
// overflow here.
inline unsigned touch(const QImage &image)
{
    if (image.isNull())
        return 0;
    unsigned sum = 0;
    const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        sum += line[0] + line[rowBytes - 1];
    }
    return sum;
}

// Keeps the compiler from dropping work whose result is not used.
inline void use(unsigned value)
{
    static volatile unsigned sink;
    sink = sink + value;
}

} // namespace fuzz
