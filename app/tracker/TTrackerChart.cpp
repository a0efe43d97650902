/*
 * Draws four point lists as line series over a shared bottom axis, the first two against the left
 * axis and the other two against the right. The constructor builds axes and series once; SetSeries
 * then only swaps their points and refits the axes through fitAxes, unless the user has zoomed in.
 * A right click ends the zoom and refits.
 */
#include "tracker/TTrackerChart.h"

#include "shell/LangDictionary.h"

#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace qor {

namespace {

QList<QPointF> points(const std::vector<VigilPoint>& s) {
    QList<QPointF> out;
    out.reserve(qsizetype(s.size()));
    for (const VigilPoint& p : s)
        out.append(QPointF(p.X, p.Y));
    return out;
}

// The range of the given series' x or y values; false when they hold no point.
bool rangeOf(std::initializer_list<const QLineSeries*> series, bool yValues, double& lo, double& hi) {
    // The first value seeds both ends, so lo and hi are left untouched when there is no point.
    bool any = false;
    for (const QLineSeries* s : series)
        for (const QPointF& p : s->points()) {
            const double v = yValues ? p.y() : p.x();
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    return any;
}

// Widens an empty or reversed range to one unit, so a single point at 5 gives an axis from 5 to 6.
void setRange(QValueAxis* axis, double lo, double hi) {
    if (hi <= lo)
        hi = lo + 1;
    axis->setRange(lo, hi);
}

} // namespace

TTrackerChart::TTrackerChart(QWidget* parent) : QChartView(new QChart, parent) {
    setObjectName(QStringLiteral("Chart1"));
    QChart* chart = this->chart(); // owned by the view
    chart->legend()->hide();
    FBottom = new QValueAxis(chart);
    FLeft = new QValueAxis(chart);
    FRight = new QValueAxis(chart);
    FRight->setLabelFormat(QStringLiteral("%g %%"));
    chart->addAxis(FBottom, Qt::AlignBottom);
    chart->addAxis(FLeft, Qt::AlignLeft);
    chart->addAxis(FRight, Qt::AlignRight);
    const QColor colours[4] = {QColor(0, 90, 200), QColor(200, 40, 40), QColor(120, 170, 240),
                               QColor(240, 140, 120)};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QLineSeries(chart);
        s->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        s->setColor(colours[i]);
        // The series must be in the chart before attachAxis, which can only link a series and an
        // axis that the chart already holds.
        chart->addSeries(s);
        s->attachAxis(FBottom);
        s->attachAxis(i < 2 ? FLeft : FRight);
        FSeries[i] = s;
    }
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false);
    setMinimumHeight(200);
    setRange(FBottom, 0, 1);
    setRange(FLeft, 0, 1);
    setRange(FRight, 0, 100);
    Retranslate();
}

void TTrackerChart::Retranslate() {
    TLangDictionary& d = TLangDictionary::Instance();
    chart()->setTitle(d.Text(QStringLiteral("X_motor_speed_and_power"), QStringLiteral("Монитор")));
    FLeft->setTitleText(d.Text(QStringLiteral("Speed_mm_s"), QStringLiteral("Скорость mm/c")));
    FRight->setTitleText(d.Text(QStringLiteral("Power"), QStringLiteral("Мощность")));
}

void TTrackerChart::SetSeries(const std::vector<VigilPoint>& s1, const std::vector<VigilPoint>& s2,
                              const std::vector<VigilPoint>& s3, const std::vector<VigilPoint>& s4) {
    const std::vector<VigilPoint>* all[4] = {&s1, &s2, &s3, &s4};
    // replace() swaps the whole list with one signal instead of one for each point.
    for (int i = 0; i < 4; ++i)
        FSeries[i]->replace(points(*all[i]));
    // While zoomed in, new points are drawn but the axes stay put, so the user's section does not
    // jump with each update.
    if (!chart()->isZoomed())
        fitAxes();
}

// An axis whose series hold no points keeps its present range.
void TTrackerChart::fitAxes() {
    double lo = 0, hi = 0;
    if (rangeOf({FSeries[0], FSeries[1], FSeries[2], FSeries[3]}, false, lo, hi))
        setRange(FBottom, lo, hi);
    // Zero stays in view unless a value is negative, and 5 % is left above the peak: speeds from
    // 20 to 200 give an axis from 0 to 210.
    if (rangeOf({FSeries[0], FSeries[1]}, true, lo, hi))
        setRange(FLeft, std::min(0.0, lo), hi * 1.05);
    // Power keeps its own full scale (0-100 %): scaled to its maximum like the speed, a steady power
    // and a steady speed would draw the same line and hide each other.
    if (rangeOf({FSeries[2], FSeries[3]}, true, lo, hi))
        setRange(FRight, std::min(0.0, lo), std::max(100.0, hi));
}

// The right button is not passed on, because QChartView's own rubber band handling would zoom out
// a step on it. After zoomReset the axes have their ranges from before the zoom, so fitAxes brings
// in points that arrived meanwhile.
void TTrackerChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        chart()->zoomReset();
        fitAxes();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

} // namespace qor
