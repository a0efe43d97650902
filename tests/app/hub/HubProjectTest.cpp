// Projects in the main window under `QOR --emulator`: a job built through the pages (Gerber copper and
// drill layers, three markers, a generated print image, the correction values) is saved from the page
// "Проект", loaded into a fresh main window and compared piece by piece, and both windows print the
// same film. A missing file gives only its error; closing with unsaved work asks once.
#include "BoardMap.h"
#include "HubRig.h"
#include "SameStack.h"
#include "TestPaths.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TImageEffectsController.h"
#include "layers/TLayersController.h"
#include "project/TProjectController.h"
#include "ui/LayeredImageView.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <zip.h>

using namespace qor;
using qortest::ExpectSameStack;
using namespace hubtest;

namespace {

struct TJob {
    TLayerStack Layers, Calibration;
    QImage Print, Original;
    QString PrintName;
    TMarkerSet Markers;
    TImageSettings Settings;
    int Page = 0;
};

TJob Snapshot(TForm1& form) {
    TJob j;
    j.Layers = form.LayerView()->Layers();
    j.Calibration = form.CalibrationView()->Layers();
    j.Print = form.PrintView()->Layer(0).Bitmap;
    j.PrintName = form.PrintView()->Layer(0).Name;
    j.Original = form.CalibrationController()->PrintOriginalImage;
    j.Markers = form.MarkerSet;
    j.Settings = form.ProjectController()->GetImageSettings();
    j.Page = form.PrintTabs()->currentIndex();
    return j;
}

// Prints the print image on "4. Печать" and returns the film with its corner in machine terms.
std::pair<QImage, QPoint> PrintFilm(TForm1& form) {
    qoremu::VirtualController& vc = form.EmulatorDevice()->Controller();
    vc.withModel([](qoremu::ControllerModel& m) { m.film().clear(); });
    ShowPrintPage(form, "TSPrint");
    Control<QSlider>(form, "TrackBarPrintSpeed")->setValue(1000);
    Press(Control<QPushButton>(form, "ButtonPrintSart"));
    EXPECT_TRUE(form.IsPrinting);
    EXPECT_TRUE(WaitFor([&] { return !form.IsPrinting; }, 900000));
    const QString printed = CloseMessageWindow(form);
    EXPECT_TRUE(printed.startsWith(LangText(QStringLiteral("Print_completed_successfully"))))
        << printed.toStdString();
    std::pair<QImage, QPoint> film;
    vc.withModel([&](qoremu::ControllerModel& m) {
        film = {m.film().toImage(), QPoint(int(m.film().minX()), int(m.film().minY()))};
    });
    return film;
}

// Clicks the button of the close question that carries the given text, once it shows.
void AnswerQuestion(QTimer* timer, const QString& buttonText) {
    QObject::connect(timer, &QTimer::timeout, timer, [timer, buttonText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == buttonText) {
                timer->stop();
                b->click();
                return;
            }
    });
    timer->start(10);
}

class HubProject : public ::testing::Test {
protected:
    void Start(std::unique_ptr<TForm1>& form) {
        form = StartMainWindow();
        ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000)) << "the emulator did not arrive";
    }
    void TearDown() override {
        for (auto* f : {&a, &b})
            if (*f)
                CloseMainWindow(*f);
    }
    QString Project() const { return home.Dir.filePath(QStringLiteral("job %1.qor")); }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> a, b;
};

