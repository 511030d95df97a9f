/*
 * Builds and reads file lists in three formats at once (URI list, GNOME's copied-files text and
 * KDE's cut mark), so file managers of either desktop read them. The clipboard functions wrap
 * QGuiApplication::clipboard() and do nothing when there is none.
 */
#include "fileclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace {
const QString GnomeFormat = QStringLiteral("x-special/gnome-copied-files");
const QString KdeCutFormat = QStringLiteral("application/x-kde-cutselection");
} // namespace

QMimeData *makeFileListMimeData(const QStringList &paths, bool copy)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome = copy ? "copy" : "cut";
    for (const QString &p : paths) {
        const QUrl url = QUrl::fromLocalFile(p);
        urls << url;
        gnome += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(GnomeFormat, gnome);
    data->setData(KdeCutFormat, copy ? "0" : "1");
    data->setText(paths.join(u'\n'));
    return data;
}

FileList readFileList(const QMimeData *data)
{
    FileList list;
    if (!data)
        return list;
    QList<QUrl> urls;
    // The GNOME list wins; the URI list is read only when it gives no URL, and then only a KDE
    // mark starting with '1' makes it a cut.
    if (data->hasFormat(GnomeFormat)) {
        const QList<QByteArray> lines = data->data(GnomeFormat).split('\n');
        if (!lines.isEmpty()) {
            list.cut = lines.first().trimmed() == "cut";
            for (qsizetype i = 1; i < lines.size(); ++i)
                if (!lines[i].trimmed().isEmpty())
                    urls << QUrl::fromEncoded(lines[i].trimmed());
        }
    }
    if (urls.isEmpty() && data->hasUrls()) {
        urls = data->urls();
        list.cut = data->data(KdeCutFormat).startsWith('1');
    }
    for (const QUrl &u : urls)
        if (u.isLocalFile() && !u.toLocalFile().isEmpty())
            list.paths << u.toLocalFile();
    return list;
}

void copyFilesToClipboard(const QStringList &paths, bool copy)
{
    // The clipboard takes ownership of the new QMimeData.
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->setMimeData(makeFileListMimeData(paths, copy));
}

bool clipboardHasFiles()
{
    return !clipboardFiles().isEmpty();
}

FileList clipboardFiles()
{
    QClipboard *cb = QGuiApplication::clipboard();
    return cb ? readFileList(cb->mimeData()) : FileList();
}

void clearClipboardFileList()
{
    // Clears only when the clipboard holds a file list, so other content stays.
    if (QClipboard *cb = QGuiApplication::clipboard())
        if (clipboardHasFiles())
            cb->clear();
}
