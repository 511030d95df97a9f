#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;

// Picture-to-picture transitions of the slide show, drawn frame by frame.
// Effect numbers follow the slide-show settings: 0 none, 1 cross fade,
// 4 fade out then in, 5 wipe left to right, 9 wipe top to bottom, 17 push
// left to right, 21 push top to bottom, 25 random points; every other number
// picks one of the kinds below, so a random number always gives an effect.
enum class TransitionKind
{
    None,
    CrossFade,
    FadeOutIn,
    WipeLeftRight,
    WipeRightLeft,
    WipeTopBottom,
    WipeBottomTop,
    PushLeftRight,
    PushRightLeft,
    PushTopBottom,
    PushBottomTop,
    RandomPoints,
    ZoomIn,
};

namespace TransitionEffect {
enum : int
{
    None = 0,
    CrossFade = 1,
    FadeOutIn = 4,
    WipeLeftRight = 5,
    WipeTopBottom = 9,
    PushLeftRight = 17,
    PushTopBottom = 21,
    RandomPoints = 25,
};
}

TransitionKind transitionForEffect(int effect);

// Draws the frame at progress t (0 = all from, 1 = all to) into area.
// from and to are drawn at area's top left at their own size (both are
// normally area-sized). seed fixes the pattern of RandomPoints.
void paintTransition(QPainter &p, const QRect &area, const QImage &from, const QImage &to,
                     TransitionKind kind, double t, const QColor &background, quint32 seed = 0);
