/*
 * Keeps one axis's acceleration and deceleration curves as two line series in a Qt chart view
 * inside a holder widget, and works out where the second of two linked sliders has to go. The
 * constructor builds chart, axes and series once. Later calls look the axes up through the chart
 * and only replace titles, ranges and points.
 */
#include "machine/ChartSettings.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>

namespace qor {

int PushPeriodPartner(bool movedIsLongest, int movedPosition, int partnerPosition) {
    // Longest bar moved to 40: a partner at 45 goes to 50, one at 60 stays. Shortest bar moved to
    // 40: a partner at 35 goes to 30.
    if (movedIsLongest)
        return partnerPosition < movedPosition + 10 ? movedPosition + 10 : partnerPosition;
    return partnerPosition > movedPosition - 10 ? movedPosition - 10 : partnerPosition;
}

TTuningChart::TTuningChart(QWidget* holder, const QString& chartName, const QString& accelName,
                           const QString& decelName) {
    auto* chart = new QChart;
    FAccel = new QLineSeries(chart);
    FAccel->setObjectName(accelName);
    FDecel = new QLineSeries(chart);
    FDecel->setObjectName(decelName);
    chart->addSeries(FAccel);
    chart->addSeries(FDecel);
    chart->legend()->hide();
    auto* x = new QValueAxis(chart);
    auto* y = new QValueAxis(chart);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Attaching works only once series and axis both belong to the chart; sharing one pair keeps
    // both curves on the same scale.
    for (QLineSeries* s : {FAccel, FDecel}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    FView = new QChartView(chart, holder);
    FView->setObjectName(chartName);
    FView->setMinimumHeight(200); // tall enough for the speed axis title in either language
    if (!holder->layout())
        new QVBoxLayout(holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    holder->layout()->addWidget(FView);
}

void TTuningChart::SetTitles(const QString& title, const QString& verticalAxis) {
    QChart* chart = FView->chart();
    chart->setTitle(title);
    if (QAbstractAxis* y = chart->axes(Qt::Vertical).value(0))
        y->setTitleText(verticalAxis);
}

void TTuningChart::Show(const TTuningCurve& curve, int accelSteps) {
    QChart* chart = FView->chart();
    auto* x = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    auto* y = static_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    y->setRange(0, curve.Height);
    // Zero steps would collapse the range to a point, so 0..100 stands in.
    x->setRange(0, accelSteps > 0 ? accelSteps : 100);
    QList<QPointF> a, d;
    for (const TCurvePoint& p : curve.Accel)
        a.append(QPointF(p.X, p.Y));
    for (const TCurvePoint& p : curve.Decel)
        d.append(QPointF(p.X, p.Y));
    FAccel->replace(a);
    FDecel->replace(d);
}

} // namespace qor
