/*
 * Builds the pin page's controls in code and keeps them in step with FProfiles, which holds the
 * settings. A change goes from a control to FProfiles, and OnPinsApplied brings the result back
 * through showProfiles, which redraws with signals blocked so that nothing loops. FCombos holds
 * the combos by signal and field; entries stay null for rows not built yet and for fields a signal
 * lacks, so code that walks the table tests each one. The constructor builds the light rows,
 * EnsurePinRows the others.
 */
#include "machine/TPortsPage.h"

#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/ProgramDir.h"
#include "ui_TPortsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>

namespace qor {

namespace {

// The signals' groups on the page, by position in kPinSignals.
struct TPinGroup {
    const char* Name;
    std::initializer_list<int> Signals;
};
// The numbers index both kPinSignals and FCombos, and each signal from 0 to 16 stands in one group
// only. The names become the boxes' object names, and buildGroups compares them to single out the
// lights and the status group.
const TPinGroup kGroups[] = {
    {"GroupPinsXBridge", {0, 1, 2, 3, 4, 8, 9}},
    {"GroupPinsXDB25", {5, 6, 7}},
    {"GroupPinsY", {10, 11, 12}},
    {"GroupPinsLight", {13, 14, 15}},
    {"GroupPinsStatus", {16}},
};

// In the order of TPinField, since fillItems uses the field as the index. The null entry leaves
// that field with the plain numbers buildGroups gave it.
const char* const kItemTexts[kPinFieldCount] = {"Pin_port_items", nullptr, "Pin_output_items",
                                                "Pin_pull_items"};

QString fileOrDefault(const QString& fileName) {
    return fileName.isEmpty() ? SettingsDir() + QStringLiteral("settings_port.ini") : fileName;
}

} // namespace

TPortsPage::TPortsPage(QWidget* parent, const QString& fileName)
    : QWidget(parent), ui(std::make_unique<Ui::TPortsPage>()), FProfiles(fileOrDefault(fileName)) {
    ui->setupUi(this);
    buildControls();
    fillItems();
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this, &TPortsPage::fillItems);
    // Set once the controls exist, because showProfiles writes to them. The page is redrawn before
    // the outer hook runs, so a hook that reads the combos finds the new state.
    FProfiles.OnPinsApplied = [this] {
        showProfiles();
        if (OnPinsApplied)
            OnPinsApplied();
    };
    showProfiles();
}

TPortsPage::~TPortsPage() = default;

void TPortsPage::buildControls() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    FColumn = column;

    auto* head = new QHBoxLayout;
    auto* profileLabel = new QLabel(QStringLiteral("Профиль:"));
    profileLabel->setObjectName(QStringLiteral("LabelProfilePin"));
    FProfileBox = new QComboBox;
    FProfileBox->setObjectName(QStringLiteral("CBoxProfilePin"));
    FProfileBox->setMinimumWidth(140);
    FAdd = new QPushButton(QStringLiteral("Добавить"));
    FAdd->setObjectName(QStringLiteral("BtnAddProfilePin"));
    FDelete = new QPushButton(QStringLiteral("Удалить"));
    FDelete->setObjectName(QStringLiteral("BtnDeleteProfilePin"));
    FAuto = new QCheckBox(QStringLiteral("Авто профиль"));
    FAuto->setObjectName(QStringLiteral("CB_AutoProfile"));
    // Ticked before toggled is connected, so this start value never reaches FProfiles;
    // showProfiles then sets the box from the list.
    FAuto->setChecked(true);
    head->addWidget(profileLabel);
    head->addWidget(FProfileBox, 1);
    head->addWidget(FAdd);
    head->addWidget(FDelete);
    head->addWidget(FAuto);
    column->addLayout(head);
    buildGroups(true); // the light rows of the navigation page follow these combos from the start
    // The stretch stays last, as later groups are inserted by index ahead of it.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScrollBoxPorts"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    ui->TabSheetPorts_layout->insertWidget(1, scroll, 1);

    connect(FAdd, &QAbstractButton::clicked, this, &TPortsPage::BtnAddProfilePinClick);
    connect(FDelete, &QAbstractButton::clicked, this, &TPortsPage::BtnDeleteProfilePinClick);
    connect(FProfileBox, &QComboBox::currentIndexChanged, this, &TPortsPage::CBoxProfilePinChange);
    connect(FAuto, &QAbstractButton::toggled, this, [this](bool on) { FProfiles.SetAutoProfile(on); });
}

