// The commands the main window carries out itself: saving the shown
// picture, the clipboard picture, finding an entry in the file manager, the
// rename, copy-to and new-folder dialogs, the two layouts, starting
// the editor, help and the home page.
#include "browserside.h"
#include "commanddispatch.h"
#include "commands.h"
#include "copytodialog.h"
#include "fileoperation.h"
#include "fileoperationrunner.h"
#include "imagereader.h"
#include "imagestepping.h"
#include "imageview.h"
#include "mainwindow.h"
#include "metadatacarry.h"
#include "pathhelpers.h"
#include "processing.h"
#include "renamedialog.h"
#include "viewerside.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QtConcurrent>

namespace {

// Lets hidden and shown panes take their new sizes now, so the viewer can
// be refitted to the size it really has.
void settleLayouts()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QString withoutTrailingSeparator(const QString &path)
{
    const QString p = excludeSlash(path);
    return p.isEmpty() && !path.isEmpty() ? path : p;
}

} // namespace

void MainWindow::saveAs()
{
    if (!m_viewer->pictureShown())
        return;
    const QString shown = m_viewer->shownPath();
    int filter = -1;
    const QString name = proposedSaveName(shown, &filter);
    const QString target = m_prompts.saveFileName(this, QFileInfo(shown).absolutePath(), name,
                                                  viewerSaveFilters(), filter);
    if (target.isEmpty())
        return;
    if (QFileInfo::exists(target) &&
        m_prompts.ask(this, QMessageBox::Warning, tr("Confirm"),
                      target + QStringLiteral("\r\n") + tr("The file already exists, replace it?"),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The full-resolution picture, with the turns made in the view, read
    // and written on a worker. Once named, the file is written whatever the
    // user shows meanwhile; a file that cannot be read at full size again
    // is written as the view shows it.
    const bool reduced = m_viewer->shownReduced();
    const int turns = m_viewer->turns();
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, target] {
        watcher->deleteLater();
        QGuiApplication::restoreOverrideCursor();
        const QString error = watcher->result();
        if (!error.isNull())
            m_prompts.ask(this, QMessageBox::Critical, tr("Error"),
                          target + QStringLiteral("\r\n") + error, QMessageBox::Ok);
    });
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    watcher->setFuture(QtConcurrent::run(
        [shownPicture = m_viewer->view()->image(), reduced, shown, turns, target] {
            QImage picture = reduced ? readFullSize(shown, turns) : QImage();
            if (picture.isNull())
                picture = shownPicture;
            QString error;
            // A copy of a photo keeps what its file said about it (camera,
            // exposure, date, colour profile), as the editor's copies do.
            const bool written = carriesMetadata(target)
                                     ? writeImageKeepingMetadata(picture, target, shown, {}, &error)
                                     : writeImage(picture, target, WriteOptions(), &error);
            if (written)
                return QString();
            return error.isEmpty() ? QStringLiteral("The file cannot be written.") : error;
        }));
}

void MainWindow::copyImageToClipboard()
{
    if (!m_viewer->pictureShown())
        return;
    // A large picture takes seconds to encode; it is encoded here on a
    // worker, once, and offered as ready PNG bytes, so that a program
    // pasting it never makes the window convert anything.
    m_viewer->whenFullSize([this] {
        // Copies are encoded side by side, and a small picture copied last
        // is ready first: only the last one copied reaches the clipboard.
        static int lastCopy = 0;
        const int copy = ++lastCopy;
        auto *watcher = new QFutureWatcher<QByteArray>(this);
        connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [watcher, copy] {
            watcher->deleteLater();
            QGuiApplication::restoreOverrideCursor();
            const QByteArray png = watcher->result();
            if (png.isEmpty() || copy != lastCopy)
                return;
            auto *data = new QMimeData;
            data->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(data);
        });
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        watcher->setFuture(QtConcurrent::run([picture = m_viewer->view()->image()] {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // Light compression: quick to make, and read at once anyway.
            if (!picture.save(&buffer, "PNG", 80))
                png.clear();
            return png;
        }));
    });
}

void MainWindow::findTag()
{
    QString path, name;
    const int kind = m_browser->pointedItem(&path, &name);
    path = withoutTrailingSeparator(path);
    if ((kind != 0 && kind != 1) || path.isEmpty())
        return;
    if (kind == 0) {
        // A folder: a window on the folder itself.
        m_prompts.openWithDefault(this, path);
    } else if (!m_prompts.showItemInFileManager(path)) {
        // No file manager answers the request to select the file: at least
        // open its folder.
        m_prompts.openWithDefault(this, QFileInfo(path).absolutePath());
    }
}

