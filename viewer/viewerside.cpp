#include "viewerside.h"

#include "exif.h"
#include "filekinds.h"
#include "iconimages.h"
#include "imagereader.h"
#include "imageview.h"
#include "processing.h"
#include "sizetext.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QResizeEvent>
#include <QTabWidget>
#include <QtConcurrent>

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

} // namespace

QString descriptionLine(const ImageParams &p, const QString &typeText, const QString &sizeText,
                        const QString &modifiedText)
{
    return QStringLiteral("%1x%2  %3bit  %4  %5  %6")
        .arg(p.width)
        .arg(p.height)
        .arg(p.bitsPerSample * p.samplesPerPixel)
        .arg(typeText.trimmed(), sizeText.trimmed(), modifiedText.trimmed());
}

ShownFileLoad loadShownFile(const QString &path, QSize target, int generation)
{
    ShownFileLoad load;
    load.path = path;
    load.generation = generation;
    const ParamsResult params = readImageParams(path);
    load.params = params.params;
    load.paramsOk = params.ok() && params.params.type != ImageFileType::Unknown;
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
    }
    load.read = readImage(path, options);
    return load;
}

ViewerSide::ViewerSide(QWidget *panel, QLabel *pathPane, QObject *parent)
    : QObject(parent), m_panel(panel), PanelPath(pathPane)
{
    m_pool.setMaxThreadCount(1);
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
    ImageGif = new QLabel(PanelGifBack);
    ImageGif->setObjectName(QStringLiteral("ImageGif"));
    ImageGif->setAlignment(Qt::AlignCenter);
    gifLayout->addWidget(ImageGif, 0, Qt::AlignCenter);
    animateLayout->addWidget(PanelGifBack);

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

    PanelMsg = new QLabel(panel);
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
    connect(&m_watcher, &QFutureWatcher<ShownFileLoad>::finished, this, [this] {
        m_loading = false;
        applyLoad(m_watcher.result());
        if (m_pendingLoad)
            startLoad();
    });
    clearViewer(QString(), QString());
}

ViewerSide::~ViewerSide()
{
    m_watcher.waitForFinished();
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
    if (m_picturesEnabled) {
        m_picturesEnabled = false;
        Q_EMIT pictureCommandsChanged(false);
    }
    ++m_generation; // a load still under way is no longer wanted
    m_pendingLoad = false;
    m_view->clear();
    m_shownFile.clear();
    m_turns = 0;
    PanelMsg->setText(message);
    PanelPath->setText(path);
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
    m_loadPath = path;
    m_loadDescription = QStringList{typeText, sizeText, modifiedText}.join(u'\n');
    m_loadUpdatesStatus = updateStatus;
    ++m_generation;
    if (kind == PathDwg) {
        // A drawing's preview is a small read (the drawing's directory and
        // one entry), so it is shown at once instead of queued.
        m_pendingLoad = false;
        applyLoad(loadShownFile(path, QSize(), m_generation));
        return;
    }
    m_pendingLoad = true;
    if (!m_loading)
        startLoad();
}

void ViewerSide::startLoad()
{
    m_pendingLoad = false;
    m_loading = true;
    const QSize target = m_view->viewport()->size().expandedTo(QSize(16, 16));
    m_watcher.setFuture(
        QtConcurrent::run(&m_pool, loadShownFile, m_loadPath, target, m_generation));
}

void ViewerSide::applyLoad(const ShownFileLoad &load)
{
    if (load.generation != m_generation)
        return; // the user has moved on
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
    m_view->setImage(load.read.image);
    m_shownFile = path;
    m_shownType = load.params.type;
    m_shownScale = load.read.scale;
    m_shownHalfRaw = load.params.type == ImageFileType::Raw;
    m_turns = 0;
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
}

void ViewerSide::reloadFullSize(const QString &path)
{
    if (path != m_shownFile || !isReadableImage(path))
        return;
    const bool reduced = (m_shownType == ImageFileType::Jpeg && m_shownScale > 1) || m_shownHalfRaw;
    if (!reduced)
        return;
    ReadOptions options;
    options.rawHalfSize = false;
    const ReadResult full = readImage(path, options);
    if (!full.ok())
        return;
    QImage picture = full.image;
    for (int i = 0; i < m_turns; ++i)
        picture = ::turnRight(picture);
    m_view->setImage(picture);
    m_shownScale = 1;
    m_shownHalfRaw = false;
}

void ViewerSide::refitIfReduced()
{
    const bool reduced = (m_shownType == ImageFileType::Jpeg && m_shownScale > 1) || m_shownHalfRaw;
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
    if (!QFileInfo(path).isFile())
        return;
    m_movie = new QMovie(path, QByteArray(), this);
    m_movie->setCacheMode(QMovie::CacheNone);
    // Loop for ever, whatever the file says about repeating.
    connect(m_movie, &QMovie::finished, m_movie, &QMovie::start);
    ImageGif->setMovie(m_movie);
    m_movie->start();
    if (m_movie->frameRect().isValid())
        ImageGif->setFixedSize(m_movie->frameRect().size());
}
