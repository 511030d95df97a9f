#include "viewerside.h"

#include "exif.h"
#include "filekinds.h"
#include "iconimages.h"
#include "imagereader.h"
#include "imageview.h"
#include "processing.h"
#include "sizetext.h"
#include "viewgeometry.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTabWidget>
#include <QtConcurrent>
#include <QTimer>
#include <QToolTip>

namespace {
const QString Invalid = QStringLiteral("Invalid");

// Listing lines are "label<TAB>value"; "//" lines are group headings.
void fillListing(QListWidget *list, const QStringList &lines)
{
    list->setUpdatesEnabled(false);
    list->clear();
    for (const QString &line : lines) {
        auto *item = new QListWidgetItem(list);
        if (line.startsWith(QStringLiteral("//"))) {
            item->setText(line.mid(2));
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            item->setFlags(Qt::ItemIsEnabled);
        } else {
            item->setText(line.section(u'\t', 0, 0).leftJustified(19) + u' ' +
                          line.section(u'\t', 1));
        }
    }
    list->setUpdatesEnabled(true);
}

// Follows the size of the panel a GIF plays on.
class ResizeWatcher : public QObject
{
public:
    ResizeWatcher(QObject *parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            m_onResize();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_onResize;
};

// Whether a file's 1/8 picture is worth showing before its read for target:
// a large JPEG, whose 1/8 read comes straight from its DC values, read for
// target finer than 1/8.
bool quickFirstHelps(const ImageParams &p, QSize target)
{
    if (p.type != ImageFileType::Jpeg || target.isEmpty() || qint64(p.width) * p.height < 1000000)
        return false;
    const QSize file = orientedSize(QSize(p.width, p.height), p.orientation);
    return reducedScaleForTarget(file, target) < 8;
}

// The size at which a view of size target shows the file's read for target.
QSize sharpShownSize(QSize fileSize, QSize target)
{
    const int s = reducedScaleForTarget(fileSize, target);
    const QSize read((fileSize.width() + s - 1) / s, (fileSize.height() + s - 1) / s);
    return zoomedSize(read, fitZoom(read, target));
}

// The read at the view's size that follows a quick first picture; a null
// result with no error when the file gets no quick picture.
ReadResult readSharp(const QString &path, QSize target)
{
    const ParamsResult params = readImageParams(path);
    if (!params.ok() || !quickFirstHelps(params.params, target))
        return {};
    ReadOptions options;
    options.target = target;
    options.rawHalfSize = true;
    return readImage(path, options);
}

// The thumbnail enlarged to shown, the size the file's picture will have
// on screen. Thumbnails taken from a file's EXIF block often carry black
// bars (160 x 120 for a 3:2 photo); the middle of the file's shape is
// taken. One turned against the file (an upright thumbnail of a file
// whose turn is unknown) is no stand-in: null.
QImage previewPicture(const QImage &thumbnail, QSize file, QSize shown)
{
    if (thumbnail.width() < 16 || thumbnail.height() < 16 || file.isEmpty() || shown.isEmpty())
        return {};
    const bool wideFile = file.width() > file.height();
    const bool wideThumb = thumbnail.width() > thumbnail.height();
    if (file.width() != file.height() && thumbnail.width() != thumbnail.height() &&
        wideFile != wideThumb)
        return {};
    const double fileAspect = double(file.width()) / file.height();
    QRect part = thumbnail.rect();
    // Rounded inwards, so that no row or column half of a bar is kept.
    if (double(thumbnail.width()) / thumbnail.height() > fileAspect) {
        const int w = std::max(1, int(thumbnail.height() * fileAspect));
        part = QRect((thumbnail.width() - w + 1) / 2, 0, w, thumbnail.height());
    } else {
        const int h = std::max(1, int(thumbnail.width() / fileAspect));
        part = QRect(0, (thumbnail.height() - h + 1) / 2, thumbnail.width(), h);
    }
    return thumbnail.copy(part).scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage readFullSize(const QString &path, int turns)
{
    ReadOptions options;
    options.rawHalfSize = false;
    QImage picture = readImage(path, options).image;
    for (int i = 0; i < turns && !picture.isNull(); ++i)
        picture = ::turnRight(picture);
    return picture;
}

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    // The height of one line; the width is whatever the layout gives.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

QRect ElidedLabel::textRect() const
{
    const int m = margin() + (indent() > 0 ? indent() : 0);
    return contentsRect().adjusted(m, margin(), -m, -margin());
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, std::max(0, textRect().width()));
}

bool ElidedLabel::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        // Only a shortened text needs its whole self as a tip.
        if (toolTip().isEmpty() && shownText() != text()) {
            QToolTip::showText(help->globalPos(), text(), this);
            return true;
        }
    }
    return QLabel::event(e);
}

