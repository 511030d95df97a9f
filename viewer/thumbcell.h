#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

// How a cell of the thumbnail grid is drawn around its picture: the
// browser's grid and the Options dialog's preview share it.
struct ThumbCellLook
{
    int borderType = 1; // 0 none, 1 normal, 2 with shadow, 3 with rounded corners
    QColor border;
    QColor background;
};

// The frame reaches 3 pixels around the picture area and leaves the bottom
// 17 pixels of the cell for the name.
QRect thumbCellFrame(const QRect &cell);

// Shadow, frame, the type line above the frame's bottom (none when typeText
// is empty) and the name below the frame. selectedPenWidth above 0 draws the
// frame of a selected cell in that width.
void paintThumbCell(QPainter &p, const QRect &cell, const ThumbCellLook &look, int selectedPenWidth,
                    const QString &typeText, const QString &name);
