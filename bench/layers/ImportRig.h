#pragma once
// The import page's controller with its views, shown offscreen, for the benchmarks: one Gerber or
// Excellon file timed from the file chosen to the layer shown (conversion, placement, canvas, the view
// painted once).
#include "layers/TImportPage.h"
#include "layers/TLayersController.h"
#include "shell/DialogMessenger.h"
#include "shell/Dialogs.h"
#include "ui/LayeredImageView.h"
#include "ui_TImportPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

class TImportRig {
public:
    TImportRig() {
        FLayers->setGeometry(0, 0, 1200, 800);
        FMain.resize(1200, 800);
        FMain.show();
        FCtl.ProgramDirectory = FDir.path();
        FCtl.ScratchDirectory = FDir.filePath(QStringLiteral("temp"));
        FCtl.GerbvPath = [] { return QString(); };
        QApplication::processEvents();
    }

    // Seconds from the import started to the layer shown; negative when the import failed.
    double Import(const QString& path, int dpi) {
        FPage->Form()->EGerberDPI->setText(QString::number(dpi));
        const QString suffix = QFileInfo(path).suffix().toLower();
        const bool excellon = QStringList{"drl", "txt", "nc", "exc", "xln", "drill"}.contains(suffix);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&FCtl, &qor::TLayersController::ConversionFinished, &loop, [&](bool result) {
            ok = result;
            loop.quit();
        });
        QElapsedTimer t;
        t.start();
        if (excellon)
            FCtl.ImportExcellon(path, false);
        else
            FCtl.ImportGerber(path);
        loop.exec();
        if (!ok) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(FForm3->Text()));
            return -1;
        }
        FLayers->repaint();
        return t.nsecsElapsed() / 1e9;
    }

    TLayeredImageView& Layers() { return *FLayers; }

private:
    QTemporaryDir FDir;
    QWidget FMain;
    qor::TImportPage* FPage = new qor::TImportPage(&FMain);
    TLayeredImageView* FLayers = new TLayeredImageView(&FMain);
    TLayeredImageView FCalibration;
    qor::TForm3* FForm3 = new qor::TForm3(&FMain);
    qor::TForm4* FForm4 = new qor::TForm4(&FMain);
    qor::TDialogMessenger FMessenger{FForm3, FForm4, nullptr};
    qor::TLayersController FCtl{FPage, FLayers, &FCalibration, nullptr, &FMessenger, nullptr};
};

} // namespace bench