void ElidedLabel::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    style()->drawItemText(&p, textRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                          isEnabled(), shownText(), foregroundRole());
}

QString descriptionLine(const ImageParams &p, const QString &typeText, const QString &sizeText,
                        const QString &modifiedText)
{
    return QStringLiteral("%1x%2  %3bit  %4  %5  %6")
        .arg(p.width)
        .arg(p.height)
        .arg(p.bitsPerSample * p.samplesPerPixel)
        .arg(typeText.trimmed(), sizeText.trimmed(), modifiedText.trimmed());
}

ShownFileLoad loadShownFile(const QString &path, QSize target, int generation, bool quick,
                            const std::function<void(const ImageParams &)> &onParams)
{
    ShownFileLoad load;
    load.path = path;
    load.generation = generation;
    const ParamsResult params = readImageParams(path);
    load.params = params.params;
    load.paramsOk = params.ok() && params.params.type != ImageFileType::Unknown;
    if (load.paramsOk && onParams)
        onParams(load.params);
    load.multiIcon = isIcoFile(path) && !params.params.icons.isEmpty();
    if (!load.paramsOk && !load.multiIcon)
        return load;
    // A drawing shows its preview and no listings.
    if (load.params.type != ImageFileType::Dwg) {
        const ExifTags tags = readExifTags(path);
        load.exifLines = listExif(tags);
        load.infoLines = listFileInfo(path, true, load.params, tags);
    }
    ReadOptions options;
    if (load.multiIcon) {
        options.frame = bestIconIndex(path, load.params);
    } else {
        options.target = target;
        options.rawHalfSize = true;
        if (quick && quickFirstHelps(load.params, target)) {
            options.target = QSize(1, 1); // 1/8: the smallest read there is
            load.quick = true;
        }
    }
    load.read = readImage(path, options);
    if (load.quick && load.read.ok()) {
        // Enlarged to the size the sharp read will be shown at, so that it
        // takes the quick one's place without moving.
        const QSize shown = sharpShownSize(load.read.fileSize, target);
        if (load.read.scale == 8 && !shown.isEmpty() && shown != load.read.image.size())
            load.read.image =
                load.read.image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        load.quick = load.read.scale == 8;
    }
    return load;
}

