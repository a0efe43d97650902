#pragma once
// Style sheets do not reach the charts' own painting: a dark skin would leave them white. Every chart
// below a widget takes the skin's face and text colours instead (series keep their colours).
#include "shell/AboutMarkup.h"

class QWidget;

namespace qor {

void ApplySkinToCharts(QWidget* root, const TSkinColors& colors);

} // namespace qor
