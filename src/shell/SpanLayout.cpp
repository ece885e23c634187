/*
 * Unites the screen rectangles, then measures offsets from their union.
 */
#include "SpanLayout.h"

SpanLayout::SpanLayout(const QVector<QRect> &screens)
{
    for (const QRect &screen : screens)
        bounds = bounds.united(screen);
}

SpanLayout::Part SpanLayout::partUnder(const QRect &screen) const
{
    // With bounds starting at x -1920, a screen at 0 gets 1920.
    return {screen.topLeft() - bounds.topLeft(), bounds.size()};
}