ViewerSide::ViewerSide(QWidget *panel, QLabel *pathPane, QObject *parent)
    : QObject(parent), m_panel(panel), PanelPath(pathPane)
{
    m_pool.setMaxThreadCount(1);
    m_fullPool.setMaxThreadCount(1);
    m_sharpPool.setMaxThreadCount(1);
    m_prefetchPool.setMaxThreadCount(1);
    m_prefetchTimer.setSingleShot(true);
    connect(&m_prefetchTimer, &QTimer::timeout, this, &ViewerSide::startPrefetch);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabWidget(panel);
    m_tabs->setObjectName(QStringLiteral("PageCtrlViewer"));
    m_tabs->setDocumentMode(true);

    TSViewer = new QWidget;
    TSViewer->setObjectName(QStringLiteral("TSViewer"));
    auto *viewerLayout = new QVBoxLayout(TSViewer);
    viewerLayout->setContentsMargins(3, 3, 3, 3);
    m_view = new ImageView(TSViewer);
    m_view->setObjectName(QStringLiteral("ImageLargeView"));
    m_view->setAutoShrink(true);
    m_view->setMouseMode(ImageView::MouseMode::Magnifier);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    viewerLayout->addWidget(m_view);

    TSAnimate = new QWidget;
    TSAnimate->setObjectName(QStringLiteral("TSAnimate"));
    auto *animateLayout = new QVBoxLayout(TSAnimate);
    animateLayout->setContentsMargins(0, 0, 0, 0);
    PanelGifBack = new QWidget(TSAnimate);
    PanelGifBack->setObjectName(QStringLiteral("PanelGifBack"));
    PanelGifBack->setAutoFillBackground(true);
    auto *gifLayout = new QVBoxLayout(PanelGifBack);
    gifLayout->setContentsMargins(0, 0, 0, 0);
    // The picture control takes the whole panel and shows the GIF centred
    // in it, scaled down to fit when it is larger: a large GIF never asks
    // the window for room.
    ImageGif = new QLabel(PanelGifBack);
    ImageGif->setObjectName(QStringLiteral("ImageGif"));
    ImageGif->setAlignment(Qt::AlignCenter);
    ImageGif->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    gifLayout->addWidget(ImageGif);
    animateLayout->addWidget(PanelGifBack);
    PanelGifBack->installEventFilter(new ResizeWatcher(this, [this] { fitGif(); }));

    TSInfo = new QWidget;
    TSInfo->setObjectName(QStringLiteral("TSInfo"));
    auto *infoLayout = new QVBoxLayout(TSInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    ListBoxGeneral = new QListWidget(TSInfo);
    ListBoxGeneral->setObjectName(QStringLiteral("ListBoxGeneral"));
    infoLayout->addWidget(ListBoxGeneral);

    TSExif = new QWidget;
    TSExif->setObjectName(QStringLiteral("TSExif"));
    auto *exifLayout = new QVBoxLayout(TSExif);
    exifLayout->setContentsMargins(0, 0, 0, 0);
    ListBoxExif = new QListWidget(TSExif);
    ListBoxExif->setObjectName(QStringLiteral("ListBoxExif"));
    exifLayout->addWidget(ListBoxExif);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    ListBoxGeneral->setFont(mono);
    ListBoxExif->setFont(mono);

    m_tabs->addTab(TSViewer, tr("Viewer"));
    m_tabs->addTab(TSAnimate, tr("Animate"));
    m_tabs->addTab(TSInfo, tr("Image Info"));
    m_tabs->addTab(TSExif, tr("Exif"));
    layout->addWidget(m_tabs, 1);

    PanelMsg = new ElidedLabel(panel);
    PanelMsg->setObjectName(QStringLiteral("PanelMsg"));
    PanelMsg->setFixedHeight(17);
    PanelMsg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(PanelMsg);

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_tabs->indexOf(TSAnimate))
            playGif();
        else if (m_movie)
            m_movie->stop();
    });
    connect(&m_watcher, &QFutureWatcher<ShownFileLoad>::finished, this, &ViewerSide::loadRead);
    connect(&m_sharpWatcher, &QFutureWatcher<ReadResult>::finished, this, &ViewerSide::sharpRead);
    connect(&m_prefetchWatcher, &QFutureWatcher<ShownFileLoad>::finished, this,
            &ViewerSide::prefetchRead);
    // Neighbours read for another size are no longer wanted; they are read
    // again once the size has settled.
    m_view->viewport()->installEventFilter(new ResizeWatcher(this, [this] {
        const QSize target = viewTarget();
        if (std::any_of(m_prefetched.cbegin(), m_prefetched.cend(),
                        [&](const Prefetched &p) { return p.target != target; }) ||
            (m_prefetchRunning && m_prefetchTarget != target)) {
            m_prefetched.clear();
            m_prefetchSkipped.clear();
            ++m_prefetchEpoch;
        }
        schedulePrefetch(300);
    }));
    connect(&m_fullWatcher, &QFutureWatcher<QImage>::finished, this, &ViewerSide::fullSizeRead);
    // The magnifier shows the file's own pixels: pressing on a picture that
    // was decoded reduced reads it at full size, and the reduced one is
    // shown magnified until then.
    connect(m_view, &ImageView::magnifyingChanged, this, [this](bool magnifying) {
        if (magnifying && shownReduced() && !m_loading)
            startFullSizeRead();
    });
    clearViewer(QString(), QString());
}

ViewerSide::~ViewerSide()
{
    m_afterLoad.clear();
    m_afterFullSize.clear();
    updateBusyCursor();
    m_prefetchTimer.stop();
    m_watcher.waitForFinished();
    m_sharpWatcher.waitForFinished();
    m_prefetchWatcher.waitForFinished();
    m_fullWatcher.waitForFinished();
}

QString ViewerSide::message() const
{
    return PanelMsg->text();
}

bool ViewerSide::pictureShown() const
{
    return !PanelMsg->text().isEmpty() && PanelMsg->text() != Invalid;
}

QString ViewerSide::shownPath() const
{
    return PanelPath->text();
}

