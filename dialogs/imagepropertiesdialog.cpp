/*
 * Implements the Image Properties window, a single non-modal dialog that is reused for each file
 * shown. showFile resets the pages and starts readImageProperties on a one-thread pool. When the
 * read finishes, the watcher fills the pages, but only if that path is still the one shown. The
 * listings are lines of "label\tvalue", or "//heading" for a group heading; fillListing turns them
 * into items and sets a tab stop that ListingDelegate uses to draw two columns. The Exif and
 * thumbnail tabs appear only when there is data for them. The thumbnail can be saved through
 * replaceable save, confirm and error functions.
 */
#include "imagepropertiesdialog.h"

#include "exif.h"
#include "imagereader.h"
#include "imageview.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QtConcurrent>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Marks heading items, which the delegate draws as bold bands.
constexpr int HeadingRole = Qt::UserRole + 1;
constexpr QSize MinimumSize(370, 475);

// Owned by the application, so a window closed during a long read does not
// wait for it.
QThreadPool *readPool()
{
    // The QPointer resets if the application deletes the pool, and a new pool is then made.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // With a single thread, reads run one at a time; a newer request waits while the current
        // one finishes.
        pool->setMaxThreadCount(1);
    }
    return pool;
}

// Draws listing rows in two columns, the value at one tab stop after the
// widest label, and group headings as bold bands.
class ListingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by fillListing to the x of the value column, measured from the row's inner left edge.
    void setTabStop(int x) { m_tabStop = x; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The text is taken out before the style draws the row, so the style paints only the
        // background, selection and focus; label and value are drawn separately.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect r = opt.rect.adjusted(4, 0, -4, 0);
        painter->save();
        // Headings fill the whole row and have a line along the bottom.
        if (index.data(HeadingRole).toBool()) {
            painter->fillRect(opt.rect, opt.palette.color(QPalette::AlternateBase));
            painter->setPen(opt.palette.color(QPalette::Mid));
            painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
            QFont bold = opt.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(opt.palette.color(QPalette::Text));
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
        } else {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            const bool selected = opt.state & QStyle::State_Selected;
            painter->setPen(
                opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            // section(u'\t', 1) returns everything after the first tab, so a value that contains
            // tabs keeps them.
            const QString label = text.section(u'\t', 0, 0);
            const QString value = text.section(u'\t', 1);
            // The label starts 8 px in and ends at the tab stop; the value runs from the tab stop
            // to the right edge. For example, with the widest label at 80 px, the tab stop is 104,
            // so the label box is 96 px wide and values start at 104. Both texts are elided to
            // fit.
            const QRect labelRect(r.left() + 8, r.top(), m_tabStop - 8, r.height());
            const QRect valueRect(r.left() + m_tabStop, r.top(), r.width() - m_tabStop, r.height());
            const QFontMetrics fm(opt.font);
            painter->drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(label, Qt::ElideRight, labelRect.width()));
            painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(value, Qt::ElideRight, valueRect.width()));
        }
        painter->restore();
    }

private:
    // Used until fillListing sets a stop from the actual labels.
    int m_tabStop = 120;
};

QListWidget *listingBox(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // The delegate is parented to the list and is deleted with it.
    list->setItemDelegate(new ListingDelegate(list));
    // Uniform sizes spare the list from measuring every row of a long listing.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

void fillListing(QListWidget *list, const QStringList &lines)
{
    // Updates are held off while the list is cleared and refilled, so it repaints once.
    list->setUpdatesEnabled(false);
    list->clear();
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (const QString &line : lines) {
        auto *item = new QListWidgetItem(list);
        // The "//" prefix is removed. With only ItemIsEnabled set, headings cannot be selected,
        // and their width does not count toward the tab stop.
        if (line.startsWith(QLatin1String("//"))) {
            item->setText(line.mid(2));
            item->setData(HeadingRole, true);
            item->setFlags(Qt::ItemIsEnabled);
            continue;
        }
        item->setText(line);
        // A long value (a path, a description) can be read whole here.
        item->setToolTip(line.section(u'\t', 1));
        widest = std::max(widest, fm.horizontalAdvance(line.section(u'\t', 0, 0)));
    }
    // The stop is the 8 px left pad, plus the widest label, plus a 16 px gap; this matches the
    // rectangles the delegate paints.
    static_cast<ListingDelegate *>(list->itemDelegate())->setTabStop(8 + widest + 16);
    list->setUpdatesEnabled(true);
}

// The icon of the file's type, by its name alone.
QPixmap typeIcon(const QString &path)
{
    // The type is judged by the extension only, so the file is not opened. The fallback order is
    // the theme icon, then the generic icon, then the style's file icon.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon.pixmap(QSize(32, 32));
}

// Holds the one shared window; the QPointer turns null once that window is deleted.
QPointer<ImagePropertiesDialog> &theWindow()
{
    static QPointer<ImagePropertiesDialog> window;
    return window;
}

} // namespace