// The signal groups, in their order on the page: the eager ones (the lights) at construction, the
// others when the page is first shown. Each group takes its place among those already built.
void TPortsPage::buildGroups(bool eager) {
    int index = 1; // after the profile row
    for (const TPinGroup& g : kGroups) {
        const bool lights = std::string_view(g.Name) == "GroupPinsLight";
        if (lights != eager) {
            // With eager false the first three groups go in at 1, 2 and 3, which pushes the lights
            // to 4, so the status group belongs at 5. With eager true nothing is counted and the
            // lights go in at 1.
            index += lights ? 1 : 0; // the lights are in place when the others come
            continue;
        }
        auto* box = new QGroupBox;
        box->setObjectName(QLatin1String(g.Name));
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const int s : g.Signals) {
            const TPinSignal& sig = kPinSignals[size_t(s)];
            const QString stem = QLatin1String(sig.Stem);
            auto* label = new QLabel(stem);
            label->setObjectName(QStringLiteral("LabelPin") + stem);
            grid->addWidget(label, row, 0);
            for (int f = 0; f < kPinFieldCount; ++f) {
                const auto field = TPinField(f);
                // The FCombos entry stays null and the grid column empty, so the pull combos still
                // line up.
                if (field == pfOutput && !sig.HasOutput)
                    continue;
                auto* c = new QComboBox;
                c->setObjectName(QStringLiteral("CBox") + stem + QLatin1String(PinFieldName(field)));
                for (int i = 0; i < PinFieldItems(field); ++i)
                    c->addItem(QString::number(i));
                grid->addWidget(c, row, 1 + f);
                FCombos[size_t(s)][size_t(f)] = c;
                // Connected after the items are in, because the first addItem moves the index from
                // -1 to 0 and would count as a change. Signal and field are captured by value, as
                // the handler outlives the loop.
                connect(c, &QComboBox::currentIndexChanged, this,
                        [this, s, field](int item) { PortSetingChange(s, field, item); });
            }
            ++row;
        }
        if (std::string_view(g.Name) == "GroupPinsStatus") {
            FInvert = new QCheckBox(QStringLiteral("Online LED (инверсный)"));
            FInvert->setObjectName(QStringLiteral("CBLedStatusInvert"));
            grid->addWidget(FInvert, row, 0, 1, 5);
            connect(FInvert, &QAbstractButton::toggled, this,
                    [this](bool on) { FProfiles.SetLedStatusInvert(on); });
        }
        FColumn->insertWidget(index++, box);
    }
}

void TPortsPage::EnsurePinRows() {
    if (FPinRowsBuilt)
        return;
    buildGroups(false);
    FPinRowsBuilt = true;
    // New combos start at item 0 with bare numbers, so texts and stored settings are applied now.
    // window() is the page itself while it has no parent, so the key depends on the page already
    // sitting in its window.
    TLangDictionary::Instance().TranslatePart(this, window()->objectName()); // the page's window's keys
    fillItems();
    showProfiles();
}

void TPortsPage::showEvent(QShowEvent* e) {
    EnsurePinRows();
    QWidget::showEvent(e);
}

// Item texts of the port, output and pull combos in the active language; the pin numbers stay.
void TPortsPage::fillItems() {
    for (int f = 0; f < kPinFieldCount; ++f) {
        if (!kItemTexts[f])
            continue;
        const QStringList items = SplitItemList(LangText(QLatin1String(kItemTexts[f])));
        // Stops at the shorter of combo and list, so items without a text keep the one they had.
        // Changing a text leaves the selected index alone, and no pin change is reported.
        for (const auto& combos : FCombos)
            if (QComboBox* c = combos[size_t(f)])
                for (int i = 0; i < c->count() && i < items.size(); ++i)
                    c->setItemText(i, items[i]);
    }
}