void ViewerSide::setMessage(const QString &message)
{
    PanelMsg->setText(message);
    const bool enabled = pictureShown();
    if (enabled != m_picturesEnabled) {
        m_picturesEnabled = enabled;
        Q_EMIT pictureCommandsChanged(enabled);
    }
}

void ViewerSide::showTab(QWidget *tab, bool visible)
{
    m_tabs->setTabVisible(m_tabs->indexOf(tab), visible);
}

void ViewerSide::clearViewer(const QString &message, const QString &path)
{
    ++m_generation; // a load still under way is no longer wanted
    m_pendingLoad = false;
    m_pendingSharp = false;
    m_loading = false;
    m_sharpening = false;
    m_sharpHeld = false;
    m_sharpResult = ReadResult();
    m_adoptGeneration = -1;
    m_current = Prefetched();
    m_view->clear();
    m_shownFile.clear();
    m_turns = 0;
    PanelMsg->setText(message);
    PanelPath->setText(path);
    // Told once the line is blank, so that whoever asks sees no picture.
    if (m_picturesEnabled) {
        m_picturesEnabled = false;
        Q_EMIT pictureCommandsChanged(false);
    }
    dropWaiting();
    m_tabs->setCurrentWidget(TSViewer);
    showTab(TSAnimate, false);
    showTab(TSInfo, false);
    showTab(TSExif, false);
    if (m_movie)
        m_movie->stop();
}

void ViewerSide::showImageFile(const QString &path, const QString &typeText,
                               const QString &sizeText, const QString &modifiedText,
                               bool updateStatus)
{
    const int kind = pathKind(path);
    if (updateStatus)
        PanelPath->setText(path);
    if (kind == PathDriveRoot || kind == PathFolder || kind == PathOther) {
        clearViewer(QString(), path);
        return;
    }
    if (!QFileInfo(path).isFile()) {
        // Showing a new path that has gone must not leave the old picture
        // under it; a reload of the shown path just keeps what is there.
        if (updateStatus)
            clearViewer(QString(), path);
        return;
    }
    if (m_previewPath != path) {
        m_previewPath.clear(); // offered for another file
        m_preview = QImage();
    }
    m_loadPath = path;
    m_loadDescription = QStringList{typeText, sizeText, modifiedText}.join(u'\n');
    m_loadUpdatesStatus = updateStatus;
    ++m_generation;
    dropWaiting(); // what waited for the last file is no longer wanted
    m_sharpening = false;
    m_sharpHeld = false;
    m_sharpResult = ReadResult();
    m_adoptGeneration = -1;
    m_pendingLoad = false;
    m_pendingSharp = false;
    if (kind == PathDwg) {
        // A drawing's preview is a small read (the drawing's directory and
        // one entry), so it is shown at once instead of queued.
        m_loading = false;
        applyLoad(loadShownFile(path, QSize(), m_generation));
        return;
    }
    m_loading = true;
    m_loadTarget = viewTarget();
    const int cached = prefetchedIndex(path);
    ShownFileLoad load;
    if (cached >= 0)
        load = m_prefetched.takeAt(cached).load;
    // The file shown until now may be a neighbour of this one.
    if (!m_current.load.path.isEmpty() && m_current.load.path != path && !m_current.load.quick &&
        m_current.load.read.ok())
        keepPrefetched(std::exchange(m_current, Prefetched()));
    if (cached >= 0) {
        // Read ahead: shown from the event loop, as a read file is.
        load.generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, load] {
                if (load.generation == m_generation && m_loading)
                    finishLoad(load);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_prefetchRunning && m_prefetchPath == path && m_prefetchTarget == m_loadTarget &&
        m_prefetchStartEpoch == m_prefetchEpoch) {
        m_adoptGeneration = m_generation; // being read already: shown once read
        return;
    }
    requestReads();
}

void ViewerSide::requestReads()
{
    m_pendingLoad = true;
    m_pendingSharp = true;
    if (!m_loadRunning)
        startLoad();
    if (!m_sharpRunning)
        startSharpRead();
}

QSize ViewerSide::viewTarget() const
{
    return m_view->viewport()->size().expandedTo(QSize(16, 16));
}

