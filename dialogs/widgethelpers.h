#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

// Small helpers for building windows by hand, shared by both programs.

// The colour of both programs' window backgrounds.
inline const QColor formColor(216, 228, 248);

// Gives a control its object name, so tests and screenshots can find it.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Paints a control's background (and the base of item views) in a colour.
inline void fillBackground(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Base, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}