// Runs on the read pool's thread. Exif tags are read only when the image parameters were read and
// the type is known, and the thumbnail only when the parameters report one. infoLines are always
// built, even for an unreadable file.
ImageProperties readImageProperties(const QString &path)
{
    ImageProperties p;
    p.path = path;
    const ParamsResult read = readImageParams(path);
    p.readOk = read.ok() && read.params.type != ImageFileType::Unknown;
    ExifTags tags;
    if (p.readOk) {
        tags = readExifTags(path);
        p.exifLines = listExif(tags);
        if (!read.params.exifThumbnail.isEmpty())
            p.thumbnail = readExifThumbnail(path);
    }
    p.infoLines = listFileInfo(path, p.readOk, read.params, tags);
    return p;
}

// An empty name (a cancelled dialog) stays empty. ".jpg" is added only when there is no extension:
// "thumb" becomes "thumb.jpg", while "thumb.png" is kept as it is.
QString thumbnailSaveName(const QString &chosen)
{
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + QStringLiteral(".jpg");
}

ImagePropertiesDialog::ImagePropertiesDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmProperty"));
    setWindowTitle(tr("Image Properties"));
    // Not modal, but kept above the program's window, so clicking there does
    // not bury it; it can be maximised to read long listings.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(MinimumSize);
    resize(MinimumSize);

    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    TSGeneral = new QWidget;
    TSGeneral->setObjectName(QStringLiteral("TSGeneral"));
    auto *general = new QVBoxLayout(TSGeneral);
    auto *head = new QHBoxLayout;
    ImageIcon = new QLabel(TSGeneral);
    ImageIcon->setObjectName(QStringLiteral("ImageIcon"));
    ImageIcon->setFixedSize(32, 32);
    head->addWidget(ImageIcon, 0, Qt::AlignTop);
    LabelFName = new QLabel(TSGeneral);
    LabelFName->setObjectName(QStringLiteral("LabelFName"));
    LabelFName->setWordWrap(true);
    LabelFName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelFName->setTextFormat(Qt::PlainText);
    // A long name without break points is cut at the edge (the tool tip has
    // it whole) rather than widening the window.
    LabelFName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(LabelFName, 1);
    general->addLayout(head);
    ListBoxGeneral = listingBox(TSGeneral, "ListBoxGeneral");
    general->addWidget(ListBoxGeneral, 1);

    TSTag = new QWidget;
    TSTag->setObjectName(QStringLiteral("TSTag"));
    auto *tags = new QVBoxLayout(TSTag);
    ListBoxExif = listingBox(TSTag, "ListBoxExif");
    tags->addWidget(ListBoxExif);

    TSThumb = new QWidget;
    TSThumb->setObjectName(QStringLiteral("TSThumb"));
    auto *thumb = new QVBoxLayout(TSThumb);
    // The member named ImageView hides the class name, so the class is named through the global
    // scope.
    ImageView = new ::ImageView(TSThumb);
    ImageView->setObjectName(QStringLiteral("ImageView"));
    ImageView->setAutoShrink(true);
    thumb->addWidget(ImageView, 1);
    auto *sizes = new QHBoxLayout;
    LabelWidth = new QLabel(TSThumb);
    LabelWidth->setObjectName(QStringLiteral("LabelWidth"));
    LabelHeight = new QLabel(TSThumb);
    LabelHeight->setObjectName(QStringLiteral("LabelHeight"));
    BtnSave = new QPushButton(tr("Save As"), TSThumb);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    // Without auto-default, Enter in the dialog does not press Save or Close.
    BtnSave->setAutoDefault(false);
    sizes->addWidget(LabelWidth);
    sizes->addWidget(LabelHeight);
    sizes->addStretch();
    sizes->addWidget(BtnSave);
    thumb->addLayout(sizes);

    PageControl1->addTab(TSGeneral, tr("General"));
    PageControl1->addTab(TSTag, tr("Exif Tags"));
    PageControl1->addTab(TSThumb, tr("Exif Thumbnail"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnClose = new QPushButton(tr("&Close"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setAutoDefault(false);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);

    // close rather than accept: a window from showImageProperties carries WA_DeleteOnClose and is
    // deleted here.
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(BtnSave, &QPushButton::clicked, this, [this] { saveThumbnail(); });
    // The result is dropped when another file has been shown since this read began.
    connect(&m_watcher, &QFutureWatcher<ImageProperties>::finished, this, [this] {
        const ImageProperties p = m_watcher.result();
        if (p.path == m_path)
            fill(p);
    });

    // The default prompts; tests can replace these three functions. A cancelled dialog yields an
    // empty name.
    saveFileName = [](QWidget *parent) {
        QFileDialog dialog(parent, tr("Save Thumbnail"));
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(tr("JPEG File(*.jpg)"));
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    confirmReplace = [](QWidget *parent, const QString &path) {
        return QMessageBox::question(parent, tr("Confirm"),
                                     tr("%1 already exists.\nDo you want to replace it?")
                                         .arg(QFileInfo(path).fileName())) == QMessageBox::Yes;
    };
    reportError = [](QWidget *parent, const QString &message) {
        QMessageBox::critical(parent, tr("Error"), message);
    };

    // Centred on the screen the program's window is on.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

ImagePropertiesDialog::~ImagePropertiesDialog()
{
    // A read still under way finishes on its own; nobody waits for it.
    m_watcher.disconnect(this);
}

// True while a read for this window is running.
bool ImagePropertiesDialog::isReading() const
{
    return m_watcher.isRunning();
}

// Hides or shows a tab by its page, without removing it.
void ImagePropertiesDialog::showPage(QWidget *page, bool visible)
{
    PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
}

void ImagePropertiesDialog::showFile(const QString &path)
{
    // Everything left from the previous file is cleared first, so no old data shows during the
    // read. The Exif and thumbnail tabs stay hidden until fill decides.
    m_path = path;
    m_thumbnail = QImage();
    LabelFName->setText(path);
    LabelFName->setToolTip(path);
    ImageIcon->setPixmap(typeIcon(path));
    ListBoxGeneral->clear();
    ListBoxExif->clear();
    ImageView->clear();
    LabelWidth->clear();
    LabelHeight->clear();
    showPage(TSTag, false);
    showPage(TSThumb, false);
    PageControl1->setCurrentWidget(TSGeneral);
    // A read still waiting for its turn is not wanted any more.
    m_watcher.cancel();
    // setFuture replaces the watched future, so only this read's finish reaches the handler.
    m_watcher.setFuture(QtConcurrent::run(readPool(), &readImageProperties, path));
}

void ImagePropertiesDialog::fill(const ImageProperties &p)
{
    fillListing(ListBoxGeneral, p.infoLines);
    fillListing(ListBoxExif, p.exifLines);
    // The Exif tab shows only when there are tag lines.
    showPage(TSTag, !p.exifLines.isEmpty());
    m_thumbnail = p.thumbnail;
    // The size labels are set only for a thumbnail; otherwise they stay as showFile cleared them.
    if (!m_thumbnail.isNull()) {
        ImageView->setImage(m_thumbnail);
        LabelWidth->setText(tr("Width: %1").arg(m_thumbnail.width()));
        LabelHeight->setText(tr("Height: %1").arg(m_thumbnail.height()));
    }
    showPage(TSThumb, !m_thumbnail.isNull());
    // Emitted after both listings and both tabs are settled.
    Q_EMIT filled();
}

bool ImagePropertiesDialog::saveThumbnail()
{
    // Returns false when there is no thumbnail, no name was chosen, a replacement was declined, or
    // the write failed.
    if (m_thumbnail.isNull())
        return false;
    const QString chosen = saveFileName ? saveFileName(this) : QString();
    const QString target = thumbnailSaveName(chosen);
    if (target.isEmpty())
        return false;
    // The dialog asked about the name it returned; a name it left without an
    // extension gets one here, and that file is asked about now.
    if (target != chosen && QFileInfo::exists(target) && confirmReplace &&
        !confirmReplace(this, target))
        return false;
    QString error;
    // writeImage's own message is preferred; a generic one naming the target is used when it gives
    // none.
    if (writeImage(m_thumbnail, target, WriteOptions{}, &error))
        return true;
    if (reportError)
        reportError(this, error.isEmpty()
                              ? tr("The thumbnail could not be saved to %1.").arg(target)
                              : error);
    return false;
}

ImagePropertiesDialog *imagePropertiesWindow()
{
    // Null when no window exists, or after it was closed and deleted.
    return theWindow().data();
}

ImagePropertiesDialog *showImageProperties(QWidget *parent, const QString &path)
{
    QPointer<ImagePropertiesDialog> &window = theWindow();
    // The parent matters only when the window is created; later calls reuse the same window.
    // Because of WA_DeleteOnClose, closing it makes the next call build a new one.
    if (!window) {
        window = new ImagePropertiesDialog(parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->showFile(path);
    window->show();
    // raise and activateWindow bring an already open window to the front for the new file.
    window->raise();
    window->activateWindow();
    return window;
}
