/*
 * Draws each editor tool's picture in code on a 20-unit square. drawGlyph paints one tool's shape
 * with the given ink. toolIcon renders that shape in a dark ink onto a transparent 20×20 pixmap.
 * toolCursor returns a standard Qt cursor for arrow, rectangle and polygon select and pan. For the
 * other tools it builds a 32×32 pixmap cursor: zoom uses its glyph alone, and the rest put the
 * glyph beside a small cross that marks the hot spot.
 */
#include "toolglyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void drawGlyph(QPainter &p, EditorTool tool, const QColor &ink)
{
    // This pen and the empty brush are the defaults; cases that need a thicker, dashed or coloured
    // pen, or a fill, set their own before drawing.
    QPen pen(ink, 1.4);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPen dashed(ink, 1.2, Qt::DashLine);
    switch (tool) {
    case EditorTool::None: {
        QPainterPath arrow;
        arrow.moveTo(5, 2);
        arrow.lineTo(5, 15);
        arrow.lineTo(8.5, 11.5);
        arrow.lineTo(11, 17);
        arrow.lineTo(13, 16);
        arrow.lineTo(10.5, 10.5);
        arrow.lineTo(15, 10.5);
        arrow.closeSubpath();
        // A white fill under the ink outline keeps the arrow readable on any background.
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        break;
    }
    case EditorTool::RectSelect:
        p.setPen(dashed);
        p.drawRect(QRectF(2.5, 4.5, 14, 10));
        break;
    case EditorTool::CircleSelect:
        p.setPen(dashed);
        p.drawEllipse(QRectF(2.5, 3.5, 14, 12));
        break;
    case EditorTool::PolygonSelect:
        p.setPen(dashed);
        p.drawPolygon(QPolygonF({{3, 14}, {6, 3}, {16, 6}, {12, 11}, {16, 16}}));
        break;
    case EditorTool::MagicSelect:
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(3, 17), QPointF(12, 8));
        p.setPen(QPen(QColor(230, 160, 0), 1.4));
        // Three small orange plus marks, centred at (14,4), (17,9) and (9,4), beside the tip of
        // the thick line.
        for (const QLineF &l : {QLineF(14, 2, 14, 6), QLineF(12, 4, 16, 4), QLineF(17, 8, 17, 10),
                                QLineF(16, 9, 18, 9), QLineF(9, 3, 9, 5), QLineF(8, 4, 10, 4)})
            p.drawLine(l);
        break;
    case EditorTool::Pan: {
        p.setBrush(Qt::white);
        QPainterPath hand;
        hand.addRoundedRect(QRectF(5, 8, 10, 9), 3, 3);
        // Four fingers at x 5, 7.6, 10.2 and 12.8; the first and last start 2 units lower (y 5
        // instead of 3).
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(QRectF(5 + i * 2.6, 3 + (i == 0 || i == 3 ? 2 : 0), 2.4, 8), 1.2,
                                1.2);
        // simplified() merges the overlapping rounded rectangles into one outline, so the palm and
        // fingers are not stroked along their inner edges.
        p.drawPath(hand.simplified());
        break;
    }
    case EditorTool::Zoom:
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
        p.drawLine(QPointF(11, 11), QPointF(17, 17));
        p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
        p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
        break;
    case EditorTool::SetTransparent: {
        // A drop over a checkerboard: the picked colour turns see-through.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                p.fillRect(QRectF(2 + x * 4, 10 + y * 2, 4, 2),
                           (x + y) % 2 ? QColor(200, 200, 200) : Qt::white);
        QPainterPath drop;
        drop.moveTo(10, 1);
        drop.cubicTo(16, 9, 15, 13, 10, 13);
        drop.cubicTo(5, 13, 4, 9, 10, 1);
        p.setBrush(QColor(80, 140, 230));
        p.setPen(QPen(ink, 1));
        p.drawPath(drop);
        break;
    }
    }
}

} // namespace

QIcon toolIcon(EditorTool tool)
{
    QPixmap pm(20, 20);
    // The pixmap's content starts undefined, so it is cleared to transparent before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlyph(p, tool, QColor(40, 50, 70));
    p.end();
    return QIcon(pm);
}

QCursor toolCursor(EditorTool tool)
{
    switch (tool) {
    case EditorTool::None:
        return QCursor(Qt::ArrowCursor);
    case EditorTool::RectSelect:
    case EditorTool::PolygonSelect:
        return QCursor(Qt::CrossCursor);
    case EditorTool::Pan:
        return QCursor(Qt::OpenHandCursor);
    // Circle select, magic select, set transparent and zoom fall through to a drawn cursor.
    default:
        break;
    }
    // A cross at the hot spot with the tool's glyph beside it.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (tool == EditorTool::Zoom) {
        drawGlyph(p, tool, Qt::black);
        p.end();
        // The lens circle spans 2.5 to 12.5, so (7,7) puts the hot spot at its centre.
        return QCursor(pm, 7, 7);
    }
    // A 3-pixel white stroke under the 1-pixel black one keeps the cross visible on both dark and
    // light pictures.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(0, 5, 10, 5);
    p.drawLine(5, 0, 5, 10);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(0, 5, 10, 5);
    p.drawLine(5, 0, 5, 10);
    // The glyph then covers 10 to 30, below and to the right of the cross centred on the hot spot
    // (5,5).
    p.translate(10, 10);
    drawGlyph(p, tool, Qt::black);
    p.end();
    return QCursor(pm, 5, 5);
}
