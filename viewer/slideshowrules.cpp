/*
 * Pure rules for the slide show and its play bar, with no widget state: which transition effect
 * and length a slide gets, the slide timer's interval, how the play bar's minus and plus buttons
 * step its delay, and where the bar sits and when the pointer brings it up.
 */
#include "slideshowrules.h"

#include "transition.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {
// Effects 1 .. 162 are drawn at random.
constexpr int RandomEffectEnd = 163;
// Used by slideInterval when Delay is zero or less; the same value as the settings record's
// default Delay.
constexpr int DefaultDelay = 2500;
// The band above the bottom of the screen that brings the play bar up.
constexpr int PlayBarBand = 160;
constexpr int PlayBarMargin = 20;
} // namespace

QStringList slideModeNames()
{
    return {QStringLiteral("Random"),
            QStringLiteral("Cross fade"),
            QStringLiteral("Fade out then in"),
            QStringLiteral("Wipe left to right"),
            QStringLiteral("Wipe top to bottom"),
            QStringLiteral("Push left to right"),
            QStringLiteral("Push Top to Bottom"),
            QStringLiteral("Random points")};
}

int randomBetween(int low, int high)
{
    if (high - low <= 1)
        return low;
    // bounded(n) yields 0 .. n - 1, so randomBetween(1, 163) gives 1 .. 162 and 163 itself is
    // never drawn.
    return low + int(QRandomGenerator::global()->bounded(high - low));
}

int slideTypeToTransition(int type)
{
    static constexpr int effects[] = {
        TransitionEffect::CrossFade,     TransitionEffect::FadeOutIn,
        TransitionEffect::WipeLeftRight, TransitionEffect::WipeTopBottom,
        TransitionEffect::PushLeftRight, TransitionEffect::PushTopBottom,
        TransitionEffect::RandomPoints,
    };
    // Type 3 picks effects[2], WipeLeftRight, the fourth name in slideModeNames; Type 0 (Random)
    // and 8 fall through to a random effect.
    if (type >= 1 && type <= int(std::size(effects)))
        return effects[type - 1];
    return randomBetween(1, RandomEffectEnd);
}

std::pair<int, int> slideTransition(int type, int duration, bool drawing)
{
    return {drawing ? randomBetween(1, RandomEffectEnd) : slideTypeToTransition(type),
            std::max(0, duration)};
}

int slideInterval(int delay)
{
    return delay > 0 ? delay : DefaultDelay;
}

int steppedPlayBarDelay(const QString &shownDelay, int step)
{
    bool ok = false;
    int delay = shownDelay.trimmed().toInt(&ok);
    if (!ok)
        delay = PlayBarMinDelay;
    // Widened to 64 bits so a huge shown number cannot overflow: "abc" with step +1 gives 2000 +
    // 500 = 2500, and "9800" gives 10300, clamped to 10000.
    const qint64 v = qint64(delay) + qint64(step) * PlayBarDelayStep;
    return int(std::clamp<qint64>(v, PlayBarMinDelay, PlayBarMaxDelay));
}

QPoint playBarPosition(const QRect &window, QSize bar)
{
    return {window.left() + (window.width() - bar.width()) / 2,
            window.top() + window.height() - bar.height() - PlayBarMargin};
}

bool inPlayBarBand(int y, const QRect &screen)
{
    return y - screen.top() >= screen.height() - PlayBarBand;
}
