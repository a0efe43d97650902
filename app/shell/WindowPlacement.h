#pragma once
// Where the main window opens: the stored place and size, fitted to the screen's available area so
// that a window saved on a larger screen (or the defaults on a small one) never opens partly off it.
#include <QRect>
#include <QSize>

namespace qor {

// The stored frame moved (and, where it is larger, shrunk) into `available`; never below `minimum`,
// in which case it starts at the area's top-left corner.
QRect FitWindowToScreen(const QRect& wanted, const QSize& minimum, const QRect& available);

} // namespace qor
