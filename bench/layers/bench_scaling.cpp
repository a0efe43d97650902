// How the operator's path grows with the board: boards of 1, 4 and 16 times the area (the same pattern
// of pads and tracks at the same density), each imported through the import page (file chosen to layer
// shown, bench_import's rig) and its layer generated into a print image (board turned by 3 degrees,
// TransformToPrintImage and the view layer). The exponent is the slope of log(time) over log(area):
// 1 means the cost grows as the area, more means something grows faster.
//   import_s_<n>x, generate_s_<n>x          best of three, n = 1, 4, 16
//   import_scaling_exponent, generate_scaling_exponent
// Usage: bench_scaling [inches]   (the 1x board's width; default 2, height half of it; 2400 DPI)
#include "../common/TurnedMarkers.h"
#include "ImportRig.h"
#include "calibration/TransformImageThread.h"
#include "shell/LangDictionary.h"
#include "ui/LayerStack.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kDpi = 2400;

// A board of w x h inches: a pad every 0.1 in and a track along every other row, so that the work of
// every step grows with the area.
QByteArray Board(double w, double h) {
    QByteArray g = "%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.060*%\n%ADD11C,0.012*%\nD10*\n";
    const int nx = int(w * 10), ny = int(h * 10);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            g += "X" + QByteArray::number(50000 + i * 100000) + "Y" + QByteArray::number(50000 + j * 100000) +
                 "D03*\n";
    g += "D11*\n";
    for (int j = 0; j < ny; j += 2)
        g += "X50000Y" + QByteArray::number(100000 + j * 100000) + "D02*\nX" +
             QByteArray::number(50000 + (nx - 1) * 100000) + "Y" + QByteArray::number(100000 + j * 100000) +
             "D01*\n";
    return g + "M02*\n";
}

double Slope(const double area[3], const double t[3]) {
    double mx = 0, my = 0;
    for (int i = 0; i < 3; ++i) {
        mx += std::log(area[i]) / 3;
        my += std::log(t[i]) / 3;
    }
    double sxy = 0, sxx = 0;
    for (int i = 0; i < 3; ++i) {
        sxy += (std::log(area[i]) - mx) * (std::log(t[i]) - my);
        sxx += (std::log(area[i]) - mx) * (std::log(area[i]) - mx);
    }
    return sxy / sxx;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qor::TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")))
        return 1;
    const double inches = argc > 1 ? std::atof(argv[1]) : 2.0;
    QTemporaryDir dir;
    const double area[3] = {1, 4, 16};
    double importS[3], generateS[3];
    for (int k = 0; k < 3; ++k) {
        const double scale = std::sqrt(area[k]);
        const QString path = dir.filePath(QStringLiteral("board%1.gtl").arg(k));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Board(inches * scale, inches * scale / 2)) < 0)
            return 1;
        f.close();
        importS[k] = generateS[k] = 1e9;
        QImage layer;
        for (int run = 0; run < 3; ++run) {
            bench::TImportRig rig;
            const double s = rig.Import(path, kDpi);
            if (s < 0)
                return 1;
            importS[k] = std::min(importS[k], s);
            layer = rig.Layers().Layer(1).Bitmap;
        }
        const qor::TAix aix = bench::TurnedMarkers(layer.width(), layer.height(), 3.0);
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            QImage print;
            qor::TTransformationResult results;
            if (!qor::TransformToPrintImage(layer, aix, 1, print, results))
                return 1;
            TImageLayer view;
            view.SetBitmap(print);
            generateS[k] = std::min(generateS[k], t.nsecsElapsed() / 1e9);
        }
        std::printf("board_%gx: %d x %d px\n", area[k], layer.width(), layer.height());
        std::printf("import_s_%gx: %.4f\n", area[k], importS[k]);
        std::printf("generate_s_%gx: %.4f\n", area[k], generateS[k]);
    }
    std::printf("import_scaling_exponent: %.3f\n", Slope(area, importS));
    std::printf("generate_scaling_exponent: %.3f\n", Slope(area, generateS));
    return 0;
}
