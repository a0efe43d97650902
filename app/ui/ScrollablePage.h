#pragma once
// Tab pages taller (or wider) than the window can give them scroll instead of growing the window's
// minimum size: the page keeps its identity, object name and children, but its content moves into a
// scroll area that fills it.
class QWidget;

namespace qor {

// Moves `page`'s layout and the widgets it manages into a frameless scroll area inside `page`. A page
// without a layout is left alone.
void MakeScrollable(QWidget* page);

} // namespace qor