void TPortsPage::LoadProfileList() {
    FProfiles.LoadProfileList();
    showProfiles();
}

void TPortsPage::TryActivateProfile(const QString& mcuName) {
    FProfiles.TryActivateProfile(mcuName); // a selection shows itself through OnPinsApplied
}

void TPortsPage::BtnAddProfilePinClick() {
    QString name;
    if (!AskProfileName || !AskProfileName(LangText(QStringLiteral("Adding_pin_profile")), name))
        return;
    switch (FProfiles.AddProfile(name)) {
    case TProfileList::arInvalidName:
        message(LangText(QStringLiteral("Invalid_profile_name")));
        break;
    case TProfileList::arDuplicate:
        message(LangText(QStringLiteral("Profile_already_exists")));
        break;
    case TProfileList::arAdded:
        break;
    }
}

void TPortsPage::BtnDeleteProfilePinClick() {
    const int index = FProfiles.List().Current();
    if (index < 0) {
        message(LangText(QStringLiteral("Select_profile_to_delete")));
        return;
    }
    // A closing quote follows the name, so the translated text has to bring the opening one.
    const QString question = LangText(QStringLiteral("Confirm_profile_deletion")) +
                             FProfiles.List().Names()[index] + QStringLiteral("\"?");
    // Without a ShowMessage hook the answer is false too, so nothing is deleted unconfirmed.
    if (!message(question, true))
        return;
    FProfiles.DeleteProfile(index);
}

void TPortsPage::CBoxProfilePinChange(int index) {
    FProfiles.SelectProfile(index);
}

void TPortsPage::PortSetingChange(int signal, TPinField field, int item) {
    // The combo's index is the stored value itself, which showProfiles passes back to
    // setCurrentIndex, so the item order must match the settings' numbering.
    const TPinChangeResult r = FProfiles.PortSetingChange(signal, field, item);
    if (r.Duplicate)
        message(LangFormat(QStringLiteral("PinDuplicate"), {r.PortName, r.Pin}));
}

// The page as the profiles stand: the list, the selection, every combo and both check boxes. Signals
// are held back, so showing a state never counts as the operator's change.
void TPortsPage::showProfiles() {
    {
        const QSignalBlocker block(FProfileBox);
        // Clearing and refilling move the index, which unblocked would reach CBoxProfilePinChange
        // as a selection. A current index of -1 leaves the box with no profile selected.
        FProfileBox->clear();
        FProfileBox->addItems(FProfiles.List().Names());
        FProfileBox->setCurrentIndex(FProfiles.List().Current());
    }
    const TPinSettings& s = FProfiles.Settings();
    for (int sig = 0; sig < kPinSignalCount; ++sig)
        for (int f = 0; f < kPinFieldCount; ++f)
            if (QComboBox* c = FCombos[size_t(sig)][size_t(f)]) {
                const QSignalBlocker block(c);
                c->setCurrentIndex(s.Signals[size_t(sig)][TPinField(f)]);
            }
    // Null until EnsurePinRows builds the status group.
    if (FInvert) {
        const QSignalBlocker block(FInvert);
        FInvert->setChecked(s.LedStatusInvert);
    }
    {
        const QSignalBlocker block(FAuto);
        FAuto->setChecked(FProfiles.List().AutoProfile());
    }
    setPinControlsEnabled(FProfiles.List().Count() > 0);
}

// Delete follows the combos; the profile box, Add and both check boxes keep their state, so a
// first profile can still be added.
void TPortsPage::setPinControlsEnabled(bool on) {
    for (const auto& combos : FCombos)
        for (QComboBox* c : combos)
            if (c)
                c->setEnabled(on);
    FDelete->setEnabled(on);
}

bool TPortsPage::message(const QString& text, bool confirmation) {
    return ShowMessage && ShowMessage(text, confirmation);
}

} // namespace qor
