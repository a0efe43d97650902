/*
 * Builds the main window and ties the program's subsystems together. The constructor runs the
 * whole start-up through FormCreate, where each step relies on pointers made by earlier ones.
 * Afterwards control arrives through signals, tab changes and the callbacks handed to the
 * controllers, which work on the form's pages and views. Settings, the marker set and the flags
 * for printing, drawing and the online state are shared by these parts. Closing goes off line and
 * saves the settings; FormDestroy then deletes the controllers, users before the objects they use.
 */
#include "hub/TForm1.h"
#include "hub/SkinCharts.h"

#include "autobind/TAutoBindController.h"
#include "calibration/MarkerManager.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TCalibrationPage.h"
#include "calibration/TEditingPage.h"
#include "calibration/TImageEffectsController.h"
#include "calibration/TPenDrawingController.h"
#include "calibration/WarpkitNotice.h"
#include "camera/CameraBridge.h"
#include "camera/CaptureDevices.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/THoleDetectionController.h"
#include "camera/THoleDetectionPage.h"
#include "camera/TSightGroup.h"
#include "camera/TTrainingController.h"
#include "camera/TTrainingPage.h"
#include "dataset/TDatasetPage.h"
#include "firmware/TFirmwareController.h"
#include "layers/TImportPage.h"
#include "layers/TLayersController.h"
#include "link/ConnectionManager.h"
#include "link/EmulatorDevice.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"
#include "link/TNavigationPage.h"
#include "link/TTransportPage.h"
#include "machine/TAxisXPage.h"
#include "machine/TAxisYPage.h"
#include "machine/TMachineConfig.h"
#include "machine/TOffsetsPage.h"
#include "machine/TPortsPage.h"
#include "machine/TResolutionPage.h"
#include "print/TPrintController.h"
#include "print/TPrintPage.h"
#include "project/TProjectController.h"
#include "project/TProjectPage.h"
#include "shell/AboutMarkup.h"
#include "shell/CommandLineFile.h"
#include "shell/DialogUsability.h"
#include "shell/Dialogs.h"
#include "shell/ErrorText.h"
#include "shell/FileTypes.h"
#include "shell/LangDictionary.h"
#include "shell/Log.h"
#include "shell/MessageHook.h"
#include "shell/NativeSplash.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramEvents.h"
#include "shell/SettingsBinder.h"
#include "shell/SettingsFileCheck.h"
#include "shell/TAboutPage.h"
#include "shell/TGeneralPage.h"
#include "shell/WindowPlacement.h"
#include "tracker/TTrackerController.h"
#include "ui/ElidedLabel.h"
#include "ui/LayeredImageView.h"
#include "ui/LazyPage.h"
#include "ui/ScrollablePage.h"
#include "ui_TAboutPage.h"
#include "ui_TAxisXPage.h"
#include "ui_TCalibrationPage.h"
#include "ui_TGeneralPage.h"
#include "ui_TImportPage.h"
#include "ui_TNavigationPage.h"
#include "ui_TOffsetsPage.h"
#include "ui_TPrintPage.h"
#include "ui_TTrainingPage.h"
#include "ui_TTransportPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace qor {

namespace {
TLayeredImageView* makeView(const char* name, QWidget* parent) {
    auto* w = new TLayeredImageView(parent);
    w->setObjectName(QLatin1String(name));
    w->setMinimumSize(200, 200);
    return w;
}
} // namespace

// The whole start-up runs here, before the window is shown. Work that needs a visible window with
// real sizes waits for FormShow.
TForm1::TForm1(const TStartOptions& options, QWidget* parent) : QMainWindow(parent), FOptions(options) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("QOR"));
    FormCreate();
}

// Runs while the members and child widgets still exist. The base class deletes the children only
// later, so the controllers deleted in FormDestroy can still reach their pages and views.
TForm1::~TForm1() {
    FormDestroy();
}

// The name is appended as it is, so SettingsDir() has to end with a separator.
QString TForm1::SettingsFileName() const {
    return SettingsDir() + QStringLiteral("setting.dat");
}

// Finds a timer by the object name createTimers gave it. An unknown name, or a call before
// createTimers, gives null.
QTimer* TForm1::Timer(const QString& name) const {
    return findChild<QTimer*>(name);
}

