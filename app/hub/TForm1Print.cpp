// The main window's part of printing: the print controller with its hooks into the machine link,
// the camera bridge's pause during a print, and the machine settings that reach the print page.
#include "camera/TCameraController.h"
#include "hub/TForm1.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"
#include "machine/TMachineConfig.h"
#include "print/TPrintController.h"
#include "ui/LayeredImageView.h"

#include <algorithm>

namespace qor {

void TForm1::createPrint() {
    TPrintHooks ph;
    ph.IsOnline = [this] { return ControllerOnline; };
    ph.ShowMessage = [this](const QString& t, bool confirm) { return ShowMessage(t, confirm); };
    ph.AskProfileName = [this](const QString& caption, QString& name) {
        return AskProfileName(caption, name);
    };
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
    ph.PollCycle = [this](bool run) {
        if (run)
            FLink->StartPollCycle();
        else
            FLink->StopPollCycle();
    };
    ph.UpdatePositionLabels = [this] { FLink->UpdatePositionsInfo(); };
    // The camera bridge pauses its frame delivery for a print and resumes it after.
    ph.PauseBridge = [this] {
        if (FCameraController)
            FCameraController->PauseBridge();
    };
    ph.ResumeBridge = [this] {
        if (FCameraController)
            FCameraController->ResumeBridge();
    };
    ph.SpeedAverage = &FLink->SpeedAverage();
    FPrintController = new TPrintController(
        this, nullptr, &MarkerSet,
        [this] {
            FViewPrinting->SetLayersCurrent(0); // the print takes layer 0 of the print view
            return FViewPrinting->Layer(0).Bitmap;
        },
        [this](const uint8_t* r) {
            TReportRecord rec;
            std::copy(r, r + rec.size(), rec.begin());
            return FLink->WriteHID(rec);
        },
        [this](bool printing) { IsPrinting = printing; }, ph);
    FLink->SetReportHandler(QOR_CODE_PRINT_DATA, [this](const uint8_t* r) { FPrintController->OnReport(r); });
    FLink->SetReportHandler(QOR_CODE_PRINT_CTRL, [this](const uint8_t* r) { FPrintController->OnReport(r); });
    FLink->EndPrint = [this](int status) { FPrintController->OnOffline(status); };
    FMachine->SetLaserOffsetSink([this](int32_t x, int32_t y) { MarkerSet.LaserOffset = {x, y}; });
    FMachine->OnPrintSpeedChange = [this] {
        if (FPrintController)
            FPrintController->TrackBarPrintSpeedChange();
    };
    LoadCalibrationFile = [this](const QString& f) { return FPrintController->LoadCalibrationFile(f); };
}

} // namespace qor
