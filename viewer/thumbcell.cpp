/*
 * Works out a thumbnail cell's frame and paints the cell around its picture: an optional soft
 * shadow, the frame in the selection blue or the look's border, the type text inside the frame's
 * bottom and the name under it. Painter state is saved and restored around all but the shadow.
 */
#include "thumbcell.h"

#include "softshadow.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace {

const QColor SelectedFrame(0, 158, 255);

} // namespace

QRect thumbCellFrame(const QRect &cell)
{
    // For a 100 x 100 cell at (10, 10), with right and bottom 109, the frame runs from (7, 7) to
    // (112, 92).
    return QRect(QPoint(cell.left() - 3, cell.top() - 3),
                 QPoint(cell.right() + 3, cell.bottom() - 17));
}

void paintThumbCell(QPainter &p, const QRect &cell, const ThumbCellLook &look, int selectedPenWidth,
                    const QString &typeText, const QString &name)
{
    const QRect frame = thumbCellFrame(cell);
    if (look.borderType == 2)
        drawSoftShadow(p, frame, 4, QColor(128, 128, 128));
    p.save();
    // Antialiasing only for the rounded corners.
    p.setRenderHint(QPainter::Antialiasing, look.borderType == 3);
    p.setBrush(Qt::NoBrush);
    if (selectedPenWidth > 0) {
        p.setPen(QPen(SelectedFrame, selectedPenWidth));
        p.drawRect(frame);
    } else {
        // Without a border the frame takes the background and vanishes.
        p.setPen(QPen(look.borderType == 0 ? look.background : look.border, 1));
        if (look.borderType == 3)
            p.drawRoundedRect(frame, 6, 6);
        else
            p.drawRect(frame);
    }
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    if (!typeText.isEmpty()) {
        // With frame bottom 92 the type text takes rows 74 to 92 and the name rows 96 to 114.
        const QRect typeRect(QPoint(frame.left(), frame.bottom() - 18),
                             QPoint(frame.right(), frame.bottom()));
        p.drawText(typeRect, Qt::AlignCenter,
                   fm.elidedText(typeText, Qt::ElideRight, typeRect.width()));
    }
    const QRect nameRect(QPoint(frame.left(), frame.bottom() + 4),
                         QPoint(frame.right(), frame.bottom() + 22));
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(name, Qt::ElideRight, nameRect.width()));
    p.restore();
}
