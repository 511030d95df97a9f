// The document side of the editor's window: opening, the frame list, saving,
// the questions that protect unsaved work, undo and redo, and stepping through
// the folder.
#include "editorwindow.h"

#include "savedialog.h"

#include "filekinds.h"
#include "folderimages.h"
#include "framelist.h"
#include "imagereader.h"
#include "imageview.h"
#include "metadatacarry.h"
#include "processing.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSemaphore>
#include <QSplitter>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

// The types the editor can write, each with the extensions it writes.
QList<SaveType> writableTypes()
{
    return saveTypesFor(editorWritableExtensions());
}

QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

bool keepsAlpha(const QString &ext)
{
    static const QStringList withAlpha{
        QStringLiteral("png"),  QStringLiteral("tga"),  QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("ico"),
        QStringLiteral("cur"),  QStringLiteral("webp"), QStringLiteral("xpm"),
        QStringLiteral("avif"), QStringLiteral("jxl")};
    return withAlpha.contains(ext);
}

// Shown while a save takes longer than a moment. It cannot be closed: the
// end of the save closes it.
class SaveBusyDialog : public QDialog
{
public:
    SaveBusyDialog(const QString &target, QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("SaveBusy"));
        setWindowTitle(EditorWindow::tr("Saving"));
        setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(
            new QLabel(EditorWindow::tr("Saving %1 ...").arg(QFileInfo(target).fileName()), this));
        auto *bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMinimumWidth(260);
        layout->addWidget(bar);
    }
    void reject() override {}
};

} // namespace

QStringList EditorWindow::saveFilters()
{
    return ::saveFilters(writableTypes());
}

int EditorWindow::saveFilterIndex(const QString &path)
{
    return std::max(0, ::saveFilterIndex(writableTypes(), path));
}

bool EditorWindow::isModified() const
{
    return Image->canUndo();
}

void EditorWindow::setDocumentCaption(const QString &path)
{
    const QString caption =
        QLatin1Char('[') + QFileInfo(path).fileName() + QLatin1String(EditorDocumentTitle);
    // Only the window's own title: Qt would append an application display
    // name to this and every dialog's title, so none is set.
    setWindowTitle(caption);
}

// --- opening --------------------------------------------------------------------

void EditorWindow::open()
{
    if (!querySaveChanges() || !m_prompts.openFileName)
        return;
    QStringList globs;
    for (const QString &e : readableExtensions())
        globs << QStringLiteral("*.") + e;
    const QString filter = tr("All graphics (%1);;All files (*)").arg(globs.join(QLatin1Char(' ')));
    const QString path = m_prompts.openFileName(this, filter);
    if (!path.isEmpty())
        loadImageFile(path, true, true);
}

