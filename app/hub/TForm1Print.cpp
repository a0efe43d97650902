// The main window's part of printing: the print controller with its hooks into the machine link and
// the machine settings that reach the print page. What a print start and end do to the other
// subsystems travels as program events.
#include "hub/TForm1.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"
#include "machine/TMachineConfig.h"
#include "print/TPrintController.h"
#include "shell/DialogMessenger.h"
#include "ui/LayeredImageView.h"

#include <QLabel>

#include <algorithm>

namespace qor {

void TForm1::createPrint() {
    TPrintHooks ph;
    ph.Position = [this] {
        return std::pair<int32_t, int32_t>(XPosition(FLink->Record(QOR_CODE_SET_X)),
                                           YPosition(FLink->Record(QOR_CODE_SET_Y)));
    };
    ph.Record = [this](uint8_t code) -> TReportRecord& { return FLink->Record(code); };
    ph.MachineParams = [this] {
        const TXAxisInputs x = FLink->ReadXInputs();
        TPrintMachineParams p;
        p.StepsPerMmX = x.StepsPerMmX;
        p.XDriveMode = FLink->StoredXMode();
        p.AccelX = x.AccelX;
        p.IdentX = x.IdentX;
        p.MaxPowerTR = x.MaxPowerTR;
        p.KP = x.SetKP;
        p.KI = x.SetKI;
        return p;
    };
    ph.UpdatePositionLabels = [this] { FLink->UpdatePositionsInfo(); };
    ph.ShowAverageSpeed = [this](const QString& text) { FSSPanel3->setText(text); };
    ph.SpeedAverage = &FLink->SpeedAverage();
    FPrintController = new TPrintController(
        FPrintPage, FMessenger.get(), FEvents, &MarkerSet,
        [this] {
            FViewPrinting->SetLayersCurrent(0); // the print takes layer 0 of the print view
            return FViewPrinting->Layer(0).Bitmap;
        },
        [this](const uint8_t* r) {
            TReportRecord rec;
            std::copy(r, r + rec.size(), rec.begin());
            return FLink->WriteHID(rec);
        },
        ph, Timer(QStringLiteral("TimerPrintInfoUpdate")), this);
    FLink->SetReportHandler(QOR_CODE_PRINT_DATA, [this](const uint8_t* r) { FPrintController->OnReport(r); });
    FLink->SetReportHandler(QOR_CODE_PRINT_CTRL, [this](const uint8_t* r) { FPrintController->OnReport(r); });
    FMachine->SetLaserOffsetSink([this](int32_t x, int32_t y) { MarkerSet.LaserOffset = {x, y}; });
    FMachine->OnPrintSpeedChange = [this] {
        if (FPrintController)
            FPrintController->TrackBarPrintSpeedChange();
    };
}

} // namespace qor
