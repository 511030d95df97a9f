// BrowserSide: how a cell of the thumbnail grid is drawn, and the icons
// that stand in for a picture until its thumbnail is ready.
#include "browserside.h"

#include "iconimages.h"
#include "iteminfo.h"
#include "pathhelpers.h"
#include "thumbcell.h"
#include "thumbnailloader.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

// Paints one grid cell and sets pictureRect to the area the picture takes. The first time an entry
// is drawn (tag 0), it gets a placeholder icon and is queued for the loader. Setting tag 1 keeps
// later repaints from queueing it again.
void BrowserSide::drawCell(QPainter &p, int index, const QRect &cell, QRect &pictureRect)
{
    // A negative index draws nothing and leaves pictureRect as the caller passed it.
    if (index < 0)
        return;
    if (ListImageFiles->tag(index) == 0)
        ensureEntryDetails(index); // the type line and the loader need them
    const QChar kind = ListImageFiles->kind(index);
    // The strip kept below the picture is 20 pixels for kind B and 38 for the others. For
    // QRect(0,0,100,100), bottom() is 99, so the picture ends at y 79 or 61.
    pictureRect =
        QRect(cell.topLeft(), QPoint(cell.right(), cell.bottom() - (kind == u'B' ? 20 : 38)));
    ThumbCellLook look;
    look.borderType = m_settings.ThumbBorderType;
    look.border = QColor::fromRgb(colorRefToRgb(m_settings.ThumbBorderColor));
    look.background = QColor::fromRgb(colorRefToRgb(m_settings.ThumbBackColor));
    // The selection frame is 3 pixels wide when selected with focus, 2 when selected without it,
    // and 0 when not selected.
    const int selectedPen =
        ListImageFiles->isSelected(index) ? (ListImageFiles->hasFocus() ? 3 : 2) : 0;
    // Files show their type above the name; folders and drives do not.
    const ItemInfo info = splitItemInfo(ListImageFiles->info(index), entryPath(index));
    const bool typed = kind == u'C' || kind == u'D' || kind == u'F';
    paintThumbCell(p, cell, look, selectedPen, typed ? info.second.trimmed() : QString(),
                   ListImageFiles->name(index));

    if (ListImageFiles->tag(index) == 0) {
        ListImageFiles->setTag(index, 1);
        ListImageFiles->setPicture(index, placeholderFor(index));
        m_loader->queueIndex(index);
    }
}

// Folders (kind B) get the folder glyph. Other entries get an icon keyed by the MIME type guessed
// from the extension alone, or by "computer" for an empty path or "drive" for one ending in a
// slash. Each key is rendered once, then served from the cache.
QImage BrowserSide::placeholderFor(int index)
{
    if (ListImageFiles->kind(index) == u'B')
        return m_folderGlyph;
    const QString path = entryPath(index);
    static const QMimeDatabase mimes;
    const QString key = path.isEmpty() ? QStringLiteral("computer")
                        : path.endsWith(u'/')
                            ? QStringLiteral("drive")
                            : mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    auto it = m_iconCache.constFind(key);
    if (it != m_iconCache.constEnd())
        return *it;
    QIcon icon;
    if (key == u"computer")
        icon = QIcon::fromTheme(QStringLiteral("computer"));
    else if (key == u"drive")
        icon = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
    else {
        const QMimeType type = mimes.mimeTypeForName(key);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    // When the theme has no icon, the platform file icon is used. A path of "/" loses its slash,
    // so the empty result is turned back into "/".
    if (icon.isNull())
        icon = path.isEmpty()
                   ? m_iconProvider->icon(QFileIconProvider::Computer)
                   : m_iconProvider->icon(QFileInfo(
                         excludeSlash(path).isEmpty() ? QStringLiteral("/") : excludeSlash(path)));
    // The icon is drawn at 32x32 over the thumbnail background and stored without alpha.
    const QImage picture =
        iconToBitmap(icon, QColor::fromRgb(colorRefToRgb(m_settings.ThumbBackColor)), QSize(32, 32))
            .convertToFormat(QImage::Format_RGB32);
    m_iconCache.insert(key, picture);
    return picture;
}