// Creates the widgets and connects only the signals the form handles itself; the controllers are
// bound to the pages later, in createMachine and createWorkflow. The object names are more than
// labels: the status callback in createWorkflow picks its label by comparing them.
void TForm1::buildLayout() {
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("SplitterMain"));
    setCentralWidget(FSplitter);

    // Left panel: the tabs with every control, the camera below them.
    FPanel1 = new QWidget(FSplitter);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FPanel1->setMinimumWidth(TTabRules::MinPanel1Width);
    auto* leftLayout = new QVBoxLayout(FPanel1);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    FLeftSplitter = new QSplitter(Qt::Vertical, FPanel1);
    FLeftSplitter->setObjectName(QStringLiteral("SplitterLeft"));
    leftLayout->addWidget(FLeftSplitter);

    FMainTabs = new QTabWidget(FLeftSplitter);
    FMainTabs->setObjectName(QStringLiteral("SPTabsMainMenu"));

    auto* printSheet = new QWidget;
    printSheet->setObjectName(QStringLiteral("spSkinTabSheet1"));
    auto* printLayout = new QVBoxLayout(printSheet);
    printLayout->setContentsMargins(2, 2, 2, 2);
    FPrintTabs = new QTabWidget(printSheet);
    FPrintTabs->setObjectName(QStringLiteral("PCTabsPrint"));
    printLayout->addWidget(FPrintTabs, 1);
    FPrintSheetLayout = printLayout; // the navigation page lends its jog controls here
    FImportPage = new TImportPage;
    FCalibrationPage = new TCalibrationPage;
    FEditingPage = new TEditingPage;
    FPrintPage = new TPrintPage;
    FProjectPage = new TProjectPage;
    // The order of this list fixes the tab indices, and onPrintTabChanged casts an index straight
    // to TPrintStep. Moving, adding or removing a page therefore has to go together with that
    // enumeration.
    for (QWidget* p : {static_cast<QWidget*>(FImportPage), static_cast<QWidget*>(FCalibrationPage),
                       static_cast<QWidget*>(FEditingPage), static_cast<QWidget*>(FPrintPage),
                       static_cast<QWidget*>(FProjectPage)})
        FPrintTabs->addTab(p, p->windowTitle());
    FMainTabs->addTab(printSheet, QStringLiteral("Печать"));

    auto* settingsSheet = new QWidget;
    settingsSheet->setObjectName(QStringLiteral("spSkinTabSheet2"));
    auto* settingsLayout = new QVBoxLayout(settingsSheet);
    settingsLayout->setContentsMargins(2, 2, 2, 2);
    FSettingsTabs = new QTabWidget(settingsSheet);
    FSettingsTabs->setObjectName(QStringLiteral("spSkinPageControl2"));
    settingsLayout->addWidget(FSettingsTabs);
    FNavigationPage = new TNavigationPage;
    FTransportPage = new TTransportPage;
    FGeneralPage = new TGeneralPage;
    FResolutionPage = new TResolutionPage;
    FOffsetsPage = new TOffsetsPage;
    FPortsPage = new TPortsPage;
    FAxisXPage = new TAxisXPage;
    FAxisYPage = new TAxisYPage;
    // Each page is itself the tab's widget. Code elsewhere looks pages up with indexOf and
    // compares them with currentWidget(), so putting a page into a wrapper widget would break
    // those lookups.
    for (QWidget* p : {static_cast<QWidget*>(FNavigationPage), static_cast<QWidget*>(FTransportPage),
                       static_cast<QWidget*>(FGeneralPage), static_cast<QWidget*>(FResolutionPage),
                       static_cast<QWidget*>(FOffsetsPage), static_cast<QWidget*>(FPortsPage),
                       static_cast<QWidget*>(FAxisXPage), static_cast<QWidget*>(FAxisYPage)})
        FSettingsTabs->addTab(p, p->windowTitle());
    FMainTabs->addTab(settingsSheet, QStringLiteral("Настройки"));
    // The motion panel is moved, not copied. onMainTabChanging lends it to the print sheet again
    // each time that tab is opened.
    FNavigationPage->LendMotionPanel(FPrintSheetLayout); // the print steps show first
    FSightGroup = new TSightGroup;
    FNavigationPage->Form()->spSkinTabSheet8_layout->addWidget(FSightGroup);

    auto* visionSheet = new QWidget;
    visionSheet->setObjectName(QStringLiteral("spSkinTabSheet3"));
    auto* visionLayout = new QVBoxLayout(visionSheet);
    visionLayout->setContentsMargins(2, 2, 2, 2);
    FVisionTabs = new QTabWidget(visionSheet);
    FVisionTabs->setObjectName(QStringLiteral("spSkinPageControl4"));
    visionLayout->addWidget(FVisionTabs);
    FHolePage = new THoleDetectionPage;
    FTrainingPage = new TTrainingPage;
    FDatasetPage = new TDatasetPage;
    for (QWidget* p : {static_cast<QWidget*>(FHolePage), static_cast<QWidget*>(FTrainingPage),
                       static_cast<QWidget*>(FDatasetPage)})
        FVisionTabs->addTab(p, p->windowTitle());
    FMainTabs->addTab(visionSheet, QStringLiteral("Зрение"));

    // Built when first opened; its text follows the language and the skin from then on.
    auto* about = new TLazyPage(QStringLiteral("TabSheetAbout"), QStringLiteral("О программе"), [] {
        auto* page = new TAboutPage;
        MakeScrollable(page);
        return page;
    });
    // Connected before the tab is added, so the first opening cannot be missed. The start-up
    // translated the window before this page existed, hence the separate translation under the
    // window's object name. FAboutPage stays null until this runs, and ApplySkinToHTML returns
    // early on that.
    connect(about, &TLazyPage::Built, this, [this](QWidget* page) {
        FAboutPage = static_cast<TAboutPage*>(page);
        TLangDictionary::Instance().TranslatePart(page, objectName());
        ApplySkinToHTML();
    });
    FMainTabs->addTab(about, about->windowTitle());
    // No page sets the window's minimum size: what does not fit scrolls (a 1366 x 768 screen).
    for (QTabWidget* tabs : {FPrintTabs, FSettingsTabs, FVisionTabs})
        for (int i = 0; i < tabs->count(); ++i)
            MakeScrollable(tabs->widget(i));

    FCameraPanel = new TCameraPanel(FLeftSplitter);
    // Adding the two in this order makes the tabs index 0 and the camera index 1. fitCameraPanel,
    // LoadSeting and SaveSeting read and write the splitter sizes by these positions.
    FLeftSplitter->addWidget(FMainTabs);
    FLeftSplitter->addWidget(FCameraPanel);
    FLeftSplitter->setStretchFactor(0, 1);

    // Right: the picture, as large as the window allows.
    FViews = new QStackedWidget(FSplitter);
    FViews->setObjectName(QStringLiteral("PanelImageViews"));
    FViewLayers = makeView("IEVLayers", FViews);
    FViewCalibration = makeView("IEVCalibration", FViews);
    FViewPrinting = makeView("IEVPrinting", FViews);
    FViews->addWidget(FViewLayers);
    FViews->addWidget(FViewCalibration);
    FViews->addWidget(FViewPrinting);
    // Fixes the left panel at index 0 and the views at index 1; the stretch factor below and the
    // stored panel width depend on it. Extra window width goes to the picture, and the left panel
    // cannot be dragged shut.
    FSplitter->addWidget(FPanel1);
    FSplitter->addWidget(FViews);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setCollapsible(0, false);

    auto* bar = new QStatusBar(this);
    setStatusBar(bar);
    FSSPanel1 = new TElidedLabel(bar);
    FSSPanel1->setText(QStringLiteral("Off Line"));
    FSSPanel1->setObjectName(QStringLiteral("SSPanel1"));
    FSSPanel3 = new TElidedLabel(bar);
    FSSPanel3->setObjectName(QStringLiteral("SSPanel3"));
    // The image panels: the file name or the point under the mouse, the size, the full path.
    FImageName = new TElidedLabel(bar);
    FImageName->setObjectName(QStringLiteral("StatusPanelImage"));
    FImageStatus = new TElidedLabel(bar);
    FImageStatus->setObjectName(QStringLiteral("StatusPanelImageInfoWH"));
    FImagePath = new TElidedLabel(bar);
    FImagePath->setObjectName(QStringLiteral("StatusPanelimagePath"));
    // Widgets added with addWidget share the free width by their stretch numbers, here 2 : 1 : 2,
    // and disappear behind a temporary status message. The permanent ones sit at the right and
    // stay visible.
    bar->addWidget(FSSPanel1, 2);
    bar->addWidget(FSSPanel3, 1);
    bar->addWidget(FImagePath, 2);
    FAixStatus = new TElidedLabel(bar);
    FAixStatus->setObjectName(QStringLiteral("StatusPanelAIXPath"));
    bar->addPermanentWidget(FAixStatus);
    FQorStatus = new TElidedLabel(bar);
    FQorStatus->setObjectName(QStringLiteral("StatusPanelQorPath"));
    bar->addPermanentWidget(FQorStatus);
    bar->addPermanentWidget(FImageName);
    bar->addPermanentWidget(FImageStatus);
    // Paths are cut in the middle when the bar is short of room: the file name stays readable.
    for (QLabel* path : {FImagePath, FAixStatus, FQorStatus})
        static_cast<TElidedLabel*>(path)->SetElideMode(Qt::ElideMiddle);

    // Connected only now: QTabWidget emits currentChanged when its first page is added, and the
    // handlers would then run with half of the layout missing.
    connect(FMainTabs, &QTabWidget::currentChanged, this, &TForm1::onMainTabChanging);
    connect(FPrintTabs, &QTabWidget::currentChanged, this, &TForm1::onPrintTabChanged);
    connect(FSettingsTabs, &QTabWidget::currentChanged, this, &TForm1::onSettingsTabChanged);
    Ui::TGeneralPage* general = FGeneralPage->Form();
    // LoadSeting may change this combo box and so call ChangeLanguage in the middle of the
    // start-up. That is why ChangeLanguage and translateAll test their pointers for null.
    connect(general->ComboBoxLang, &QComboBox::currentIndexChanged, this, &TForm1::ChangeLanguage);
    connect(general->spSkinButton12, &QAbstractButton::clicked, this, &TForm1::onSkinButton);
    // The index is looked up at each toggle instead of being stored, so it stays right if pages
    // are moved.
    connect(general->CBShowTransport, &QAbstractButton::toggled, this,
            [this](bool on) { FSettingsTabs->setTabVisible(FSettingsTabs->indexOf(FTransportPage), on); });
}

