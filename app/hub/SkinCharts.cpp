/*
 * Recolours the chart views that exist below a widget at the moment of the call. Nothing is
 * remembered: a chart created later keeps its own colours until the next call.
 */
#include "hub/SkinCharts.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QWidget>

namespace qor {

// Each grid channel mixes three parts face with one part text: face 240 and text 0 give (720 + 0)
// / 4 = 180.
void ApplySkinToCharts(QWidget* root, const TSkinColors& colors) {
    // Grid lines halfway between face and text stay visible on either skin without shouting.
    const QColor grid((colors.ButtonFace.red() * 3 + colors.Text.red()) / 4,
                      (colors.ButtonFace.green() * 3 + colors.Text.green()) / 4,
                      (colors.ButtonFace.blue() * 3 + colors.Text.blue()) / 4);
    for (QChartView* view : root->findChildren<QChartView*>()) {
        QChart* chart = view->chart();
        view->setBackgroundBrush(colors.ButtonFace);
        chart->setBackgroundBrush(colors.ButtonFace);
        chart->setTitleBrush(colors.Text);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsColor(colors.Text);
            axis->setTitleBrush(colors.Text);
            axis->setLinePenColor(colors.Text);
            axis->setGridLineColor(grid);
        }
    }
}

} // namespace qor