bool EditorWindow::loadImageFile(const QString &path, bool showErrors, bool fit)
{
    // Everything is read before the document is touched: a file that cannot
    // be opened leaves the open document, its path and its history as they
    // were, so a later Save cannot write an empty picture over its file.
    // The message names the reason under the usual two lines.
    auto fail = [&](const QString &reason) {
        if (showErrors)
            ask(QMessageBox::Critical, tr("Error"),
                path + QLatin1Char('\n') + tr("Could not load file") +
                    (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason),
                QMessageBox::Ok);
        return false;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return fail(tr("The file does not exist"));
    if (!info.isFile())
        return fail(tr("This is not a file"));
    if (info.size() == 0)
        return fail(tr("The file is empty"));
    const QString unknown = tr("Unknown or unsupported file format");
    const ParamsResult probe = readImageParams(path);
    const bool isIcon = isIcoFile(path) && probe.ok() &&
                        std::max(probe.params.frameCount, int(probe.params.icons.size())) >= 1;
    // A drawing's preview is a picture to look at, not a document to edit.
    if (probe.params.type == ImageFileType::Dwg)
        return fail(unknown);
    if (!probe.ok() || probe.params.type == ImageFileType::Unknown) {
        if (!isIcon)
            return fail(probe.params.type == ImageFileType::Unknown || probe.error.isEmpty()
                            ? unknown
                            : probe.error);
    }

    const bool multi = probe.params.frameCount > 1 || isIcon;
    FramesResult frames;
    ReadResult single;
    if (multi) {
        frames = readAllFrames(path);
        if (!frames.ok())
            return fail(frames.error);
    } else {
        single = readImage(path);
        if (!single.ok())
            return fail(single.error);
    }

    Image->deselect();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (multi) {
        m_frames = frames.frames;
        m_loopCount = frames.loopCount;
        m_framesComplete = frames.complete;
        const int thumb = isIcon ? iconThumbSize(frames.params) : 80;
        FrameList->setThumbSize(thumb);
        FrameList->setFrames(m_frames);
        showFrameList(true, thumb + 34);
        m_frameIndex = -1;
        showFrame(0);
    } else {
        m_frames.clear();
        m_frameIndex = -1;
        m_loopCount = -1;
        m_framesComplete = true;
        FrameList->setFrames({});
        showFrameList(false, 0);
        Image->setImage(single.image);
    }
    m_path = absolute;
    SPFileName->setText(absolute);
    enableDocumentCommands(true);
    Image->clearHistory();
    doToolBarCommand(int(EditorTool::None));
    updateUndoRedoItems();
    setDocumentCaption(absolute);
    // A picture that decoded only in part is opened with a word about it,
    // which stays in the hint pane while no other hint is shown.
    m_loadWarning = multi ? (frames.complete ? QString() : frames.error) : single.warning;
    SPNev->setText(idleHint());
    // The pane is narrow: the whole text is in its tool tip.
    SPNev->setToolTip(m_loadWarning.isEmpty() ? QString() : idleHint().trimmed());
    refreshSizePane();

    if (fit) {
        // For frames, the shown frame's size decides.
        const QSize size = Image->image().size();
        const QSize room = Image->viewport()->size();
        if (size.width() > room.width() || size.height() > room.height())
            Image->fit(false);
        else
            Image->setZoom(100);
    }
    refreshZoomPane();
    return true;
}

void EditorWindow::showFrameList(bool show, int width)
{
    PanelFrameList->setVisible(show);
    if (show && width > 0) {
        // Sizes are taken only by a visible panel.
        const int total = std::max(Splitter1->width() - Splitter1->handleWidth(), width + 100);
        Splitter1->setSizes({width, total - width});
    }
}

void EditorWindow::showFrame(int index)
{
    Image->deselect();
    Image->clearHistory();
    doToolBarCommand(int(EditorTool::None));
    m_frameIndex = index;
    Image->setImage(m_frames.at(index).image);
    FrameList->selectFrame(index);
    updateUndoRedoItems();
}

bool EditorWindow::frameListImageSelect(int index)
{
    if (index < 0 || index >= m_frames.size())
        return false;
    if (index == m_frameIndex)
        return true;
    if (m_saving) {
        FrameList->selectFrame(m_frameIndex);
        return false;
    }
    if (isModified()) {
        // Changes to the shown frame would be lost: ask first.
        const auto answer =
            ask(QMessageBox::Question, tr("Confirm"), tr("Image has been modified, Save it?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            if (!saveAs() || index >= m_frames.size()) {
                FrameList->selectFrame(m_frameIndex);
                return false;
            }
        } else if (answer != QMessageBox::No) {
            FrameList->selectFrame(m_frameIndex);
            return false;
        }
    }
    if (index >= m_frames.size())
        return false;
    showFrame(index);
    return true;
}

// --- saving -------------------------------------------------------------------

bool EditorWindow::querySaveChanges()
{
    if (!isModified())
        return true;
    const auto answer =
        ask(QMessageBox::Question, tr("Confirm"), tr("Image has been modified, Save it?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::No)
        return true;
    if (answer != QMessageBox::Yes)
        return false;
    // Only a save that really wrote the file lets the caller drop the
    // document; a refused or failed save keeps it.
    return m_frames.isEmpty() ? save() : saveAs();
}

bool EditorWindow::save()
{
    if (!m_documentOpen || m_path.isEmpty())
        return false;
    if (ask(QMessageBox::Question, tr("Confirm"), tr("Save image, are you sure?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    return saveImageFile(m_path, m_path, false);
}

bool EditorWindow::saveAs()
{
    if (!m_documentOpen || !m_prompts.saveFileName)
        return false;
    const QFileInfo info(m_path);
    // A type the editor cannot write (HEIC, a camera file) is not proposed.
    int filter = 0;
    const QString proposed = proposedSaveName(writableTypes(), m_path, &filter);
    const QString name = m_frames.isEmpty() ? proposed : QString();
    const QString target =
        m_prompts.saveFileName(this, info.absolutePath(), name, saveFilters(), std::max(0, filter));
    if (target.isEmpty())
        return false;
    const bool allFrames = !m_frames.isEmpty() && canWriteFrames(target);
    const int shownFrame = m_frameIndex;
    if (!saveImageFile(m_path, target, true))
        return false;
    if (m_savedReduced) {
        // The file holds a reduced copy; the document stays as it is.
    } else if (m_frames.isEmpty()) {
        loadImageFile(target, false, false);
    } else if (allFrames) {
        // Every frame went into the file: it becomes the document, showing
        // the same frame.
        if (loadImageFile(target, false, false) && shownFrame > 0 && shownFrame < m_frames.size())
            showFrame(shownFrame);
    }
    return true;
}

bool EditorWindow::saveImageFile(const QString &current, const QString &target, bool askOverwrite)
{
    if (m_saving || !Image->hasImage() || target.isEmpty())
        return false;
    // Any existing file is asked about, whatever its type.
    if (askOverwrite && QFileInfo::exists(target)) {
        if (ask(QMessageBox::Warning, tr("Confirm"),
                target + QLatin1Char('\n') + tr("The file already exists, replace it?"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    const QString targetExt = extensionOf(target);
    const bool allFrames = !m_frames.isEmpty() && canWriteFrames(target);
    if (allFrames && !m_framesComplete &&
        QFileInfo(target).absoluteFilePath() == QFileInfo(current).absoluteFilePath()) {
        if (ask(QMessageBox::Warning, tr("Confirm"),
                target + QLatin1Char('\n') +
                    tr("Not every frame of this file could be read; saving keeps only the frames "
                       "shown. Go on?"),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }

    const QImage image = Image->image();
    // An icon holds at most 256 x 256 pixels: the file gets a reduced copy,
    // and only when the user agrees. The document keeps its own size.
    m_savedReduced = false;
    if (targetExt == QLatin1String("ico") && (image.width() > 256 || image.height() > 256)) {
        if (ask(QMessageBox::Question, tr("Confirm"),
                target + QLatin1Char('\n') +
                    tr("An icon holds at most 256 x 256 pixels. Save a copy reduced to fit? The "
                       "picture being edited keeps its size of %1 x %2.")
                        .arg(image.width())
                        .arg(image.height()),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
        m_savedReduced = true;
    }
    DocumentSaveRequest request;
    request.image = image;
    // A format without transparency gets the picture laid onto the view's
    // background, as the view shows it.
    if (!keepsAlpha(targetExt))
        request.flattenOnto = Image->backgroundColor();
    request.target = target;
    request.source = current;
    if (allFrames) {
        request.frames = m_frames;
        request.frameIndex = m_frameIndex;
        request.loopCount = m_loopCount;
    }
    const QPointer<EditorWindow> self(this);
    const DocumentSaveResult result = runSave(request);
    if (!self)
        return result.written;
    if (!result.written) {
        // The histories stay: the work is still unsaved.
        ask(QMessageBox::Critical, tr("Error"),
            target + QLatin1Char('\n') + tr("Could not save file") +
                (result.error.isEmpty() ? QString() : QStringLiteral(": ") + result.error),
            QMessageBox::Ok);
    } else {
        if (allFrames) {
            m_frames[m_frameIndex].image = result.image;
            FrameList->replaceFrame(m_frameIndex, m_frames.at(m_frameIndex));
        }
        // A reduced copy does not hold the work: it stays unsaved.
        if (!m_savedReduced)
            Image->clearHistory();
        updateUndoRedoItems();
    }
    // A close asked for while the file was written goes ahead now that the
    // document knows whether it was saved; it asks again if it was not.
    if (std::exchange(m_closeWhenSaved, false))
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                close();
        });
    return result.written;
}

DocumentSaveResult EditorWindow::runSave(const DocumentSaveRequest &request)
{
    m_saving = true;
    const auto finished = std::make_shared<QSemaphore>();
    QFuture<DocumentSaveResult> future =
        QtConcurrent::run(m_savePool, [writer = m_writer, request, finished] {
            DocumentSaveResult r;
            if (writer)
                r = writer(request);
            else
                r.error = QStringLiteral("There is no writer");
            finished->release();
            return r;
        });
    // Most saves are over before a wait would show. A longer one (a large
    // AVIF takes seconds) gets the wait cursor and a modal note: the window
    // still paints and moves, but takes no input that could change or drop
    // the document while it is written.
    if (!finished->tryAcquire(1, 40)) {
        const QPointer<EditorWindow> self(this);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        SPNev->setText(QLatin1Char(' ') + tr("Saving..."));
        const QPointer<SaveBusyDialog> busy = new SaveBusyDialog(request.target, this);
        QEventLoop loop;
        QFutureWatcher<DocumentSaveResult> watcher;
        connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        busy->show();
        if (!future.isFinished())
            loop.exec();
        // The loop also ends when the program quits: the file is still
        // finished, never left half-written.
        future.waitForFinished();
        delete busy.data();
        QGuiApplication::restoreOverrideCursor();
        if (!self)
            return future.result();
        SPNev->setText(idleHint());
    }
    m_saving = false;
    return future.result();
}

// --- undo and redo ------------------------------------------------------------

void EditorWindow::undo()
{
    if (Image->canUndo())
        Image->undo();
}

void EditorWindow::redo()
{
    if (Image->canRedo())
        Image->redo();
}

// --- the folder and dropped files --------------------------------------------

void EditorWindow::btnNextClick()
{
    if (m_path.isEmpty() || !QFileInfo(m_path).isFile())
        return;
    QString next = nextImageInFolder(m_path);
    if (!querySaveChanges())
        return;
    // Files that cannot be opened are passed over silently.
    while (!next.isEmpty() && !loadImageFile(next, false, true))
        next = nextImageInFolder(next);
}

void EditorWindow::btnPriorClick()
{
    if (m_path.isEmpty() || !QFileInfo(m_path).isFile())
        return;
    QString prior = priorImageInFolder(m_path);
    if (!querySaveChanges())
        return;
    while (!prior.isEmpty() && !loadImageFile(prior, false, true))
        prior = priorImageInFolder(prior);
}

bool EditorWindow::openDroppedFiles(const QStringList &paths)
{
    if (m_saving)
        return false;
    for (const QString &path : paths) {
        if (!isReadableImage(path))
            continue;
        if (querySaveChanges())
            loadImageFile(path, true, true);
        return true;
    }
    return false;
}