TEST_F(HubProject, AJobSavedAndLoadedIntoAFreshWindowIsTheSameJobAndPrintsTheSameFilm) {
    Start(a);
    // Layers: copper and drill of a fixture board through the import page.
    TLayersController* layersCtl = a->LayersController();
    ShowPrintPage(*a, "TSImportLayers");
    Control<QLineEdit>(*a, "EGerberDPI")->setText(QStringLiteral("300"));
    QStringList picks{QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.gtl")),
                      QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.txt"))};
    layersCtl->ChooseOpenFile = [&](const QString&, const QString&, const QString&) {
        return picks.takeFirst();
    };
    QSignalSpy conversions(layersCtl, &TLayersController::ConversionFinished);
    Press(Control<QPushButton>(*a, "BGerberImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 1; }, 300000));
    CloseMessageWindow(*a);
    Press(Control<QPushButton>(*a, "BExcellonImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 2; }, 300000));
    CloseMessageWindow(*a);
    ASSERT_EQ(a->LayerView()->LayersCount(), 3);

    // Merge, three markers on a board that lies turned and scaled, and a print image at X1.
    ShowPrintPage(*a, "TSCalibration");
    Press(Control<QPushButton>(*a, "ButtonImportImage"));
    CloseMessageWindow(*a);
    const QImage merged = a->CalibrationView()->Layer(0).Bitmap;
    ASSERT_FALSE(merged.isNull());
    const qortest::TBoardMap map;
    const QPointF corners[3] = {{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}};
    TExtendedPoint* markers[3] = {&a->MarkerSet.LB, &a->MarkerSet.RB, &a->MarkerSet.LT};
    for (int k = 0; k < 3; ++k) {
        markers[k]->Bit = {int32_t(corners[k].x() * merged.width()),
                           int32_t(corners[k].y() * merged.height())};
        const QPointF cam = map.Cam(markers[k]->Bit.X, markers[k]->Bit.Y);
        markers[k]->Cam = {int32_t(std::lround(cam.x())), int32_t(std::lround(cam.y()))};
        markers[k]->Enabled = true;
    }
    ShowPrintPage(*a, "TSPrintEditing");
    Control<QComboBox>(*a, "CBoxInterpol")->setCurrentIndex(3);
    QSignalSpy generated(a->CalibrationController(), &TCalibrationController::GenerationFinished);
    Press(Control<QPushButton>(*a, "ButtonGeneratePrintImage"));
    ASSERT_TRUE(WaitFor([&] { return generated.size() == 1; }, 300000));
    ASSERT_TRUE(generated.at(0).at(0).toBool());
    CloseMessageWindow(*a);
    // Corrections applied to the print image; their three values travel with the project.
    a->ImageEffectsController()->SetImageEffects({3, 2, 5});
    Press(Control<QPushButton>(*a, "ButtonApplyImageEffects"));
    a->CalibrationController()->AixPath = home.Dir.filePath(QStringLiteral("board.aix"));
    a->CalibrationController()->AixModified = true;
    a->CalibrationController()->UpdateStatusPanelAIXPath();
    const auto filmBefore = PrintFilm(*a);
    ASSERT_FALSE(filmBefore.first.isNull());
    ASSERT_TRUE(a->ProjectController()->HasUnsavedWork());

    // Save from the page "Проект"; the print view keeps what it shows.
    ShowPrintPage(*a, "TSPrintEditing");
    a->PrintView()->Layers().Add(TImageLayer(QImage(5, 5, QImage::Format_Grayscale8)));
    a->PrintView()->SetLayersCurrent(0);
    const TJob before = Snapshot(*a);
    const int printLayers = a->PrintView()->LayersCount();
    const int listed = Control<QListWidget>(*a, "ListBoxImageLayers")->count();
    a->ProjectController()->ChooseFile = [this](bool save) { return save ? Project() : QString(); };
    Press(Control<QPushButton>(*a, "BtnSaveProject"));
    const QString saved = CloseMessageWindow(*a);
    EXPECT_TRUE(saved.contains(LangText(QStringLiteral("Project_saved_to_file")) + Project()))
        << saved.toStdString();
    EXPECT_EQ(a->PrintView()->LayersCount(), printLayers); // what the operator sees stays
    EXPECT_FALSE(a->ProjectController()->HasUnsavedWork());
    EXPECT_EQ(Control<QLabel>(*a, "StatusPanelQorPath")->text(), Project());
    CloseMainWindow(a);

    // A fresh window loads it.
    Start(b);
    b->ProjectController()->ChooseFile = [this](bool save) { return save ? QString() : Project(); };
    Press(Control<QPushButton>(*b, "BtnLoadProject"));
    const QString loaded = CloseMessageWindow(*b);
    EXPECT_TRUE(loaded.contains(LangText(QStringLiteral("Project_loaded_from_file")) + Project()))
        << loaded.toStdString();
    const TJob after = Snapshot(*b);
    ExpectSameStack(after.Layers, before.Layers);
    ExpectSameStack(after.Calibration, before.Calibration);
    EXPECT_EQ(after.Print, before.Print);
    EXPECT_EQ(after.PrintName, before.PrintName);
    EXPECT_EQ(after.Original, before.Original);
    EXPECT_EQ(after.Markers.LB, before.Markers.LB);
    EXPECT_EQ(after.Markers.RB, before.Markers.RB);
    EXPECT_EQ(after.Markers.LT, before.Markers.LT);
    EXPECT_EQ(after.Markers.IsTransformed, before.Markers.IsTransformed);
    EXPECT_DOUBLE_EQ(after.Markers.ScaleImage, before.Markers.ScaleImage);
    EXPECT_DOUBLE_EQ(after.Markers.Results.shiftX, before.Markers.Results.shiftX);
    EXPECT_DOUBLE_EQ(after.Markers.Results.angleRotation, before.Markers.Results.angleRotation);
    EXPECT_EQ(after.Settings, before.Settings);
    EXPECT_EQ(after.Page, before.Page);
    EXPECT_EQ(Control<QListWidget>(*b, "ListBoxImageLayers")->count(), listed);
    EXPECT_FALSE(b->ProjectController()->HasUnsavedWork());
    Control<QAbstractButton>(*b, "ButtonPrintSart")->setEnabled(true);
    const auto filmAfter = PrintFilm(*b);
    EXPECT_EQ(filmAfter.second, filmBefore.second);
    EXPECT_TRUE(filmAfter.first == filmBefore.first) << "the film differs";
}

TEST_F(HubProject, AMissingFileGivesOnlyItsError) {
    Start(a);
    const QString missing = home.Dir.filePath(QStringLiteral("none.qor"));
    a->ProjectController()->ChooseFile = [&](bool) { return missing; };
    Press(Control<QPushButton>(*a, "BtnLoadProject"));
    const QString text = CloseMessageWindow(*a);
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Project_file_not_found")) + missing))
        << text.toStdString();
    EXPECT_FALSE(text.contains(LangText(QStringLiteral("Project_loaded_from_file")))) << text.toStdString();
    EXPECT_FALSE(text.contains(LangText(QStringLiteral("Error_s")).arg(QString()) +
                               LangText(QStringLiteral("Error_s")).arg(QString())))
        << "the error prefix shows twice: " << text.toStdString();
}

// A foreign archive ("Восстановить с файла") is refused whole: the bound markers stay as they were and
// the window does not claim success. A project whose pictures are in another program's layered format
// applies the members it reads only when the operator agrees, and names the members it skipped.
TEST_F(HubProject, AForeignArchiveChangesNothingAndForeignPicturesAsk) {
    Start(a);
    a->MarkerSet.LB = {{10, 10}, {100, 100}, true};
    a->MarkerSet.RB = {{900, 12}, {9000, 120}, true};
    a->MarkerSet.LT = {{12, 700}, {120, 7000}, true};
    const TMarkerSet bound = a->MarkerSet;
    const auto zip = [&](const QString& name, const QList<QPair<QByteArray, QByteArray>>& members) {
        const QString path = home.Dir.filePath(name);
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [member, content] : members)
            zip_file_add(za, member.constData(),
                         zip_source_buffer(za, content.constData(), zip_uint64_t(content.size()), 0), 0);
        EXPECT_EQ(zip_close(za), 0);
        return path;
    };
    const QString foreign = zip(QStringLiteral("foreign.qor"), {{"readme.txt", "hello"}});
    a->ProjectController()->ChooseFile = [&](bool) { return foreign; };
    Press(Control<QPushButton>(*a, "BtnLoadProject"));
    QString text = CloseMessageWindow(*a);
    EXPECT_FALSE(text.contains(LangText(QStringLiteral("Project_loaded_from_file")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("readme")) || text.contains(foreign)) << text.toStdString();
    EXPECT_EQ(a->MarkerSet.LB, bound.LB);
    EXPECT_EQ(a->MarkerSet.LT, bound.LT);
    EXPECT_EQ(a->MarkerSet.RB, bound.RB);

    const QByteArray picture = QByteArray("IMAGEEN\x05", 8) + QByteArray(400, '\x11');
    const QString other =
        zip(QStringLiteral("other.qor"),
            {{"project4.ien", picture},
             {"marker.ini", "[LB]\nEnabled=1\n[LB.Bit]\nX=5\nY=6\n[LB.Cam]\nX=50\nY=60\n"}});
    QStringList asked;
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        a->ProjectController()->ConfirmSkipped = [&](const QStringList& skipped) {
            asked = skipped;
            return agree;
        };
        a->ProjectController()->ChooseFile = [&](bool) { return other; };
        Press(Control<QPushButton>(*a, "BtnLoadProject"));
        text = CloseMessageWindow(*a);
        EXPECT_EQ(asked, QStringList{QStringLiteral("project4.ien")});
        if (!agree) {
            EXPECT_TRUE(text.contains(LangText(QStringLiteral("Project_load_declined"))))
                << text.toStdString();
            EXPECT_EQ(a->MarkerSet.LB, bound.LB);
            EXPECT_TRUE(a->MarkerSet.RB.Enabled);
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("project4.ien"))) << text.toStdString();
            EXPECT_EQ(a->MarkerSet.LB.Bit, (TPositionMarker{5, 6}));
            EXPECT_FALSE(a->MarkerSet.RB.Enabled); // the project's marker set, whole
        }
    }
}

// A project named on the command line opens at start-up (the extension in any case); a damaged one
// leaves the empty start and says why.
TEST_F(HubProject, AProjectNamedOnTheCommandLineOpensAtStart) {
    TProjectData job;
    TLayerStack stack;
    stack.Layer(0).SetBitmap(QImage(40, 30, QImage::Format_Grayscale8));
    stack.Layer(0).Bitmap.fill(200);
    TImageLayer top(QImage(9, 7, QImage::Format_Grayscale8), 4, 6);
    top.Bitmap.fill(0);
    top.Name = QStringLiteral("copper");
    stack.Add(top);
    job.Layers = stack;
    job.Markers = TMarkerSet{};
    job.Markers->Reset();
    job.Markers->LT = {{11, 12}, {1300, 1400}, true};
    QImage print(300, 40, QImage::Format_Grayscale8);
    print.fill(255);
    print.scanLine(20)[150] = 0;
    TLayerStack printing;
    printing.Layer(0).SetBitmap(print);
    job.Printing = printing;
    job.PrintOriginal = print;
    const QString file = home.Dir.filePath(QStringLiteral("Start.QOR"));
    ASSERT_TRUE(TProjectStorage::Save(file, job));
    a = StartMainWindow({file});
    ExpectSameStack(a->LayerView()->Layers(), stack);
    EXPECT_EQ(a->MarkerSet.LT, job.Markers->LT);
    EXPECT_EQ(Control<QLabel>(*a, "StatusPanelQorPath")->text(), file);
    // The print page tells the loaded print image's job time before the start.
    EXPECT_FALSE(Control<QLabel>(*a, "LabelPrintExpectedTime")->text().isEmpty());
    CloseMainWindow(a);

    const QString damaged = home.Dir.filePath(QStringLiteral("damaged.qor"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 not really");
    f.close();
    a = StartMainWindow({damaged});
    ASSERT_TRUE(WaitFor([&] { return !op.Messages.isEmpty(); }, 10000));
    // Reported as a project, not as a calibration file.
    EXPECT_TRUE(op.Messages.first().startsWith(LangText(QStringLiteral("Project_loading_error"))))
        << op.Messages.first().toStdString();
    EXPECT_EQ(a->LayerView()->LayersCount(), 1);
    EXPECT_FALSE(a->MarkerSet.LT.Enabled);
}

// The question at close: none without changes; Cancel keeps the window; Save writes the project;
// Discard closes.
// Without the operator of the other tests: the question is answered by the case's button alone.
TEST(HubProjectClose, ClosingWithUnsavedWorkAsksOnce) {
    THome home;
    const struct {
        const char* Answer; // empty: no change made, no question expected
        bool Closes;
        bool Saved;
    } cases[] = {{"", true, false},
                 {"Project_cancel_button", false, false},
                 {"Project_save_button", true, true},
                 {"Project_discard_button", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        TStartOptions o;
        o.Emulator = true;
        o.RegisterFileTypes = false;
        auto form = std::make_unique<TForm1>(o);
        form->show();
        const QString file = home.Dir.filePath(QStringLiteral("close.qor"));
        QFile::remove(file);
        form->ProjectController()->ChooseFile = [&](bool) { return file; };
        QTimer answer;
        if (*c.Answer) {
            form->LayerView()->Layers().Add(TImageLayer(QImage(8, 8, QImage::Format_Grayscale8)));
            AnswerQuestion(&answer, LangText(QString::fromLatin1(c.Answer)));
        }
        EXPECT_EQ(form->close(), c.Closes);
        EXPECT_EQ(QFile::exists(file), c.Saved);
        if (!c.Closes)
            form->ProjectController()->MarkSaved();
        CloseMainWindow(form);
    }
}

} // namespace
