#pragma once
// The main window: the hub that owns the program-wide state, creates every subsystem's pages and
// wires them together. Rules live in the subsystems' UI-free classes; handlers here read the
// control, call the rule and show the result.
#include "calibration/MarkerTypes.h"
#include "camera/CoordTransform.h"
#include "shell/KeyStates.h"
#include "shell/MainSettings.h"
#include "shell/Skin.h"
#include "shell/SystemCritical.h"
#include "shell/TabRules.h"

#include "shell/DialogMessenger.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

namespace qoremu {
struct VirtualCameraOptions;
}

class QBoxLayout;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class TConnectionManager;
class TLayeredImageView;

namespace qor {

class THandleMessages;
class TProgramEvents;
class TMachineLink;
class TMachineConfig;
class TAutoBindController;
class TTrackerController;
class TEmulatorDevice;
class TPrintController;
class TCursorManager;
class TLayersController;
class TCalibrationController;
class TImageEffectsController;
class TPenDrawingController;
class TProjectController;
class TForm2;
class TForm3;
class TForm4;
class TForm6;
class TForm7;
class TImportPage;
class TCalibrationPage;
class TEditingPage;
class TPrintPage;
class TProjectPage;
class TNavigationPage;
class TTransportPage;
class TGeneralPage;
class TResolutionPage;
class TOffsetsPage;
class TPortsPage;
class TAxisXPage;
class TAxisYPage;
class THoleDetectionPage;
class TTrainingPage;
class TDatasetPage;
class TDatasetController;
class TCameraPanel;
class TSightGroup;
class TCameraBridge;
class TCameraController;
class THoleDetectionController;
class TTrainingController;
class TCaptureDevices;
class TAboutPage;

struct TStartOptions {
    QStringList FileArgs; // positional arguments; only the first is looked at
    bool Emulator = false;
    // The emulated camera's options (the board and its placement from the command line, see
    // EmulatorBoardArgs.h); null: the emulator's defaults.
    std::shared_ptr<const qoremu::VirtualCameraOptions> EmulatorCamera;
    bool RegisterFileTypes = true;
    QString StartVideo; // camera to start video on once the window shows (part of its name)
    // Closing with unsaved work asks whether to save the project first.
    bool AskAboutUnsavedWork = true;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // The whole start-up, in order (FormCreate); the window is ready to show when it returns.
    explicit TForm1(const TStartOptions& options, QWidget* parent = nullptr);
    ~TForm1() override;

    // Program-wide state shared by the subsystems.
    bool ControllerOnline = false;
    bool IsPrinting = false;
    bool PenDrawingActive = false;
    TMainSettings Settings;
    TMarkerSet MarkerSet;
    TSkin Skin;
    QString SettingsFileName() const;

    TForm2* Form2() const { return FForm2; }
    TForm3* Form3() const { return FForm3; }
    TForm4* Form4() const { return FForm4; }
    TForm6* Form6() const { return FForm6; }
    TForm7* Form7() const { return FForm7; }
    THandleMessages* MessageHook() const { return FHook; }
    // The program's states as events (online, print started and ended, drawing) and the messaging
    // service the controllers speak through.
    TProgramEvents* Events() const { return FEvents; }
    IMessenger& Messenger() { return *FMessenger; }

    // Loaders for a file named on the command line; set by the subsystems that own the formats.
    // They return an empty string on success, else the error text.
    std::function<QString(const QString&)> LoadProjectFile;
    std::function<QString(const QString&)> LoadCalibrationFile;

    // Start-up and shutdown steps.
    // A setting.dat without readable settings is set aside (and said so); one that cannot be written is
    // reported now rather than at close.
    void CheckSettingsFile();
    void LoadSeting();
    bool SaveSeting();
    void OpenCommandLineFile(const QStringList& args);
    void ApplySkin(const TSkin& skin);
    void ApplySkinToHTML();
    void ChangeLanguage(int itemIndex);
    void MK_OFFline();
    // Shows a message in the message dialog (also logged).
    bool ShowMessage(const QString& text, bool confirmation = false);
    // The profile-name dialog under a caption; false when cancelled.
    bool AskProfileName(const QString& caption, QString& name);

    QTabWidget* MainTabs() const { return FMainTabs; }
    QTabWidget* PrintTabs() const { return FPrintTabs; }
    QTabWidget* SettingsTabs() const { return FSettingsTabs; }
    QWidget* LeftPanel() const { return FPanel1; }
    TLayeredImageView* LayerView() const { return FViewLayers; }
    TLayeredImageView* CalibrationView() const { return FViewCalibration; }
    TLayeredImageView* PrintView() const { return FViewPrinting; }
    QTimer* Timer(const QString& name) const;

signals:
    void Shown();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void createDialogs();
    void createMachine();
    void createPrint(); // after createMachine: the link exists
    void createTimers();
    void FormCreate();
    void fitCameraPanel();
    void FormShow();
    void FormDestroy();
    void onMainTabChanging(int index);
    void onPrintTabChanged(int index);
    void onSettingsTabChanged(int index);
    void translateAll();
    void onSkinButton();