void ViewerSide::startLoad()
{
    m_pendingLoad = false;
    m_loadRunning = true;
    ++m_decodes;
    std::function<void(const ImageParams &)> onParams;
    if (!m_preview.isNull() && m_previewPath == m_loadPath) {
        // The thumbnail goes up once the header tells the picture's shape.
        // The destructor waits for this read, so the window is still there.
        onParams = [this, generation = m_generation](const ImageParams &params) {
            QMetaObject::invokeMethod(
                this, [this, generation, params] { showPreview(generation, params); },
                Qt::QueuedConnection);
        };
    }
    m_watcher.setFuture(QtConcurrent::run(&m_pool, loadShownFile, m_loadPath, m_loadTarget,
                                          m_generation, true, onParams));
}

void ViewerSide::offerPreview(const QString &path, const QImage &thumbnail)
{
    m_previewPath = path;
    m_preview = thumbnail;
}

void ViewerSide::showPreview(int generation, const ImageParams &params)
{
    if (generation != m_generation || !m_loading || m_previewPath != m_loadPath ||
        m_preview.isNull() || m_slideRunning || m_view->isMagnifying() ||
        !quickFirstHelps(params, m_loadTarget))
        return;
    const QSize file = orientedSize(QSize(params.width, params.height), params.orientation);
    const QSize shown = sharpShownSize(file, m_loadTarget);
    const QImage picture = previewPicture(m_preview, file, shown);
    if (picture.isNull())
        return;
    m_view->setAutoShrink(true);
    m_view->setImage(picture);
    m_view->setSourceScale(double(file.width()) / picture.width());
    Q_EMIT previewShown(m_loadPath);
}

void ViewerSide::loadRead()
{
    m_loadRunning = false;
    const ShownFileLoad load = m_watcher.result();
    const bool current = load.generation == m_generation && m_loading;
    if (m_pendingLoad)
        startLoad();
    if (current)
        finishLoad(load);
    else
        schedulePrefetch();
}

void ViewerSide::finishLoad(const ShownFileLoad &load)
{
    applyLoad(load);
    runAfterLoad();
    schedulePrefetch();
}

void ViewerSide::startSharpRead()
{
    m_pendingSharp = false;
    m_sharpRunning = true;
    m_sharpGeneration = m_generation;
    m_sharpWatcher.setFuture(QtConcurrent::run(&m_sharpPool, readSharp, m_loadPath, m_loadTarget));
}

void ViewerSide::sharpRead()
{
    m_sharpRunning = false;
    const ReadResult read = m_sharpWatcher.result();
    if (read.ok() || !read.error.isEmpty())
        ++m_decodes; // a file that gets no quick picture is not read here
    if (m_sharpGeneration == m_generation) {
        if (m_loading) {
            // Its quick picture is still to come.
            m_sharpHeld = true;
            m_sharpResult = read;
        } else {
            applySharp(read);
        }
    }
    if (m_pendingSharp)
        startSharpRead();
    schedulePrefetch();
}

void ViewerSide::applySharp(const ReadResult &read)
{
    if (!m_sharpening)
        return;
    m_sharpening = false;
    // A picture read at full size since, or magnified now, is left as it
    // is: the full-size read is on its way.
    if (read.ok() && shownReduced() && m_shownScale > read.scale && !m_view->isMagnifying()) {
        QImage picture = read.image;
        for (int i = 0; i < m_turns && !picture.isNull(); ++i)
            picture = ::turnRight(picture);
        if (!picture.isNull()) {
            m_view->setSharperImage(picture);
            if (read.scale > 1 && read.image.width() > 0)
                m_view->setSourceScale(double(read.fileSize.width()) / read.image.width());
            m_shownScale = read.scale;
            m_current.load.read = read;
            m_current.load.quick = false;
        }
    }
    Q_EMIT shownSharp(m_shownFile);
}

