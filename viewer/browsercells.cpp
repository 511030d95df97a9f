// BrowserSide: how a cell of the thumbnail grid is drawn, and the icons
// that stand in for a picture until its thumbnail is ready.
#include "browserside.h"

#include "iconimages.h"
#include "iteminfo.h"
#include "pathhelpers.h"
#include "softshadow.h"
#include "thumbnailloader.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace {

const QColor SelectedFrame(0, 158, 255);

} // namespace

void BrowserSide::drawCell(QPainter &p, int index, const QRect &cell, QRect &pictureRect)
{
    if (index < 0)
        return;
    if (ListImageFiles->tag(index) == 0)
        ensureEntryDetails(index); // the type line and the loader need them
    const QChar kind = ListImageFiles->kind(index);
    const QRect r = cell;
    // The frame reaches 3 pixels around the picture area and leaves the
    // bottom 17 pixels of the cell for the name.
    const QRect frame(QPoint(r.left() - 3, r.top() - 3), QPoint(r.right() + 3, r.bottom() - 17));
    pictureRect = QRect(r.topLeft(), QPoint(r.right(), r.bottom() - (kind == u'B' ? 20 : 38)));
    const int borderType = m_settings.ThumbBorderType;
    if (borderType == 2)
        drawSoftShadow(p, frame, 4, QColor(128, 128, 128));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, borderType == 3);
    p.setBrush(Qt::NoBrush);
    if (ListImageFiles->isSelected(index)) {
        p.setPen(QPen(SelectedFrame, ListImageFiles->hasFocus() ? 3 : 2));
        p.drawRect(frame);
    } else {
        const int colour =
            borderType == 0 ? m_settings.ThumbBackColor : m_settings.ThumbBorderColor;
        p.setPen(QPen(QColor::fromRgb(colorRefToRgb(colour)), 1));
        if (borderType == 3)
            p.drawRoundedRect(frame, 6, 6);
        else
            p.drawRect(frame);
    }
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    const ItemInfo info = splitItemInfo(ListImageFiles->info(index), entryPath(index));
    if (kind == u'C' || kind == u'D' || kind == u'F') {
        const QRect typeRect(QPoint(frame.left(), frame.bottom() - 18),
                             QPoint(frame.right(), frame.bottom()));
        p.drawText(typeRect, Qt::AlignCenter,
                   fm.elidedText(info.second.trimmed(), Qt::ElideRight, typeRect.width()));
    }
    const QRect nameRect(QPoint(frame.left(), frame.bottom() + 4),
                         QPoint(frame.right(), frame.bottom() + 22));
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(ListImageFiles->name(index), Qt::ElideRight, nameRect.width()));
    p.restore();

    if (ListImageFiles->tag(index) == 0) {
        ListImageFiles->setTag(index, 1);
        ListImageFiles->setPicture(index, placeholderFor(index));
        m_loader->queueIndex(index);
    }
}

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
    if (icon.isNull())
        icon = path.isEmpty()
                   ? m_iconProvider->icon(QFileIconProvider::Computer)
                   : m_iconProvider->icon(QFileInfo(
                         excludeSlash(path).isEmpty() ? QStringLiteral("/") : excludeSlash(path)));
    const QImage picture =
        iconToBitmap(icon, QColor::fromRgb(colorRefToRgb(m_settings.ThumbBackColor)), QSize(32, 32))
            .convertToFormat(QImage::Format_RGB32);
    m_iconCache.insert(key, picture);
    return picture;
}
