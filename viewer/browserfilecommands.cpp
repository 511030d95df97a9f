// BrowserSide: drag and drop, the clipboard and deleting, for the files
// the browser shows.
#include "browserside.h"

#include "fileclipboard.h"
#include "fileoperationrunner.h"
#include "pathhelpers.h"

#include <QDrag>
#include <QUrl>

void BrowserSide::startDrag()
{
    // A drag starts on the grid, so the paths are the grid's selection.
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    auto *drag = new QDrag(ListImageFiles);
    drag->setMimeData(makeFileListMimeData(paths, true));
    // Dropped back onto the grid it came from, a drag does nothing: the
    // files are in this folder already.
    m_gridDragging = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    m_gridDragging = false;
}

void BrowserSide::dropFiles(const QList<QUrl> &urls, Qt::DropAction action)
{
    const QString target = folderPath();
    if (m_gridDragging || target.isEmpty() ||
        (action != Qt::CopyAction && action != Qt::MoveAction))
        return;
    QStringList paths;
    for (const QUrl &u : urls)
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (paths.isEmpty())
        return;
    if (action == Qt::MoveAction)
        m_runner->move(paths, target);
    else
        m_runner->copy(paths, target);
}

void BrowserSide::copy()
{
    const QStringList paths = selectedPaths();
    if (!paths.isEmpty())
        copyFilesToClipboard(paths, true);
}

void BrowserSide::cut()
{
    const QStringList paths = selectedPaths();
    if (!paths.isEmpty())
        copyFilesToClipboard(paths, false);
}

void BrowserSide::paste()
{
    pasteInto(folderPath());
}

void BrowserSide::pasteInto(const QString &target)
{
    const FileList files = clipboardFiles();
    if (target.isEmpty() || files.isEmpty())
        return;
    if (files.cut) {
        const FileOpResult r = m_runner->move(files.paths, target);
        // A cut is spent once its files have moved.
        if (r.ok())
            clearClipboardFileList();
    } else {
        m_runner->copy(files.paths, target);
    }
}

void BrowserSide::deleteSelected(bool forGood)
{
    const QStringList paths = selectedPaths();
    if (!paths.isEmpty())
        m_runner->remove(paths, !forGood);
}
