#pragma once
// The chart "Монитор" (Chart1) of the tracker page: speed (left axis, mm/s) and power (right axis,
// percent) over the X position, backwards and forwards, as the tracker monitor recorded the latest
// pass of each direction. A rubber band zooms, a right click restores the whole picture; zooming
// only repaints.
#include "vigil/Vigil.h"

#include <QChartView>
#include <vector>

class QLineSeries;
class QValueAxis;

namespace qor {

class TTrackerChart : public QChartView {
    Q_OBJECT
public:
    explicit TTrackerChart(QWidget* parent = nullptr);

    // Replaces the points of Series1..Series4 and, unless zoomed in, fits the axes to them.
    void SetSeries(const std::vector<VigilPoint>& s1, const std::vector<VigilPoint>& s2,
                   const std::vector<VigilPoint>& s3, const std::vector<VigilPoint>& s4);
    // Chart title and axis titles in the current language.
    void Retranslate();

    QLineSeries* Series(int number) const { return FSeries[number - 1]; }
    QValueAxis* LeftAxis() const { return FLeft; }
    QValueAxis* RightAxis() const { return FRight; }
    QValueAxis* BottomAxis() const { return FBottom; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitAxes();

    QLineSeries* FSeries[4] = {};
    QValueAxis* FLeft = nullptr;
    QValueAxis* FRight = nullptr;
    QValueAxis* FBottom = nullptr;
};

} // namespace qor
