#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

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
    ZoomOut,
    BlindsHorizontal,
    BlindsVertical,
    ClockWipe,
    CircleOut,
    CircleIn,
    WipeDiagonalDown,
    WipeDiagonalUp,
    CoverFromRight,
    CoverFromBottom,
    UncoverToLeft,
    UncoverToTop,
    Checkerboard,
    BoxOut,
    SplitOpenHorizontal,
    SplitOpenVertical,
    Last = SplitOpenVertical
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

// The effects the view offers, for lists to choose from: index 0 ..
// transitionCount() - 1, every kind but None.
int transitionCount();
TransitionKind transitionAt(int index);
QString transitionName(int index);
// An effect number that gives kind (the slide-show number for the named
// effects); 0 for None.
int transitionEffectFor(TransitionKind kind);

// What paintTransition keeps from one frame to the next of the same
// transition; one per running transition.
struct TransitionScratch
{
    QImage frame;
    QImage from, to; // the pictures fitted to the area, when they were not
    qint64 fromKey = 0, toKey = 0;
    QList<quint16> cellRank; // RandomPoints: the order the cells turn in
    QSize cells;
    quint32 seed = 0;
};

// Draws the frame at progress t (0 = all from, 1 = all to) into area.
// from and to are drawn at area's top left at their own size (both are
// normally area-sized, at the painter's device pixel ratio; opaque pictures
// in Format_RGB32 draw fastest). seed fixes the pattern of RandomPoints.
void paintTransition(QPainter &p, const QRect &area, const QImage &from, const QImage &to,
                     TransitionKind kind, double t, const QColor &background, quint32 seed = 0,
                     TransitionScratch *scratch = nullptr);