void ViewerSide::applyLoad(const ShownFileLoad &load)
{
    if (load.generation != m_generation)
        return; // the user has moved on
    m_loading = false;
    m_previewPath.clear();
    m_preview = QImage();
    const QString path = load.path;
    if (!load.paramsOk && !load.multiIcon) {
        clearViewer(Invalid, path);
        Q_EMIT shown(path);
        return;
    }
    m_tabs->setCurrentWidget(TSViewer);
    fillListing(ListBoxExif, load.exifLines);
    fillListing(ListBoxGeneral, load.infoLines);
    const bool drawing = load.params.type == ImageFileType::Dwg;
    showTab(TSExif, !load.exifLines.isEmpty());
    showTab(TSInfo, !drawing);
    const bool animated = load.params.type == ImageFileType::Gif && load.params.frameCount > 1;
    showTab(TSAnimate, animated);
    if (!load.read.ok()) {
        clearViewer(Invalid, path);
        Q_EMIT shown(path);
        return;
    }
    // A sharp read that came before its quick picture is shown instead.
    ReadResult read = load.read;
    bool quick = load.quick;
    if (quick && m_sharpHeld && read.scale > m_sharpResult.scale && m_sharpResult.ok()) {
        read = m_sharpResult;
        quick = false;
    } else if (quick && m_sharpHeld) {
        quick = false; // nothing sharper comes
    }
    m_sharpHeld = false;
    m_sharpResult = ReadResult();
    // Every new picture is fitted again, whatever zoom the last one was
    // given with the wheel or a pinch.
    if (!m_view->isMagnifying())
        m_view->setAutoShrink(true);
    // A slide comes in from what the view showed until now.
    const bool transition = m_slideRunning && m_slideTransition;
    if (transition)
        m_view->prepareTransition();
    m_view->setImage(read.image);
    if (transition) {
        const auto [effect, ms] = m_slideTransition(drawing);
        m_view->runTransition(effect, ms);
    }
    m_shownFile = path;
    m_shownType = load.params.type;
    m_shownScale = read.scale;
    m_shownHalfRaw = load.params.type == ImageFileType::Raw;
    m_turns = 0;
    m_sharpening = quick;
    m_current = {load, m_loadTarget, QDateTime(), -1};
    m_current.load.read = read;
    m_current.load.quick = quick;
    const QFileInfo info(path);
    m_current.modified = info.lastModified();
    m_current.size = info.size();
    // The magnifier's zoom counts the file's own pixels.
    const QSize fileSize = read.fileSize;
    m_view->setSourceScale(shownReduced() && fileSize.width() > read.image.width()
                               ? double(fileSize.width()) / read.image.width()
                               : 1.0);
    if (m_loadUpdatesStatus) {
        const QStringList d = m_loadDescription.split(u'\n');
        // A drawing's line leaves out the preview's size and depth.
        setMessage(drawing
                       ? QStringLiteral("%1  %2  %3")
                             .arg(d.value(0).trimmed(), d.value(1).trimmed(), d.value(2).trimmed())
                       : descriptionLine(load.params, d.value(0), d.value(1), d.value(2)));
    } else if (!pictureShown()) {
        setMessage(drawing ? QFileInfo(path).fileName()
                           : descriptionLine(load.params, QString(), QString(), QString()));
    }
    if (animated && !m_slideRunning)
        m_tabs->setCurrentWidget(TSAnimate);
    Q_EMIT shown(path);
    if (!m_sharpening && m_shownFile == path)
        Q_EMIT shownSharp(path);
}

bool ViewerSide::shownReduced() const
{
    return !m_shownFile.isEmpty() && (m_shownScale > 1 || m_shownHalfRaw);
}

bool ViewerSide::pictureComing() const
{
    if (m_loading)
        return isReadableImage(m_loadPath) || pathKind(m_loadPath) == PathDwg;
    return pictureShown();
}

void ViewerSide::reloadFullSize(const QString &path)
{
    if (path != m_shownFile || !isReadableImage(path) || !shownReduced())
        return;
    const QImage picture = readFullSize(path, m_turns);
    if (picture.isNull())
        return;
    m_view->setSharperImage(picture);
    m_shownScale = 1;
    m_shownHalfRaw = false;
}

void ViewerSide::whenShown(const std::function<void()> &action)
{
    if (!m_loading) {
        action();
        return;
    }
    m_afterLoad.append({m_generation, action});
    updateBusyCursor();
}

void ViewerSide::whenFullSize(const std::function<void()> &action)
{
    if (m_loading) {
        whenShown([this, action] { whenFullSize(action); });
        return;
    }
    if (!shownReduced() || !isReadableImage(m_shownFile)) {
        action();
        return;
    }
    m_afterFullSize.append({m_generation, action});
    startFullSizeRead();
    updateBusyCursor();
}

void ViewerSide::runAfterLoad()
{
    const QList<Waiting> waiting = std::exchange(m_afterLoad, {});
    // The wait is over: a dialog the action opens has the usual cursor.
    updateBusyCursor();
    for (const Waiting &w : waiting)
        if (w.generation == m_generation)
            w.action();
    updateBusyCursor();
}