// Timers are only created, named and, where marked, started here. Their users fetch them through
// Timer(), so a name changed in the table has to be changed at each lookup as well; the compiler
// does not notice a mismatch, the lookup just gives null.
void TForm1::createTimers() {
    struct TTimerSpec {
        const char* Name;
        int Interval;
        bool Running;
    };
    // The controller poll cycle ticks every millisecond; the others drive progress, jogging,
    // flashes, the online LED, the rate counter, camera list refresh, training and detection.
    static const TTimerSpec specs[] = {
        {"TimUdateDataHID", 1, false},   {"TimerPrintInfoUpdate", 100, false},
        {"TimerMuveUP", 10, false},      {"TimerMuveDOWN", 10, false},
        {"TimerMuveLEFT", 10, false},    {"TimerMuveRIGHT", 10, false},
        {"TimerFlashLazer", 500, false}, {"TimerLedIndicator", 150, true},
        {"TimerSeppedTest", 1000, true}, {"TimerCamUpdate", 1000, false},
        {"TimerTraining", 100, true},    {"TimerHoleAI", 1000, false},
    };
    for (const auto& s : specs) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(s.Name));
        t->setInterval(s.Interval);
        // Qt's default coarse timers may deviate from their interval to save wake-ups. The
        // one-millisecond cycle asks for millisecond accuracy instead.
        if (s.Interval == 1)
            t->setTimerType(Qt::PreciseTimer);
        // A started timer fires only when events are processed, so it may be started here before
        // the controller that listens to it exists.
        if (s.Running)
            t->start();
    }
}

// TForm7 is missing here on purpose: it reads the settings file when it is constructed, and that
// file is checked much later in FormCreate. Until then FForm7 is null, which translateAll and
// SaveSeting allow for.
void TForm1::createDialogs() {
    FForm4 = new TForm4(this);
    FForm6 = new TForm6(this);
    FForm2 = new TForm2(this);
    FForm3 = new TForm3(this);
    FMessenger = std::make_unique<TDialogMessenger>(FForm3, FForm4, FForm6);
    FMessenger->Hold(); // until the start-up is through
}

// The start-up, in this order and nowhere else.
void TForm1::FormCreate() {
    const QString dir = ProgramDir();
    // The program events and the message windows first: any later step may tell the operator something.
    FEvents = new TProgramEvents(this);
    // The window keeps its own copy of the program state from these four signals. The tab handlers
    // read IsPrinting and PenDrawingActive to decide whether a page may be left.
    connect(FEvents, &TProgramEvents::OnlineChanged, this, [this](bool on) { ControllerOnline = on; });
    connect(FEvents, &TProgramEvents::PrintStarted, this, [this] { IsPrinting = true; });
    connect(FEvents, &TProgramEvents::PrintEnded, this, [this] { IsPrinting = false; });
    connect(FEvents, &TProgramEvents::DrawingModeChanged, this, [this](bool on) { PenDrawingActive = on; });
    createDialogs();
    buildLayout();
    FMessenger->SetStatusBar(statusBar());
    createTimers();
    // The language dictionary, so that every label filled from here on finds its text:
    // ./sysdata.bin when present, else the built-in one, read in place (an installed program's folders
    // may not be writable).
    TLangDictionary& dict = TLangDictionary::Instance();
    // Shared by both attempts to load a dictionary. The log gets the text at once; the message
    // window waits, because the messenger is on hold until the end of FormCreate.
    auto dictionaryFailed = [&](const QString& why) {
        const QString msg = QStringLiteral("Словарь / dictionary: ") + why;
        LogError(msg);
        ShowMessage(msg);
    };
    bool loaded = false;
    // The relative name is resolved against the working directory. A missing file is normal and
    // passes silently; a file that exists but cannot be loaded is reported, and the built-in
    // dictionary takes its place.
    if (QFile::exists(QStringLiteral("sysdata.bin"))) {
        loaded = dict.LoadFromFile(QStringLiteral("sysdata.bin"));
        if (!loaded)
            dictionaryFailed(QStringLiteral("sysdata.bin: ") + dict.ErrorString());
    }
    // The leading ":/" names a Qt resource inside the program. A failure here is reported too, but
    // the start-up goes on.
    if (!loaded && !dict.LoadFromFile(QStringLiteral(":/sysdata.bin")))
        dictionaryFailed(dict.ErrorString());
    // 1-3: cursor manager, camera bridge client and dataset colours belong to their subsystems.
    // The image library's notices become modal boxes on the GUI thread.
    new TWarpkitNotice(this);
    // 4: keep the computer awake while the program runs.
    FSystemCritical.SetIsCritical(true);
    // 5: machine controls off line until the controller answers.
    MK_OFFline();
    // 7: the transport page is shown only when an alternative link is wanted.
    FSettingsTabs->setTabVisible(FSettingsTabs->indexOf(FTransportPage), false);
    // 9: first page of every page control.
    for (QTabWidget* t :
         {FMainTabs, FSettingsTabs, FPrintTabs, FVisionTabs, FAxisXPage->Form()->PageControl3})
        t->setCurrentIndex(0);
    // 10: print state and key tables.
    IsPrinting = false;
    // Created ahead of createMachine, which hands the hook to the link. It is installed as the
    // application's event filter only further down, when the controllers exist.
    FHook = new THandleMessages(this, this);
    new TDialogUsability(this);
    FHook->KeyStates.Clear();
    FHook->PrevKeyStates.Clear();
    createMachine();
    // 11: the camera and its sight settings.
    createCamera();
    createVision();
    createAutoBind();
    createDataset();
    // 12: main settings (a damaged file is set aside first).
    CheckSettingsFile();
    // Comes after the machine, camera and vision parts, since LoadSeting passes values on to them.
    // Called earlier, it would meet null pointers and skip those values without a word.
    LoadSeting();
    // 13: scratch folder.
    const QString scratch = ScratchDir();
    // Not an error: an installed program often lies in a folder the user cannot write. The line
    // records which folders are used instead, for reading a log later.
    if (!DirWritable(dir))
        LogInfo(QStringLiteral("start: the program folder %1 cannot be written; settings in %2, log %3, "
                               "scratch in %4")
                    .arg(dir, SettingsDir(),
                         TLog::FileName().isEmpty() ? QStringLiteral("nowhere (no folder can be written)")
                                                    : QStringLiteral("in ") + TLog::FileName(),
                         scratch));
    // Without a log a fault report has nothing to send: the operator is told once.
    if (TLog::Nowhere())
        ShowMessage(LangText(QStringLiteral("Log_nowhere")));
    // 14: the language chosen in the settings (the dictionary was read at the start).
    ChangeLanguage(FGeneralPage->Form()->ComboBoxLang->currentIndex());
    // 15: skin.
    ApplySkin(TSkinManager::LoadForStart(dir, Settings.Str(QStringLiteral("CurrentSkinFileName"))));
    // 16: file types of projects and calibration files, per user unless an installed package provides them.
    const bool systemFileTypes = FOptions.RegisterFileTypes && SystemProvidesFileTypes(SystemDataDirs());
    // SystemProvidesFileTypes is asked only when registration was requested, because && stops at
    // the first false. Without the request this message and the registration below are both
    // skipped.
    if (systemFileTypes)
        LogInfo(QStringLiteral("start: file types provided by the system; no per-user registration"));
    if (FOptions.RegisterFileTypes && !systemFileTypes) {
        const QString home = DefaultDataHome();
        // The calibration type names its icon only if the file exists, so no registration points
        // to a missing picture. The project type is registered without one.
        RegisterFileTypes(home, QCoreApplication::applicationFilePath(),
                          {QStringLiteral("qor"), LangText(QStringLiteral("QOR_project_file")), {}},
                          {QStringLiteral("aix"), LangText(QStringLiteral("QOR_calibration_file")),
                           QFile::exists(dir + QStringLiteral("res/QOR_AIX_Icon.ico"))
                               ? dir + QStringLiteral("res/QOR_AIX_Icon.ico")
                               : QString()});
        NotifyAssociationsChanged(home);
    }
    // 17: empty views; the layer canvas starts as a 1000 x 1000 grey picture on the chosen background.
    FViewCalibration->Clear();
    // All three views are emptied, but only the layers view gets a picture. Its layer 0 must have
    // a bitmap before onPrintTabChanged runs below, so that the status bar has a size to show.
    FViewPrinting->Clear();
    FViewLayers->Clear();
    FViewLayers->SetLayersCurrent(0);
    QImage canvas(1000, 1000, QImage::Format_Grayscale8);
    canvas.fill(255);
    FViewLayers->Layer(0).SetBitmap(canvas);
    // Settings were loaded in step 12, so the stored choice is known here. Index 1 is black; each
    // other value, an unset one included, gives white.
    FViewLayers->SetBackground(
        Settings.Int(QStringLiteral("Form1.ComboBoxBackColor.ItemIndex")) == 1 ? Qt::black : Qt::white);
    FViewLayers->Update();
    FViewLayers->Fit();
    // 21: jog captions.
    FLink->Motion().RefreshJogCaptions();
    // 22: serial ports and the connection manager of the transport page.
    FTransportPage->FillComPorts();
    // The page gets a pointer to the manager. FormDestroy deletes the manager by hand, ahead of
    // the windows, so that its link is closed first.
    FConnectionManager = new TConnectionManager(this);
    FTransportPage->Bind(FConnectionManager);
    connect(FTransportPage, &TTransportPage::MessageRequested, this,
            [this](const QString& m) { ShowMessage(m); });
    connect(FConnectionManager, &TConnectionManager::logLine, this, [](const QString& l) { LogInfo(l); });
    // 23: About page colours.
    ApplySkinToHTML();
    // 24: the pin profile list.
    FPortsPage->LoadProfileList();
    loadVisionProfiles();
    // 25-26: status panels.
    FSSPanel3->setText(LangText(QStringLiteral("Speed_0_0_mm_s")));
    // 27: the message hook sees every key and wheel event of the application.
    qApp->installEventFilter(FHook);
    // 28
    ControllerOnline = false;
    FLink->Start(); // a controller already present arrives now
    // Called by hand because selecting tab 0 emits nothing when it is already current.
    // FCalibrationController is still null at this point, so the call only chooses the view and
    // fills the image status.
    onPrintTabChanged(FPrintTabs->currentIndex());
    // The Excellon options read theirs from the settings file checked above; then the print steps
    // that use them, and the project page.
    FForm7 = new TForm7(this, SettingsFileName());
    // ChangeLanguage ran in step 14, before this form existed, so the form needs its own
    // translation here. Later language changes reach it through translateAll.
    dict.Translate(FForm7);
    // Has to follow the creation of FForm7, whose pointer goes to the layers controller. The
    // command line file comes after this step because LoadCalibrationFile is set inside it.
    createWorkflow();
    // 19: a file named on the command line, once every subsystem that reads one exists.
    OpenCommandLineFile(FOptions.FileArgs);
    // The messages of the start-up are shown once the event loop runs (after the splash is gone).
    FMessenger->Release();
}