    TStartOptions FOptions;
    bool FShownOnce = false;
    TSystemCritical FSystemCritical;
    TProgramEvents* FEvents = nullptr;
    // Messages wait until the start-up is through (the splash is still up until then).
    std::unique_ptr<TDialogMessenger> FMessenger;
    THandleMessages* FHook = nullptr;
    TForm2* FForm2 = nullptr;
    TForm3* FForm3 = nullptr;
    TForm4* FForm4 = nullptr;
    TForm6* FForm6 = nullptr;
    TForm7* FForm7 = nullptr;

    QSplitter* FSplitter = nullptr;
    QSplitter* FLeftSplitter = nullptr;
    QWidget* FPanel1 = nullptr;
    QTabWidget* FMainTabs = nullptr;
    QTabWidget* FPrintTabs = nullptr;
    QBoxLayout* FPrintSheetLayout = nullptr;
    QTabWidget* FSettingsTabs = nullptr;
    QTabWidget* FVisionTabs = nullptr;
    QStackedWidget* FViews = nullptr;
    TLayeredImageView* FViewLayers = nullptr;
    TLayeredImageView* FViewCalibration = nullptr;
    TLayeredImageView* FViewPrinting = nullptr;
    QLabel* FSSPanel1 = nullptr;
    QLabel* FSSPanel3 = nullptr;
    QLabel* FImageStatus = nullptr; // size of the image shown
    QLabel* FImageName = nullptr;
    QLabel* FImagePath = nullptr;
    int FLastMainTab = 0;
    int FLastPrintTab = 0;
    int FLastSettingsTab = 0;

    TImportPage* FImportPage = nullptr;
    TCalibrationPage* FCalibrationPage = nullptr;
    TEditingPage* FEditingPage = nullptr;
    TPrintPage* FPrintPage = nullptr;
    TProjectPage* FProjectPage = nullptr;
    TNavigationPage* FNavigationPage = nullptr;
    TTransportPage* FTransportPage = nullptr;
    TGeneralPage* FGeneralPage = nullptr;
    TResolutionPage* FResolutionPage = nullptr;
    TOffsetsPage* FOffsetsPage = nullptr;
    TPortsPage* FPortsPage = nullptr;
    TAxisXPage* FAxisXPage = nullptr;
    TAxisYPage* FAxisYPage = nullptr;
    THoleDetectionPage* FHolePage = nullptr;
    TTrainingPage* FTrainingPage = nullptr;
    TDatasetPage* FDatasetPage = nullptr;
    TCameraPanel* FCameraPanel = nullptr;
    TSightGroup* FSightGroup = nullptr;
    TCaptureDevices* FCaptureDevices = nullptr;
    TCameraController* FCameraController = nullptr;
    TCameraBridge* FCameraBridge = nullptr;
    TAboutPage* FAboutPage = nullptr;
    TConnectionManager* FConnectionManager = nullptr;
    std::unique_ptr<TEmulatorDevice> FEmulator;
    TMachineLink* FLink = nullptr;
    TMachineConfig* FMachine = nullptr;
    TTrackerController* FTracker = nullptr;
    TPrintController* FPrintController = nullptr;
    std::unique_ptr<TCursorManager> FCursorManager;
    TLayersController* FLayersController = nullptr;
    TCalibrationController* FCalibrationController = nullptr;
    TImageEffectsController* FImageEffectsController = nullptr;
    TPenDrawingController* FPenDrawingController = nullptr;
    QLabel* FAixStatus = nullptr;
    void createWorkflow();
    void createCamera();
    TProjectController* FProjectController = nullptr;
    QLabel* FQorStatus = nullptr;
    void createProject();
    bool askAboutUnsavedWork();

public:
    TLayersController* LayersController() const { return FLayersController; }
    TCalibrationController* CalibrationController() const { return FCalibrationController; }
    TImageEffectsController* ImageEffectsController() const { return FImageEffectsController; }
    TPenDrawingController* PenDrawingController() const { return FPenDrawingController; }
    TProjectController* ProjectController() const { return FProjectController; }
    TMachineLink* Link() const { return FLink; }
    TPrintController* PrintController() const { return FPrintController; }
    TCameraController* CameraController() const { return FCameraController; }
    TCaptureDevices* CaptureDevices() const { return FCaptureDevices; }
    // The emulated controller of `--emulator` (null without it): tests reach its film and its faults.
    TEmulatorDevice* EmulatorDevice() const { return FEmulator.get(); }

    // Camera pixels to carriage steps, shared by training, dragging and hole centring.
    TCameraMachineMap CameraMap;
    THoleDetectionController* HoleDetection() const { return FHoleDetection; }
    TTrainingController* Training() const { return FTraining; }
    TAutoBindController* AutoBind() const { return FAutoBind; }

private:
    THoleDetectionController* FHoleDetection = nullptr;
    TTrainingController* FTraining = nullptr;
    void createVision();
    TAutoBindController* FAutoBind = nullptr;
    void createAutoBind();
    void loadVisionProfiles();
    void onCarriageMove(int x, int y);

public:
    TDatasetController* Dataset() const { return FDataset; }

private:
    TDatasetController* FDataset = nullptr;
    void createDataset();
};

} // namespace qor