void ViewerSide::dropWaiting()
{
    m_afterLoad.clear();
    m_afterFullSize.clear();
    updateBusyCursor();
}

void ViewerSide::updateBusyCursor()
{
    const bool busy = !m_afterLoad.isEmpty() || !m_afterFullSize.isEmpty();
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void ViewerSide::startFullSizeRead()
{
    if (m_fullReading) {
        // The one under way is for this picture as it is now, or is
        // followed by a read that is.
        return;
    }
    m_fullReading = true;
    m_fullGeneration = m_generation;
    m_fullTurns = m_turns;
    m_fullWatcher.setFuture(QtConcurrent::run(&m_fullPool, readFullSize, m_shownFile, m_turns));
}

void ViewerSide::fullSizeRead()
{
    m_fullReading = false;
    const bool current = m_fullGeneration == m_generation && m_fullTurns == m_turns;
    if (current && shownReduced()) {
        // A failed read leaves the reduced picture, which is still the best
        // there is to act on.
        const QImage picture = m_fullWatcher.result();
        if (!picture.isNull()) {
            m_view->setSharperImage(picture);
            m_shownScale = 1;
            m_shownHalfRaw = false;
        }
    } else if (shownReduced() && (!m_afterFullSize.isEmpty() || m_view->isMagnifying())) {
        // Read for a file no longer shown, or turned since: read the picture
        // as it is now.
        startFullSizeRead();
        return;
    }
    const QList<Waiting> waiting = std::exchange(m_afterFullSize, {});
    updateBusyCursor();
    for (const Waiting &w : waiting)
        if (w.generation == m_generation)
            w.action();
    updateBusyCursor();
    schedulePrefetch();
}

void ViewerSide::refitIfReduced()
{
    const bool reduced = shownReduced();
    const QSize shown = m_view->image().size();
    const QSize area = m_view->viewport()->size();
    if (reduced && shown.width() < area.width() && shown.height() < area.height())
        showImageFile(PanelPath->text(), QString(), QString(), QString(), false);
}

void ViewerSide::reload()
{
    showImageFile(PanelPath->text(), QString(), QString(), QString(), false);
}

void ViewerSide::turnLeft()
{
    if (!m_view->hasImage())
        return;
    m_view->turnLeft();
    m_turns = (m_turns + 3) % 4;
}

void ViewerSide::turnRight()
{
    if (!m_view->hasImage())
        return;
    m_view->turnRight();
    m_turns = (m_turns + 1) % 4;
}

void ViewerSide::setBackgroundColor(const QColor &c)
{
    m_view->setBackgroundColor(c);
    QPalette p = PanelGifBack->palette();
    p.setColor(QPalette::Window, c);
    PanelGifBack->setPalette(p);
}

void ViewerSide::setMagnifierZoom(int percent)
{
    m_view->setMagnifierZoom(percent);
}

void ViewerSide::setSlideRunning(bool running)
{
    m_slideRunning = running;
    m_view->setMouseMode(running ? ImageView::MouseMode::None : ImageView::MouseMode::Magnifier);
}

void ViewerSide::setSlideTransition(std::function<std::pair<int, int>(bool)> transition)
{
    m_slideTransition = std::move(transition);
}

void ViewerSide::playGif()
{
    const QString path = PanelPath->text();
    if (m_movie) {
        m_movie->stop();
        ImageGif->setMovie(nullptr);
        delete m_movie;
        m_movie = nullptr;
    }
    ImageGif->clear();
    m_gifSize = QSize();
    if (!QFileInfo(path).isFile())
        return;
    m_gifSize = QImageReader(path).size();
    m_movie = new QMovie(path, QByteArray(), this);
    m_movie->setCacheMode(QMovie::CacheNone);
    // Loop for ever, whatever the file says about repeating.
    connect(m_movie, &QMovie::finished, m_movie, &QMovie::start);
    fitGif();
    ImageGif->setMovie(m_movie);
    m_movie->start();
}

void ViewerSide::fitGif()
{
    if (!m_movie || !m_gifSize.isValid())
        return;
    // Scaled down to fit the panel, keeping its shape; never enlarged.
    const QSize area = PanelGifBack->contentsRect().size().expandedTo(QSize(1, 1));
    QSize size = m_gifSize;
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (m_movie->scaledSize() != size)
        m_movie->setScaledSize(size);
}