// The link is created first and the other parts receive its pointer, so FLink must not be replaced
// afterwards without building them again. FormDestroy takes the parts down in the reverse sense:
// users first, then the link, then the emulated device.
void TForm1::createMachine() {
    // The controller: the emulated one with --emulator, else whatever HID device arrives.
    if (FOptions.Emulator) {
        FEmulator = std::make_unique<TEmulatorDevice>();
        // Null when no board option was given on the command line; the emulated controller then
        // keeps the camera options it has.
        if (FOptions.EmulatorCamera)
            FEmulator->Controller().setCameraOptions(*FOptions.EmulatorCamera); // checked on the command line
    }
    FLink = new TMachineLink(this, FHook, this);
    FLink->ConnectEvents(FEvents);
    // Of() collects the controls of the navigation page. Those on other pages, and the timers,
    // have to be added by hand before Bind receives the set.
    TMotionControls motion = TMotionControls::Of(*FNavigationPage);
    // The list is positional: left, up, right, down. createTimers lists the same timers as up,
    // down, left, right, so the two orders must not be mixed up.
    motion.JogTimers = {Timer(QStringLiteral("TimerMuveLEFT")), Timer(QStringLiteral("TimerMuveUP")),
                        Timer(QStringLiteral("TimerMuveRIGHT")), Timer(QStringLiteral("TimerMuveDOWN"))};
    motion.ResetBias = FOffsetsPage->Form()->ButtonResetBias;
    FLink->Motion().Bind(motion);
    TLaserControls laser = TLaserControls::Of(*FNavigationPage);
    // The flash controls live on the offsets page and the light ports on the ports page, which is
    // why Of() on the navigation page is not enough. The two port entries are positional as well.
    laser.FlashButton = FOffsetsPage->Form()->ButtonFlashLazer;
    laser.FlashLength = FOffsetsPage->Form()->CBoxFlashLazer;
    laser.LightPorts = {FPortsPage->PortCombo(kLed1Entry), FPortsPage->PortCombo(kLed2Entry)};
    FLink->Laser().Bind(laser);
    FMachine = new TMachineConfig(this, FLink, this);
    // The tracker monitor, its chart and the rates, and the speed test of the transport page.
    TTrackerControls tracker;
    // The tracker draws its controls from the X axis page, the transport page and the status bar.
    // The set must be complete before the constructor below, as it is passed there and there is no
    // later Bind.
    tracker.StartTrack = FAxisXPage->Form()->CheckBoxStartTrack;
    tracker.StartTrack2 = FAxisXPage->Form()->CheckBoxStartTrack2;
    tracker.ChartPage = FAxisXPage->Form()->TabSheet9;
    tracker.SpeedTest = FTransportPage->Form()->CBSpeedTest;
    tracker.SpeedTestInfo = FTransportPage->Form()->LabelSpeedTestInfo;
    tracker.RateTimer = Timer(QStringLiteral("TimerSeppedTest"));
    tracker.MaxSpeed = FSSPanel3;
    tracker.StatusBar = statusBar();
    FTracker = new TTrackerController(tracker, FLink, this);
    FTracker->ConnectEvents(FEvents);
    // The firmware update check on every controller information.
    auto* firmware = new TFirmwareController(FLink, FForm2, FMessenger.get(),
                                             FNavigationPage->Form()->ButtonCheckUdate, this);
    // No member keeps this controller. The window owns it as its parent, so FormDestroy does not
    // mention it.
    firmware->ConnectEvents(FEvents);
    // Pin profiles: the table SET_PARAM carries, automatic selection by the controller's microcontroller.
    FPortsPage->SetMessenger(FMessenger.get());
    // A changed pin table can put the light and laser on other pins, so their state is applied
    // again after each change of the table.
    FPortsPage->OnPinsApplied = [this] { FLink->Laser().ApplyLaserLightState(); };
    // The link asks for the pin bytes through this callback instead of holding a copy. A profile
    // chosen later is thus used from the next request on, with nothing to bind again. The same
    // goes for the LED inversion below.
    FLink->PinEntry = [this](int index) { return FPortsPage->Profiles().EntryBytes(index); };
    FLink->LedStatusInvert = [this] { return FPortsPage->Profiles().Settings().LedStatusInvert; };
    FLink->OnMcuName = [this](const QString& mcu) { FPortsPage->TryActivateProfile(mcu); };

    createPrint();
}