void MainWindow::renameEntry()
{
    QString path, name;
    const int kind = m_browser->pointedItem(&path, &name);
    path = withoutTrailingSeparator(path);
    if ((kind != 0 && kind != 1) || path.isEmpty() || m_browser->folderPath().isEmpty())
        return;
    // The name on disk, never the caption: a caption may lack the
    // extension or carry a volume's label.
    const QFileInfo entry(path);
    renameItem(kind == 1, entry.absolutePath(), entry.fileName());
}

void MainWindow::renameItem(bool isFile, const QString &folder, const QString &name)
{
    if (m_dialogs.rename)
        m_dialogs.rename(this, isFile, folder, name);
    else
        showRename(this, m_browser->fileOperations(), isFile, folder, name, fileDialogPrompts());
}

FileDialogPrompts MainWindow::fileDialogPrompts() const
{
    return FileDialogPrompts{m_prompts.ask, m_prompts.selectFolder};
}

void MainWindow::copyOrMoveToFolder(bool move)
{
    const QString folder = m_browser->folderPath();
    if (folder.isEmpty())
        return;
    // Names from the entries' paths, and only entries of this folder.
    const QString own = QDir::cleanPath(folder);
    QStringList names;
    for (const QString &path : m_browser->selectedPaths()) {
        const QFileInfo entry(path);
        if (QDir::cleanPath(entry.absolutePath()) == own && !entry.fileName().isEmpty())
            names << entry.fileName();
    }
    if (names.isEmpty())
        return;
    if (m_dialogs.copyTo)
        m_dialogs.copyTo(this, names, folder, move);
    else
        showCopyTo(this, m_browser->fileOperations(), names, folder, move, fileDialogPrompts());
}

void MainWindow::createNewFolder()
{
    const QString folder = m_browser->folderPath();
    if (folder.isEmpty())
        return;
    if (m_dialogs.newFolder)
        m_dialogs.newFolder(this, folder);
    else
        showNewFolder(this, folder, nullptr, fileDialogPrompts());
}

void MainWindow::startEditor(const QString &path)
{
    // An argument list, never a command line: the path reaches the editor
    // as it stands, whatever spaces or quotes it holds. A missing editor
    // gives no message.
    QStringList arguments;
    if (!path.isEmpty())
        arguments << path;
    QProcess::startDetached(m_programFolder + QString::fromLatin1(EditorProgram), arguments);
}

void MainWindow::helpContent()
{
    const QString file = findHelpFile(m_programFolder);
    if (file.isEmpty()) {
        m_prompts.ask(this, QMessageBox::Warning, tr("Warning"),
                      QStringLiteral("\"%1\" not exists!").arg(QString::fromLatin1(ViewerHelpFile)),
                      QMessageBox::Ok);
        return;
    }
    m_prompts.openUrl(QUrl::fromLocalFile(file));
}

void MainWindow::openDocument(const QString &target)
{
    const QString t = target.trimmed();
    if (t.isEmpty())
        return;
    const QFileInfo file(t);
    m_prompts.openUrl(file.isAbsolute() && file.exists()
                          ? QUrl::fromLocalFile(file.absoluteFilePath())
                          : QUrl::fromUserInput(t));
}

void MainWindow::chooseBackgroundColor()
{
    const QColor c = m_prompts.chooseColor(this, QColor::fromRgb(colorRefToRgb(m_layout.BColor)));
    if (c.isValid())
        setViewerBackground(rgbToColorRef(c.rgb()));
}

void MainWindow::slideShow()
{
    if (!hasImages(m_browser)) {
        m_prompts.ask(this, QMessageBox::Information, tr("Information"),
                      tr("Image files not exists"), QMessageBox::Ok);
        return;
    }
    if (m_dialogs.enterFullScreen)
        m_dialogs.enterFullScreen(true);
}

void MainWindow::fitWindowLayout()
{
    if (m_normalLayout) {
        if (isVisible()) {
            m_layout.PWidth1 = leftPaneWidth();
            m_layout.PHeight2 = viewerPaneHeight();
        }
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (m_layout.PWidth1 > s->geometry().width() - 10) {
            m_layout.PWidth1 = 310;
            m_layout.PHeight2 = 200;
        }
        m_normalLayout = false;
        // The viewer takes the pane it sits in, and that pane the window.
        if (viewerOnLeftSide()) {
            Panel2->hide();
            Panel3->hide();
        } else {
            Panel1->hide();
            Panel9->hide();
        }
        settleLayouts();
        m_viewer->refitIfReduced();
    }
    if (m_dialogs.leaveFullScreen)
        m_dialogs.leaveFullScreen();
}

void MainWindow::normalLayout()
{
    if (!m_normalLayout) {
        m_normalLayout = true;
        Panel1->show();
        Panel2->show();
        Panel3->show();
        Panel9->show();
        settleLayouts();
        applyPaneSizes(m_layout.PWidth1, m_layout.PHeight2);
    }
    if (m_dialogs.leaveFullScreen)
        m_dialogs.leaveFullScreen();
}
