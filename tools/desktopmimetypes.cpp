// Prints the MIME types of the files a program opens, for the MimeType key
// of its desktop entry: every type the MIME database gives an extension of
// the image readers. The build writes the desktop entries with it, so they
// follow the readers.
//
//   orvane-desktop-mimetypes [--with-dwg]
//
// --with-dwg adds the drawings whose preview the viewer shows.

#include "imagereader.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QSet>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList extensions = readableExtensions();
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (const QString &arg : args) {
        if (arg == QLatin1String("--with-dwg")) {
            extensions << QStringLiteral("dwg");
        } else {
            std::fprintf(stderr, "usage: orvane-desktop-mimetypes [--with-dwg]\n");
            return 2;
        }
    }
    const QMimeDatabase db;
    QSet<QString> seen;
    QStringList types;
    for (const QString &e : extensions) {
        for (const QMimeType &t : db.mimeTypesForFileName(QStringLiteral("x.") + e)) {
            // A camera or drawing extension can also be some other program's
            // document; only picture types are offered.
            if (!t.name().startsWith(QLatin1String("image/")) || seen.contains(t.name()))
                continue;
            seen.insert(t.name());
            types << t.name();
        }
    }
    types.sort();
    std::printf("%s;\n", qPrintable(types.join(u';')));
    return types.isEmpty() ? 1 : 0;
}