// Builds the controllers in the order of their dependencies: the cursor manager, then layers and
// calibration, then effects and pen drawing, which work on the calibration controller's print
// original. The controllers do not know the tabs or each other; the callbacks set here carry
// questions and events between them.
void TForm1::createWorkflow() {
    // The first three print steps: layers and import, calibration, print image generation.
    FCursorManager = std::make_unique<TCursorManager>(ProgramDir());
    // A missing marker picture is logged and the start-up continues. The controllers below receive
    // the manager by reference, so FormDestroy releases it only after they are gone.
    if (!FCursorManager->Error().isEmpty())
        LogError(QStringLiteral("marker picture: ") + FCursorManager->Error());
    FLayersController =
        new TLayersController(FImportPage, FViewLayers, FViewCalibration,
                              FCalibrationPage->Form()->ButtonImportImage, FMessenger.get(), FForm7, this);
    FCalibrationController =
        new TCalibrationController(FCalibrationPage, FEditingPage, FViewCalibration, FViewPrinting,
                                   FMessenger.get(), MarkerSet, *FCursorManager, this);
    FCalibrationController->ConnectEvents(FEvents);
    // One callback serves three controllers. The panel is chosen by object name, compared with
    // case: "StatusPanelimagePath" reaches FImagePath, while a name that matches none of the three
    // labels ends up in FImageStatus.
    auto status = [this](const QString& panel, const QString& text) {
        QLabel* label = FImageStatus;
        for (QLabel* l : {FAixStatus, FImageName, FImagePath})
            if (panel == l->objectName())
                label = l;
        label->setText(text);
    };
    FLayersController->ShowStatus = status;
    FCalibrationController->ShowStatus = status;
    FLayersController->SetCursorLabels(FCalibrationPage->Form()->LCursorX,
                                       FCalibrationPage->Form()->LCursorY);
    // Asked at the moment of use, so the answer follows the tab that is open then. The controller
    // needs no pointer to the tabs.
    FLayersController->ImportTabShowing = [this] { return FPrintTabs->currentWidget() == FImportPage; };
    FLayersController->OnMerged = [this] { FCalibrationController->LayersMerged(); };
    // The resolution is typed on the import page but needed for calibration. It is handed over as
    // text, so reading the number is left to the calibration controller.
    FCalibrationController->ResolutionText = [this] { return FImportPage->Form()->EGerberDPI->text(); };
    FCalibrationController->EditingPageShowing = [this] {
        return FPrintTabs->currentWidget() == FEditingPage;
    };
    // X and Y come from two separate records of the link, one for each axis, and are joined into
    // one point here.
    FCalibrationController->CameraPosition = [this] {
        return QPoint(XPosition(FLink->Record(QOR_CODE_SET_X)), YPosition(FLink->Record(QOR_CODE_SET_Y)));
    };
    FCalibrationController->GoTo = [this](int x, int y) { FLink->Motion().GoTo(x, y); };
    // A finished generation enables the print button, refreshes the expected time and opens the
    // editing page. The page change emits currentChanged, so onPrintTabChanged runs as it does for
    // a click: the tab rules apply, and the printing view is brought up there.
    FCalibrationController->GenerationSucceeded = [this] {
        FPrintPage->Form()->ButtonPrintSart->setEnabled(true);
        FPrintController->UpdateExpectedTime();
        FPrintTabs->setCurrentWidget(FEditingPage);
    };
    // Returns an empty string on success and the error text otherwise, the convention
    // OpenCommandLineFile relies on. The cursors are drawn again only after a successful load.
    LoadCalibrationFile = [this](const QString& f) {
        if (const TResult<void> r = MarkerSet.LoadFromIniFileAIX(f); !r)
            return ErrorText(r.Error());
        FCalibrationController->DrawCalibrationCursors();
        return QString();
    };
    // Works on the print original held by the calibration controller, so it is created after that
    // controller and deleted before it. The same holds for the pen drawing controller below.
    FImageEffectsController = new TImageEffectsController(FEditingPage, FViewPrinting, FMessenger.get(),
                                                          FCalibrationController->PrintOriginalImage, this);
    FImageEffectsController->ShowStatus = status;
    FPenDrawingController = new TPenDrawingController(FEditingPage, FViewPrinting, FMessenger.get(),
                                                      FCalibrationController->PrintOriginalImage, MarkerSet,
                                                      *FCursorManager, this);
    FPenDrawingController->ConnectEvents(FEvents);
    createProject();
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Qt sends a show event each time the window appears, for instance after being hidden, while
    // FormShow belongs to the first one only. The flag is set before the call, so a show event
    // arriving while FormShow runs cannot start it twice.
    if (!FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    // Has to wait for the first show: only then has the layout given the splitter its real sizes.
    fitCameraPanel();
    // The firmware progress window exists from now on (shown and hidden once).
    if (FForm2) {
        FForm2->show();
        FForm2->hide();
    }
    // At once, not deferred: a deferred delete waits for an event loop level that a start-up with
    // nested event processing may never return to, and the top-most splash would stay for good.
    delete TNativeSplash::Current();
    // The camera starts by itself only if a video source was named at the start. The test for null
    // covers a window without a camera controller.
    if (!FOptions.StartVideo.isEmpty() && FCameraController)
        FCameraController->StartCameraWhenListed(FOptions.StartVideo);
    emit Shown();
}

void TForm1::fitCameraPanel() {
    // On a small screen the stored camera height would squeeze the pages to a strip: the camera gives
    // up height down to its minimum until the pages have what they ask for.
    const QList<int> sizes = FLeftSplitter->sizes();
    // With fewer than two panes there is nothing to share out, and the indexing below would run
    // past the end.
    if (sizes.size() < 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int cameraMin = FCameraPanel->minimumSizeHint().height();
    const int pagesWant = FMainTabs->sizeHint().height();
    // Leaves the sizes alone when the pages already have enough or the camera is at its minimum.
    // Past this point the result is always smaller than the present camera height, so this method
    // never enlarges the camera.
    if (sizes[0] >= pagesWant || sizes[1] <= cameraMin)
        return;
    // With panes of 300 and 500 and a camera minimum of 200, pages that want 450 get them:
    // max(200, 800 - 450) = 350 stays for the camera. If they want 700, the camera stops at its
    // minimum of 200 and the pages get 600.
    const int camera = std::max(cameraMin, total - pagesWant);
    FLeftSplitter->setSizes({total - camera, camera});
}

void TForm1::closeEvent(QCloseEvent* e) {
    // Asked before anything is stopped: if the operator cancels, the link and a running print go
    // on untouched.
    if (!askAboutUnsavedWork()) {
        e->ignore();
        return;
    }
    // Off line first (ends a running print), then the settings.
    MK_OFFline();
    SaveSeting(); // a failure is reported and logged; the program closes anyway
    e->accept();
}

// The order is the point of this method: each object goes before those it uses. Left to Qt, the
// children would be deleted in an order that knows nothing of these ties, and only after the
// members of this class are gone. Pointers are set to null because other methods test them, and
// deleting a null pointer does nothing, so a part that was never created needs no special case.
void TForm1::FormDestroy() {
    // The camera controller lives on for a few more steps, so it has to let go of the bridge
    // before the bridge is deleted.
    if (FCameraController)
        FCameraController->DetachBridge();
    delete FCameraBridge;
    FCameraBridge = nullptr;
    delete FConnectionManager; // closes the alternative link before the windows go
    FConnectionManager = nullptr;
    delete FAutoBind; // a run stops and restores the markers; it uses the vision pages and the camera
    FAutoBind = nullptr;
    delete FHoleDetection; // waits for a running search; both use the camera view
    FHoleDetection = nullptr;
    delete FTraining;
    FTraining = nullptr;
    delete FCameraController; // stops capture before its sources go
    FCameraController = nullptr;
    delete FPenDrawingController; // uses the print original of the calibration controller
    FPenDrawingController = nullptr;
    delete FImageEffectsController;
    FImageEffectsController = nullptr;
    delete FCalibrationController;
    FCalibrationController = nullptr;
    delete FLayersController;
    FLayersController = nullptr;
    FCursorManager.reset();
    // Deleted while FLink still exists, as are the machine configuration and the tracker after it.
    delete FPrintController;
    FPrintController = nullptr;
    delete FMachine;
    FMachine = nullptr;
    delete FTracker; // the monitor is the emulated device's second client
    FTracker = nullptr;
    delete FLink; // before the emulated device it talks to
    FLink = nullptr;
    FEmulator.reset();
    // The filter sits on the application object, which outlives this window. Without the removal
    // the hook would go on receiving events while the widgets it deals with are being deleted.
    if (FHook)
        qApp->removeEventFilter(FHook);
    // Counterpart of the call in step 4 of FormCreate: from here on the computer may sleep again.
    FSystemCritical.SetIsCritical(false);
}

// Works in two situations. With a link, the link does the work, the end of a running print
// included. Without one, as in step 5 of FormCreate before createMachine, only the flag, the label
// and the poll timer are put into the off-line state here.
void TForm1::MK_OFFline() {
    if (FLink) {
        FLink->MK_OFFline(); // ends a running print with status 2
        ControllerOnline = false;
        return;
    }
    ControllerOnline = false;
    if (FSSPanel1)
        FSSPanel1->setText(QStringLiteral("Off Line"));
    if (QTimer* t = Timer(QStringLiteral("TimUdateDataHID")))
        t->stop();
}

bool TForm1::AskProfileName(const QString& caption, QString& name) {
    return FMessenger->AskProfileName(caption, name);
}

// Needs FMessenger, so nothing that runs before createDialogs may call it. Until Release at the
// end of FormCreate the messenger holds the messages back.
bool TForm1::ShowMessage(const QString& text, bool confirmation) {
    return FMessenger->ShowMessage(text, confirmation);
}

// Two separate checks, in this order: a damaged file is moved out of the way first, then the path
// is tested for writing. Both have to come before LoadSeting and TForm7, which read the file.
void TForm1::CheckSettingsFile() {
    const QString path = SettingsFileName();
    if (SettingsFileDamaged(path)) {
        QString error;
        // An empty name means that the file could not be moved and error says why. That case goes
        // to the log only; after a successful move the operator is told the new name.
        const QString aside = SetDamagedSettingsAside(path, QDateTime::currentDateTime(), &error);
        if (aside.isEmpty()) {
            LogError(QStringLiteral("setting.dat holds no readable settings and cannot be set aside: ") +
                     error);
        } else {
            LogWarning(QStringLiteral("setting.dat holds no readable settings; kept as ") + aside +
                       QStringLiteral(", defaults in use"));
            ShowMessage(LangText(QStringLiteral("Settings_file_damaged")) + QStringLiteral("\n") + aside);
        }
    }
    // Told at the start, because otherwise the operator would learn only on closing that nothing
    // was kept.
    if (!SettingsFileWritable(path)) {
        LogError(QStringLiteral("setting.dat cannot be written: ") + path);
        ShowMessage(LangText(QStringLiteral("Settings_file_not_writable")) + QStringLiteral("\n") + path);
    }
}

// Applies the settings in stages: the values of the controls key by key, then the window geometry,
// then the splitters, which need the final window size, and last the parts that take several
// values at once.
void TForm1::LoadSeting() {
    TIniFile ini(SettingsFileName());
    // A failed load is reported but does not end the method. The window still gets its geometry
    // and the controls their values from whatever Settings then holds.
    if (!ini.Load()) {
        const QString msg = QStringLiteral("setting.dat: ") + ini.ErrorString();
        LogError(msg);
        ShowMessage(msg);
    }
    // A geometry meant for a normal window has to be set in the normal state.
    setWindowState(Qt::WindowNoState);
    TSettingsBinder binder(this);
    Settings.Load(ini, [&](const TSettingKey& k) {
        const QString key = QString::fromLatin1(k.Key);
        // The skin is applied in step 15 of FormCreate, the Form7 values are read by that form
        // itself, and the two camera indices are passed on at the end of this method, together.
        if (key == QLatin1String("CurrentSkinFileName") || key.startsWith(QLatin1String("Form7.")) ||
            key == QLatin1String("Form1.CoBCamera.ItemIndex") ||
            key == QLatin1String("Form1.CoBCameraResolution.ItemIndex"))
            return; // applied elsewhere (the camera lists when they are filled)
        binder.Apply(Settings, k);
        // These follow-ups run as soon as their own key is applied and see only what was applied
        // before it. Moving one of the keys within the table changes what its follow-up finds.
        if (key == QLatin1String("Form1.TBarJampY.Value") && FLink)
            FLink->Motion().RefreshJogCaptions();
        else if (key == QLatin1String("Form1.TrackBarKoefKX.Value") && FMachine)
            FMachine->SettingsLoaded();
        else if (key == QLatin1String("Form1.SaveDialog1.FileName")) {
            // Selects the first visible tab, since tab 0 may be hidden. If none is visible, the
            // current one stays.
            QTabWidget* pc3 = FAxisXPage->Form()->PageControl3;
            for (int i = 0; i < pc3->count(); ++i)
                if (pc3->isTabVisible(i)) {
                    pc3->setCurrentIndex(i);
                    break;
                }
        }
    });
    const QRect stored(Settings.Int(QStringLiteral("Form1.Left")), Settings.Int(QStringLiteral("Form1.Top")),
                       Settings.Int(QStringLiteral("Form1.Width")),
                       Settings.Int(QStringLiteral("Form1.Height")));
    // The centre decides which screen the window belongs to. A window stored at 2000, 100 with 800
    // x 600 has its centre at 2399, 399; if the second monitor is gone, no screen contains that
    // point and the primary one is taken.
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the stored rectangle is used unchanged, as there is nothing to fit it to.
    setGeometry(screen ? FitWindowToScreen(stored, minimumSizeHint(), screen->availableGeometry()) : stored);
    const int panel1 =
        TTabRules::ClampPanel1Width(Settings.Int(QStringLiteral("Form1.Panel1.Width")), width());
    // Uses the width the window has after fitting, not the stored one. A width of 1200 and a panel
    // of 400 give 400 and 800; the lower limit of 1 keeps the views from being given a zero or
    // negative size.
    FSplitter->setSizes({panel1, qMax(1, width() - panel1)});
    // Limited to the present window height, so a value stored on a larger screen cannot exceed it.
    // fitCameraPanel may lower the camera further at the first show.
    const int cam = qBound(0, Settings.Int(QStringLiteral("Form1.Panel9.Height")), height());
    FLeftSplitter->setSizes({qMax(1, Settings.Int(QStringLiteral("Form1.Height")) - cam), cam});
    // The profiles are read from the same loaded file, so the file is not opened a second time for
    // them.
    if (FPrintController)
        FPrintController->LoadPrintProfiles(ini);
    if (FCameraController) {
        FCameraController->SettingsLoaded(
            Settings.Int(QStringLiteral("Form1.CoBCamera.ItemIndex")),
            Settings.Int(QStringLiteral("Form1.CoBCameraResolution.ItemIndex")));
    }
}

// Reads the existing file, changes the values in memory and writes once at the end. Returns false
// if either the reading or the writing fails.
bool TForm1::SaveSeting() {
    TIniFile ini(SettingsFileName());
    if (!ini.Load()) {
        // Never write over a file that could not be read.
        LogError(QStringLiteral("setting.dat not saved: the existing file cannot be read: ") +
                 ini.ErrorString());
        return false;
    }
    // Stored as 2 for maximized, 1 for minimized and 0 otherwise.
    Settings.State = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    // A maximized, minimized or full-screen window reports a geometry that is no use as a stored
    // size. normalGeometry gives the rectangle it returns to, which is what LoadSeting needs for a
    // normal window.
    const QRect g = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    Settings.SetValue(QStringLiteral("Form1.Top"), g.top());
    Settings.SetValue(QStringLiteral("Form1.Left"), g.left());
    Settings.SetValue(QStringLiteral("Form1.Height"), g.height());
    Settings.SetValue(QStringLiteral("Form1.Width"), g.width());
    // Clamped against the width being stored, not the current one: a panel drawn wide in a
    // maximized window must still fit the normal window at the next start.
    if (!FSplitter->sizes().isEmpty())
        Settings.SetValue(QStringLiteral("Form1.Panel1.Width"),
                          TTabRules::ClampPanel1Width(FSplitter->sizes()[0], g.width()));
    if (FLeftSplitter->sizes().size() > 1)
        Settings.SetValue(QStringLiteral("Form1.Panel9.Height"), FLeftSplitter->sizes()[1]);
    // Collect takes the values from the controls. The assignments that follow come after it, so
    // they have the last word on their keys.
    TSettingsBinder(this).Collect(Settings);
    Settings.SetValue(QStringLiteral("LiveTracking"),
                      FTrainingPage->Form()->CheckBoxLiveTracking->isChecked());
    // Without a camera controller the indices loaded at the start stay in Settings and are written
    // back unchanged.
    if (FCameraController) {
        Settings.SetValue(QStringLiteral("Form1.CoBCamera.ItemIndex"),
                          FCameraController->SelectedCameraIndex());
        Settings.SetValue(QStringLiteral("Form1.CoBCameraResolution.ItemIndex"),
                          FCameraController->SelectedResolutionIndex());
    }
    Settings.Save(ini);
    // The import options and the print profiles go into the same ini object, which is why both
    // must be saved before UpdateFile writes it.
    if (FForm7)
        FForm7->SaveOptions(ini);
    if (FPrintController)
        FPrintController->SavePrintProfiles(ini);
    // The single write to disk. closeEvent ignores the result, so this message is all the operator
    // gets.
    if (!ini.UpdateFile()) {
        const QString msg = QStringLiteral("setting.dat: ") + ini.ErrorString();
        LogError(msg);
        ShowMessage(msg);
        return false;
    }
    return true;
}

// Opens at most one file, as decided by DecideCommandLineFile. Each failing path only fills
// message, and the common end logs and shows it; an empty message means that all went well.
void TForm1::OpenCommandLineFile(const QStringList& args) {
    const TCommandLineAction a = DecideCommandLineFile(args);
    QString message;
    switch (a.Kind) {
    case TCommandLineAction::ckNone:
        return;
    case TCommandLineAction::ckMissing:
    case TCommandLineAction::ckUnsupported:
        message = CommandLineMessage(a);
        break;
    case TCommandLineAction::ckProject:
    case TCommandLineAction::ckCalibration: {
        // Picks one of two callbacks that share a signature. A subsystem that never set its
        // callback leaves it empty, and calling an empty std::function would throw, so that case
        // becomes an error text.
        const auto& loader = a.Kind == TCommandLineAction::ckProject ? LoadProjectFile : LoadCalibrationFile;
        const QString error = loader ? loader(a.Path) : QStringLiteral("no loader for ") + a.Extension;
        if (!error.isEmpty())
            message = CommandLineLoadError(a, error);
        else
            LogInfo(QStringLiteral("opened ") + a.Path);
        break;
    }
    }
    if (!message.isEmpty()) {
        LogError(message);
        ShowMessage(message);
    }
}

// Stores the skin first, because the About page takes its colours from Skin. That page is not
// updated here: both callers follow up with ApplySkinToHTML.
void TForm1::ApplySkin(const TSkin& skin) {
    Skin = skin;
    qApp->setStyleSheet(skin.StyleSheet);
    ApplySkinToCharts(this, skin.Colors);
}

// Builds the About text anew from the current skin and language. It has to be called after either
// changes, and once when the page is first built.
void TForm1::ApplySkinToHTML() {
    if (!FAboutPage)
        return; // filled when the page is first opened
    QLabel* label = FAboutPage->Form()->LabelAbout;
    // The name selector limits the background to the page itself; its child widgets keep the style
    // of the program.
    FAboutPage->setStyleSheet(
        QStringLiteral("#TabSheetAbout { background-color: %1; }").arg(Skin.Colors.ButtonFace.name()));
    const bool ru = TLangDictionary::Instance().ActiveLanguage() == TLangDictionary::LangRussian;
    label->setText(MarkupToHtml(BuildAboutMarkup(ru, Skin.Colors, ProgramDir())));
}

void TForm1::translateAll() {
    TLangDictionary& dict = TLangDictionary::Instance();
    dict.Translate(this);
    // The dialogs are windows of their own and are translated one by one. The null test matters
    // during the start-up, when FForm7 does not exist yet.
    for (QWidget* w : std::initializer_list<QWidget*>{FForm2, FForm3, FForm4, FForm6, FForm7})
        if (w)
            dict.Translate(w);
}

// Index 1 selects English; everything else selects Russian, also the -1 of a combo box without a
// selection. The language is switched before any text is fetched, then the fixed texts are
// translated, and only then are the captions that controllers compose themselves refreshed, so
// that translateAll cannot overwrite them.
void TForm1::ChangeLanguage(int itemIndex) {
    TLangDictionary::Instance().SetActiveLanguage(itemIndex == 1 ? TLangDictionary::LangEnglish
                                                                 : TLangDictionary::LangRussian);
    translateAll();
    // Tested for null, like the link and the machine below, because a change of the combo box can
    // arrive before these parts exist.
    if (FCameraController)
        FCameraController->LanguageChanged();
    if (FLink)
        FLink->Motion().RefreshJogCaptions();
    if (FMachine) {
        FMachine->UpdateTrackAndPowerLabels();
        FMachine->RefreshStepperTrackLabels();
    }
    ApplySkinToHTML();
}

void TForm1::onSkinButton() {
    const QStringList skins = TSkinManager::Available(ProgramDir());
    // The setting holds a path with a backslash, and the list holds bare names. Taking the last
    // section turns "skin\blue.sk" into "blue.sk", which can be looked up.
    const QString current =
        Settings.Str(QStringLiteral("CurrentSkinFileName")).section(QLatin1Char('\\'), -1);
    bool ok = false;
    // indexOf gives -1 for a skin that is no longer in the folder; qMax turns that into 0, so the
    // first entry is preselected. The list is not editable, so only a listed name can come back.
    const QString pick = QInputDialog::getItem(this, QStringLiteral("Skin"), QStringLiteral("*.sk"), skins,
                                               qMax(0, skins.indexOf(current)), false, &ok);
    if (ok && !pick.isEmpty()) {
        TSkin s;
        QString error;
        // Loaded into a local skin first: if that fails, the present skin and the stored name stay
        // as they are, and the reason goes to the log.
        if (TSkinManager::Load(ProgramDir(), QStringLiteral("skin\\") + pick, s, &error)) {
            ApplySkin(s);
            Settings.SetValue(QStringLiteral("CurrentSkinFileName"), s.FileName);
        } else
            LogError(QStringLiteral("skin ") + pick + QStringLiteral(": ") + error);
    }
    ApplySkinToHTML();
}

// Called after the tab has changed, despite the name, so a refusal means switching back.
// FLastMainTab is the last accepted tab and is updated only at the end.
void TForm1::onMainTabChanging(int index) {
    if (!TTabRules::CanChangeMainTab(IsPrinting)) {
        // Without the blocker, switching back would emit currentChanged again and call this
        // handler from within itself.
        const QSignalBlocker block(FMainTabs);
        FMainTabs->setCurrentIndex(FLastMainTab);
        return;
    }
    // The sheets are local to buildLayout, so they are found as the parents of the inner tab
    // widgets. Another layer between them would make indexOf return -1 here.
    if (index == FMainTabs->indexOf(FPrintTabs->parentWidget()))
        FNavigationPage->LendMotionPanel(FPrintSheetLayout);
    const int settingsIndex = FMainTabs->indexOf(FSettingsTabs->parentWidget());
    // Leaving the settings switches off the custom sight and the speed test, which would otherwise
    // keep running with their controls out of sight.
    if (FLastMainTab == settingsIndex && index != settingsIndex) {
        FTrainingPage->Form()->CBUseCustomSight2->setChecked(false);
        FTransportPage->Form()->CBSpeedTest->setChecked(false);
    }
    FLastMainTab = index;
}

// Does for the pages inside the settings what onMainTabChanging does for the whole sheet. Nothing
// is refused here, also not during a print.
void TForm1::onSettingsTabChanged(int index) {
    const int nav = FSettingsTabs->indexOf(FNavigationPage);
    if (FLastSettingsTab == nav && index != nav)
        FTrainingPage->Form()->CBUseCustomSight2->setChecked(false);
    // The signal carries only the new index; the page being left comes from FLastSettingsTab, so
    // that must be updated last.
    const QWidget* left = FSettingsTabs->widget(FLastSettingsTab);
    if (left == FTransportPage || left == FGeneralPage)
        FTransportPage->Form()->CBSpeedTest->setChecked(false);
    FLastSettingsTab = index;
}

// Decides whether the print step may change, then tells the calibration controller, and finally
// brings up the view and status text of the step. GenerationSucceeded arrives here through the
// signal, FormCreate by a direct call.
void TForm1::onPrintTabChanged(int index) {
    const auto verdict = TTabRules::CanChangePrintTab(IsPrinting, PenDrawingActive);
    // A call for the tab that is already accepted passes even while changes are refused, as there
    // is nothing to switch back.
    if (verdict != TTabRules::TPrintTabVerdict::ptAllow && index != FLastPrintTab) {
        const QSignalBlocker block(FPrintTabs);
        FPrintTabs->setCurrentIndex(FLastPrintTab);
        // Only a refusal because of drawing is explained to the operator; during a print the tab
        // just returns to where it was.
        if (verdict == TTabRules::TPrintTabVerdict::ptDenyDrawing) {
            FMessenger->OpenMessageWindow();
            FMessenger->PrintLine(LangText(QStringLiteral("Tab_Switch_During_Draw_Denied")));
            FMessenger->CloseEnabled(true);
        }
        return;
    }
    FLastPrintTab = index;
    const auto step = static_cast<TPrintStep>(index);
    // Null in the call FormCreate makes before createWorkflow. The argument of OtherPageShown is
    // true for editing and print, the two steps that show the printing view.
    if (FCalibrationController) {
        if (step == TPrintStep::psCalibration)
            FCalibrationController->CalibrationPageShown();
        else
            FCalibrationController->OtherPageShown(step == TPrintStep::psEditing ||
                                                   step == TPrintStep::psPrint);
    }
    // Editing and print share one view, so changing between them keeps the picture. Each step not
    // named here falls back to the layers view.
    TLayeredImageView* view = step == TPrintStep::psCalibration ? FViewCalibration
                              : (step == TPrintStep::psEditing || step == TPrintStep::psPrint) ? FViewPrinting
                                                                                               : FViewLayers;
    FViews->setCurrentWidget(view);
    // Gets the size of the layers picture as well as the size and name of the layer on show. For
    // steps that show the layers view both sizes are the same.
    FImageStatus->setText(TTabRules::ImageStatus(step, FViewLayers->Layer(0).Width(),
                                                 FViewLayers->Layer(0).Height(), view->Layer(0).Width(),
                                                 view->Layer(0).Height(), view->Layer(0).Name));
}

} // namespace qor
