#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <utility>

// The rules of the slide show and its play bar, apart from any window.

// The transition modes offered for slides, in the order of the Type
// setting (the options dialog and the play bar list them alike).
QStringList slideModeNames();
// The transition effect of a slide for the Type setting: 1 to 7 name their
// effect; 0 and every other value give a random effect.
int slideTypeToTransition(int type);
// The effect and length of a slide's transition for the Type and Duration
// settings: a drawing (its preview) comes in with a random effect whatever
// the Type says; a Duration of 0 or less gives no transition.
std::pair<int, int> slideTransition(int type, int duration, bool drawing);
// low plus a uniformly drawn integer in 0 .. high - low - 1; low when the
// range is empty.
int randomBetween(int low, int high);

// The interval of the slide timer for a Delay. A Delay of 0 or less (a
// damaged Rec.ini) would make the timer fire without pause: it gives the
// default instead. Any positive Delay is used as it is.
int slideInterval(int delay);

inline constexpr int PlayBarMinDelay = 2000;
inline constexpr int PlayBarMaxDelay = 10000;
inline constexpr int PlayBarDelayStep = 500;
// The play bar's delay after a click on its minus (step -1) or plus (+1)
// button, from the delay it shows: a text that is no number counts as the
// least delay; the result stays within PlayBarMinDelay .. PlayBarMaxDelay.
int steppedPlayBarDelay(const QString &shownDelay, int step);

// Where the play bar of size bar sits: centred on the full-screen window,
// 20 pixels above its bottom edge.
QPoint playBarPosition(const QRect &window, QSize bar);
// Whether a pointer at global height y is in the band at the bottom of the
// screen where the play bar comes up.
bool inPlayBarBand(int y, const QRect &screen);
