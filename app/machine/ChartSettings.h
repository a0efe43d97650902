#pragma once
// The tuning charts of the stepper axes ("Разгон, торможение"): one chart per axis with the
// acceleration and the mirrored deceleration curve, and the rule that keeps the two period
// trackbars at least 10 positions apart.
#include "link/TuningUpload.h"

#include <QString>

class QWidget;

class QChartView;
class QLineSeries;

namespace qor {

// The partner of a moved period trackbar: moving the longest-period bar to P pushes the shortest one
// to P + 10 when it is below that; moving the shortest to Q pushes the longest one to Q - 10 when it
// is above that. Returns the partner's new position.
int PushPeriodPartner(bool movedIsLongest, int movedPosition, int partnerPosition);

// One axis's chart: created in a holder widget under the object names of the chart and its series.
class TTuningChart {
public:
    TTuningChart(QWidget* holder, const QString& chartName, const QString& accelName,
                 const QString& decelName);
    // Redraws from a computed curve with the horizontal range 0..accelSteps.
    void Show(const TTuningCurve& curve, int accelSteps);
    // The chart's title and the title of its vertical (speed) axis.
    void SetTitles(const QString& title, const QString& verticalAxis);
    QChartView* View() const { return FView; }
    QLineSeries* Accel() const { return FAccel; }
    QLineSeries* Decel() const { return FDecel; }

private:
    QChartView* FView = nullptr;
    QLineSeries* FAccel = nullptr;
    QLineSeries* FDecel = nullptr;
};

} // namespace qor
