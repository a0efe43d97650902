/*
 * Fits a window rectangle into a screen area, size first, because the position limits depend on
 * the final width and height.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>

namespace qor {

QRect FitWindowToScreen(const QRect& wanted, const QSize& minimum, const QRect& available) {
    if (!available.isValid())
        return wanted;
    const int w = std::max(std::min(wanted.width(), available.width()), minimum.width());
    const int h = std::max(std::min(wanted.height(), available.height()), minimum.height());
    // QRect::right() is left + width - 1, hence the + 1: on a 1920 wide area at 0, an 800 wide
    // window gets x of at most 1120.
    const int x = std::max(available.left(), std::min(wanted.left(), available.right() + 1 - w));
    const int y = std::max(available.top(), std::min(wanted.top(), available.bottom() + 1 - h));
    return QRect(x, y, w, h);
}

} // namespace qor
