/*
 * Shows a document's frames as a vertical list of thumbnail cells. Each item stores a scaled
 * thumbnail, the frame's real size and its bit depth in custom roles. FrameCellDelegate reads
 * those roles to paint the cell and its caption. The cell geometry comes from the widget's
 * thumbSize(). m_selecting is raised around changes made in code, so currentRowChanged emits
 * frameChosen only for the user's own picks.
 */
#include "framelist.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

enum Role
{
    // Roles start above Qt::UserRole so they cannot clash with the roles Qt uses itself.
    ThumbRole = Qt::UserRole + 1,
    SizeRole,
    BitsRole,
};

const QColor SelectedFrame(49, 106, 197);
const QColor PlainFrame(192, 192, 192);

class FrameCellDelegate : public QStyledItemDelegate
{
public:
    explicit FrameCellDelegate(FrameListWidget *list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const int t = m_list->thumbSize();
        // A thumb size of 80 gives cells of 92 x 108: 6 pixels each side, plus room for the
        // 20-pixel caption band and gaps.
        return QSize(t + 2 * FrameListWidget::HorzBorder, t + FrameListWidget::VertBorder + 8);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int t = m_list->thumbSize();
        const QRect cell = option.rect;
        p->save();
        p->fillRect(cell, Qt::white);
        const QRect thumb(cell.left() + FrameListWidget::HorzBorder, cell.top() + 4, t, t);
        const QImage image = index.data(ThumbRole).value<QImage>();
        const QSize frameSize = index.data(SizeRole).toSize();
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // Placement uses the frame's real size, not the thumbnail's. A 40 x 30 frame in an 80
        // square is drawn at 40 x 30, offset by 20 and 25.
        p->drawImage(frameDrawRect(thumb, frameSize), image);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            p->setPen(QPen(SelectedFrame, 3));
            // The 3-pixel selected border is drawn on a rectangle grown by 2 so it clears the
            // picture. The 1-pixel plain border needs only 1.
            p->drawRect(thumb.adjusted(-2, -2, 1, 1));
        } else {
            p->setPen(QPen(PlainFrame, 1));
            p->drawRect(thumb.adjusted(-1, -1, 0, 0));
        }
        p->setPen(Qt::black);
        QFont f = p->font();
        f.setPixelSize(10);
        p->setFont(f);
        const QRect text(cell.left(), thumb.bottom() + 4, cell.width(),
                         FrameListWidget::VertBorder);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                    frameCaption(frameSize, index.data(BitsRole).toInt()));
        p->restore();
    }

private:
    FrameListWidget *m_list;
};

} // namespace

// A 200 x 100 frame in an 80 x 80 square scales to 80 x 40, placed 20 pixels down. expandedTo
// keeps extreme shapes visible: 1000 x 1 would scale to 80 x 0 and becomes 80 x 1.
QRect frameDrawRect(const QRect &thumb, const QSize &frameSize)
{
    // An empty or unknown size fills the whole square.
    if (frameSize.isEmpty())
        return thumb;
    if (frameSize.width() < thumb.width() && frameSize.height() < thumb.height()) {
        const int dx = (thumb.width() - frameSize.width()) / 2;
        const int dy = (thumb.height() - frameSize.height()) / 2;
        return QRect(thumb.topLeft() + QPoint(dx, dy), frameSize);
    }
    const QSize fitted =
        frameSize.scaled(thumb.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(thumb.left() + (thumb.width() - fitted.width()) / 2,
                 thumb.top() + (thumb.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

QString frameCaption(const QSize &frameSize, int bitsPerPixel)
{
    return QStringLiteral("%1x%2  %3bit")
        .arg(frameSize.width())
        .arg(frameSize.height())
        .arg(bitsPerPixel);
}

FrameListWidget::FrameListWidget(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new FrameCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSpacing(1);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1, reported when the list is cleared, never reaches listeners.
        if (!m_selecting && row >= 0)
            Q_EMIT frameChosen(row);
    });
}

void FrameListWidget::setThumbSize(int size)
{
    // Sizes below 16 are raised to 16. doItemsLayout re-asks the delegate for cell sizes, and the
    // delegate draws each stored thumbnail into the new square.
    m_thumbSize = std::max(16, size);
    doItemsLayout();
}

QListWidgetItem *FrameListWidget::makeItem(const FrameInfo &frame) const
{
    auto *item = new QListWidgetItem;
    // The thumbnail is made once; painting only scales it into the cell.
    QImage thumb = frame.image;
    // Thumbnails are only ever shrunk, so a small frame keeps its own pixels.
    if (thumb.width() > m_thumbSize || thumb.height() > m_thumbSize)
        thumb =
            thumb.scaled(m_thumbSize, m_thumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    item->setData(ThumbRole, thumb);
    item->setData(SizeRole, frame.image.size());
    item->setData(BitsRole, frame.bitsPerPixel);
    item->setToolTip(frameCaption(frame.image.size(), frame.bitsPerPixel));
    return item;
}

void FrameListWidget::setFrames(const QList<FrameInfo> &frames)
{
    // Clearing and refilling may move the current row; the flag keeps that from looking like a
    // user choice.
    m_selecting = true;
    clear();
    for (const FrameInfo &f : frames)
        addItem(makeItem(f));
    m_selecting = false;
}

void FrameListWidget::replaceFrame(int index, const FrameInfo &frame)
{
    QListWidgetItem *old = item(index);
    if (!old)
        return;
    QListWidgetItem *fresh = makeItem(frame);
    // The data is copied into the existing item rather than swapping items, so its row, selection
    // and current state stay as they were.
    for (int role : {int(ThumbRole), int(SizeRole), int(BitsRole), int(Qt::ToolTipRole)})
        old->setData(role, fresh->data(role));
    delete fresh;
}

void FrameListWidget::selectFrame(int index)
{
    m_selecting = true;
    setCurrentRow(index);
    m_selecting = false;
}
