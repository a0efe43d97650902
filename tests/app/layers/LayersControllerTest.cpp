// The import page driven as an operator would: picture import, Gerber and Excellon conversion with
// the real rasteriser and fixture boards, the merge, and the failure paths.
#include "BlackBlobs.h"
#include "LargeBoard.h"
#include "LayersRig.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "layers/LayerNameUtils.h"
#include "layers/TImportPage.h"
#include "layers/TLayersController.h"
#include "shell/Dialogs.h"
#include "shell/ErrorText.h"
#include "shell/ImageLimits.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "ui/LayeredImageView.h"
#include "ui_TImportPage.h"

#include "TestPaths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace qor;

namespace {

using qortest::Fixture;
using qortest::Text;

class LayersPage : public ::testing::Test, protected qortest::TLayersRig {
protected:
    void SetUp() override {
        form7 = new TForm7(&main, dir.filePath(QStringLiteral("setting.dat")));
        ASSERT_NO_FATAL_FAILURE(StartLayers(nullptr, form7));
        // Error boxes are recorded with what the message window held when each appeared.
        ctl->ShowErrorBox = [this](const QString& text) { errorBoxes.append({text, form3->Text()}); };
        ctl->ShowStatus = [this](const QString& panel, const QString& text) {
            if (panel == QStringLiteral("StatusPanelimagePath"))
                pathReports << text;
        };
        page.Form()->EGerberDPI->setText(QStringLiteral("1000"));
    }
    // A file of the temporary folder with the given contents; empty when it could not be written.
    QString WriteFile(const char* name, const QByteArray& contents) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size())
            return QString();
        return path;
    }
    // Imports a Gerber file written with `contents` at 2400 DPI through the page; false (with a test
    // failure) when the file could not be written or the conversion did not end. *ok: how it ended.
    bool ImportAt2400(const char* name, const QByteArray& contents, bool* ok) {
        const QString path = WriteFile(name, contents);
        EXPECT_FALSE(path.isEmpty());
        page.Form()->EGerberDPI->setText(QStringLiteral("2400"));
        ctl->ImportGerber(path);
        const bool ended = !path.isEmpty() && WaitConversion(ok);
        EXPECT_TRUE(ended);
        return ended;
    }
    // A layer with a name whose bitmap is a grey picture of w x h.
    int AddLayer(const QString& name, int w, int h, int x, int y, int value = 0) {
        QImage img(w, h, QImage::Format_Grayscale8);
        img.fill(value);
        TImageLayer l(img, x, y);
        l.Name = name;
        return layers.Layers().Add(l);
    }
    // Fraction of the black pixels of layer `top` that lie over black pixels of layer `base`.
    double BlackOnBlack(int base, int top) {
        const TImageLayer& b = layers.Layer(base);
        const TImageLayer& t = layers.Layer(top);
        long long black = 0, hit = 0;
        for (int y = 0; y < t.Height(); ++y)
            for (int x = 0; x < t.Width(); ++x) {
                if (t.Bitmap.constScanLine(y)[x] != 0)
                    continue;
                ++black;
                const int bx = t.PosX + x - b.PosX, by = t.PosY + y - b.PosY;
                if (bx >= 0 && by >= 0 && bx < b.Width() && by < b.Height() &&
                    b.Bitmap.constScanLine(by)[bx] == 0)
                    ++hit;
            }
        return black ? double(hit) / double(black) : 0.0;
    }
    // Median offset of the drill holes of layer `top` from the centres of the copper pads of layer
    // `base` under them, measured by walking from each hole centre to the pad's edges.
    QPointF MedianHoleOffset(int base, int top) {
        const TImageLayer& b = layers.Layer(base);
        const TImageLayer& t = layers.Layer(top);
        auto black = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < b.Width() && y < b.Height() && b.Bitmap.constScanLine(y)[x] == 0;
        };
        std::vector<double> dxs, dys;
        for (const qortest::THole& h : qortest::BlackBlobs(t.Bitmap, {t.PosX - b.PosX, t.PosY - b.PosY})) {
            const int cx = int(std::lround(h.x));
            const int cy = int(std::lround(h.y));
            if (!black(cx, cy))
                continue; // a hole without copper
            int l = 0, r = 0, u = 0, d = 0;
            while (black(cx - l - 1, cy) && l < 400)
                ++l;
            while (black(cx + r + 1, cy) && r < 400)
                ++r;
            while (black(cx, cy - u - 1) && u < 400)
                ++u;
            while (black(cx, cy + d + 1) && d < 400)
                ++d;
            dxs.push_back((l - r) / 2.0);
            dys.push_back((u - d) / 2.0);
        }
        if (dxs.empty())
            return {1e9, 1e9};
        std::nth_element(dxs.begin(), dxs.begin() + dxs.size() / 2, dxs.end());
        std::nth_element(dys.begin(), dys.begin() + dys.size() / 2, dys.end());
        return {dxs[dxs.size() / 2], dys[dys.size() / 2]};
    }

    TForm7* form7 = nullptr;
    struct TErrorBox {
        QString text;
        QString messagesThen;
    };
    QList<TErrorBox> errorBoxes;
    QStringList pathReports;
};

} // namespace

TEST_F(LayersPage, PictureImportBecomesCentredBlackAndWhiteBaseLayer) {
    QImage ramp(30, 20, QImage::Format_Grayscale8);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ramp.scanLine(y)[x] = static_cast<uchar>(x * 8);
    const QString path = dir.filePath(QStringLiteral("ramp.png"));
    ASSERT_TRUE(ramp.save(path));
    ctl->ImportImage(path);
    ASSERT_EQ(layers.LayersCount(), 2);
    const TImageLayer& l = layers.Layer(1);
    EXPECT_EQ(l.Name, QStringLiteral("VNX0Y0#") + path);
    EXPECT_EQ(QPoint(l.PosX, l.PosY), QPoint(50, 50));
    EXPECT_EQ(layers.Layer(0).Bitmap.size(), QSize(130, 120));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_TRUE(l.Bitmap.constScanLine(y)[x] == 0 || l.Bitmap.constScanLine(y)[x] == 255);
    EXPECT_EQ(page.Form()->ListBoxImageLayers->count(), 1);
    EXPECT_TRUE(form3->Text().contains(Text("Image_import_success")));

    // An unreadable file leaves the stack as it was.
    const QString bad = WriteFile("bad.png", "not a picture");
    ASSERT_FALSE(bad.isEmpty());
    ctl->ImportImage(bad);
    EXPECT_EQ(layers.LayersCount(), 2);
    EXPECT_TRUE(form3->Text().contains(Text("Error_unsupported_file_format")));
    EXPECT_TRUE(form3->Text().contains(Text("Done")));
}

TEST_F(LayersPage, MergeNeedsLayersAndKeepsPixels) {
    calibration.Layer(0).SetBitmap(QImage(7, 7, QImage::Format_Grayscale8));
    ctl->MergeLayers();
    EXPECT_TRUE(form3->Text().contains(Text("No_layers_to_merge")));
    EXPECT_EQ(calibration.Layer(0).Bitmap.size(), QSize(7, 7));

    QImage pic(40, 10, QImage::Format_Grayscale8);
    pic.fill(0);
    const QString path = dir.filePath(QStringLiteral("black.bmp"));
    ASSERT_TRUE(pic.save(path));
    ctl->ImportImage(path);
    int merged = 0;
    ctl->OnMerged = [&] { ++merged; };
    ctl->MergeLayers();
    EXPECT_EQ(merged, 1);
    ASSERT_EQ(calibration.Layer(0).Bitmap.size(), QSize(40, 10)); // no margin, no scaling
    EXPECT_EQ(calibration.Layer(0).Bitmap.format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(form3->Text().contains(Text("Layers_merged_successfully")));
}

TEST_F(LayersPage, ConversionFailuresRemoveTheLayer) {
    const QString junk = WriteFile("junk.gbr", "this is not gerber\n");
    ASSERT_FALSE(junk.isEmpty());
    page.Form()->EGerberDPI->setText(QStringLiteral("abc"));
    bool ok = true;
    ctl->ImportGerber(junk);
    ASSERT_TRUE(WaitConversion(&ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(layers.LayersCount(), 1);
    EXPECT_TRUE(form3->Text().contains(Text("Conversion_error") + Text("Gerber_processing_error")));
    EXPECT_TRUE(
        form3->Text().contains(QString::asprintf(Text("Resolution_d_DPI").toUtf8().constData(), 1024)));

    page.Form()->CheckBoxUseGerbv->setChecked(true);
    ctl->ImportGerber(junk);
    ASSERT_TRUE(WaitConversion(&ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(layers.LayersCount(), 1);
    EXPECT_TRUE(form3->Text().contains(QStringLiteral("Error: gerbv.exe not found")));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("temp"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(errorBoxes.isEmpty()); // no tool, nothing that failed to start
}

TEST_F(LayersPage, GerbvThatCannotStartShowsTheSystemErrorFirst) {
    // A "gerbv" that exists but is not executable.
    const QString gerbv = WriteFile("gerbv-noexec", "#!/bin/sh\nexit 0\n");
    ASSERT_FALSE(gerbv.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(gerbv, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ctl->GerbvPath = [gerbv] { return gerbv; };
    struct Case {
        bool useGerbv;
        bool filterX2;
        bool layerAdded;  // the pre-filter is optional: the rasteriser goes on with the original
        const char* line; // written by the completion step
    } cases[] = {{true, false, false, "Error: Failed to generate PNG with gerbv"},
                 {false, true, true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useGerbv ? "render" : "pre-filter");
        errorBoxes.clear();
        page.Form()->CheckBoxUseGerbv->setChecked(c.useGerbv);
        page.Form()->CheckBoxFilterX2->setChecked(c.filterX2);
        const int before = layers.LayersCount();
        bool ok = !c.layerAdded;
        ctl->ImportGerber(Fixture("gerber/pads/circle.gbr"));
        ASSERT_TRUE(WaitConversion(&ok));
        EXPECT_EQ(ok, c.layerAdded) << form3->Text().toStdString();
        EXPECT_EQ(layers.LayersCount(), before + (c.layerAdded ? 1 : 0));
        ASSERT_EQ(errorBoxes.size(), 1);
        EXPECT_FALSE(errorBoxes[0].text.isEmpty());
        // Shown before the completion step wrote anything.
        EXPECT_FALSE(errorBoxes[0].messagesThen.contains(Text("Done")));
        EXPECT_FALSE(errorBoxes[0].messagesThen.contains(Text("Processing_image")));
        if (c.line) {
            EXPECT_TRUE(form3->Text().contains(QString::fromLatin1(c.line)));
        }
        EXPECT_TRUE(form3->Text().contains(Text("Done")));
    }

    // The plumbing below the page: the system's reason comes back only when the start failed.
    QString reason;
    EXPECT_FALSE(RunGerbv(gerbv, {}, &reason));
    EXPECT_FALSE(reason.isEmpty());
    reason.clear();
    EXPECT_FALSE(RunGerbv(dir.filePath(QStringLiteral("no-such-gerbv")), {}, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(ConversionCodes, Texts) {
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    struct {
        int code;
        QString text;
    } cases[] = {{2, Text("Cannot_open_file")},
                 {3, Text("Gerber_processing_error")},
                 {9, Text("Excellon_processing_error")},
                 {9999, Text("Unknown_error")},
                 {12, Text("Unknown_error_hash") + QStringLiteral("12")}};
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(GetErrorDescriptionExportGerberExcellon(c.code)), c.text) << c.code;
    EXPECT_EQ(ErrorText(ConversionFailure(lcGerbvNoPicture)),
              QStringLiteral("Error: Failed to generate PNG with gerbv"));
    // Coded: the rasteriser's code picks the text, an unknown one is shown with its number.
    EXPECT_EQ(GetErrorDescriptionExportGerberExcellon(2), TError(QStringLiteral("Cannot_open_file")));
    EXPECT_EQ(ConversionFailure(12),
              TError::Join({TError(QStringLiteral("Conversion_error")),
                            TError::Join({TError(QStringLiteral("Unknown_error_hash")), 12})}));
}

TEST_F(LayersPage, CopperAndDrillAlignAlsoWhenTheBaseIsMirrored) {
    // "Фильтр X2" without gerbv: the conversion goes on with the original file.
    page.Form()->CheckBoxFilterX2->setChecked(true);
    bool ok = false;
    ctl->ImportGerber(Fixture("gerber/boards/usbvil/pic18f14k50.gtl"));
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ASSERT_EQ(layers.LayersCount(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("temp/gerber.bmp"))));

    ctl->ImportExcellon(Fixture("gerber/boards/usbvil/pic18f14k50.txt"), false);
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ASSERT_EQ(layers.LayersCount(), 3);
    EXPECT_TRUE(form3->Text().contains(Text("Excellon_layer_import_success")));
    // Drill holes land on copper pads (a few holes of the board have no copper), centred within a pixel.
    EXPECT_GT(BlackOnBlack(1, 2), 0.95);
    QPointF off = MedianHoleOffset(1, 2);
    EXPECT_LE(std::abs(off.x()), 1.0);
    EXPECT_LE(std::abs(off.y()), 1.0);

    // Mirror the base layer; the next drill layer inherits the flag and still lands on the pads.
    layers.SetLayersCurrent(1);
    ctl->MirrorXClick();
    EXPECT_TRUE(ParseLayerName(layers.Layer(1).Name).MirrorX);
    ctl->ImportExcellon(Fixture("gerber/boards/usbvil/pic18f14k50.txt"), false);
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(layers.LayersCount(), 4);
    EXPECT_TRUE(ParseLayerName(layers.Layer(3).Name).MirrorX);
    EXPECT_GT(BlackOnBlack(1, 3), 0.95);
    off = MedianHoleOffset(1, 3);
    EXPECT_LE(std::abs(off.x()), 1.0);
    EXPECT_LE(std::abs(off.y()), 1.0);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("temp"))).entryList(QDir::Files).isEmpty());
}

TEST_F(LayersPage, GerbvRendersWhenInstalled) {
    const QString gerbv = FindGerbv(dir.path());
    if (gerbv.isEmpty())
        GTEST_SKIP() << "gerbv not installed";
    ctl->GerbvPath = [gerbv] { return gerbv; };
    page.Form()->EGerberDPI->setText(QStringLiteral("300"));
    page.Form()->CheckBoxUseGerbv->setChecked(true);
    bool ok = false;
    // A path with blanks stays one argument.
    const QString spaced = dir.filePath(QStringLiteral("top copper \"x\".gtl"));
    ASSERT_TRUE(QFile::copy(Fixture("gerber/boards/usbvil/pic18f14k50.gtl"), spaced));
    ctl->ImportGerber(spaced);
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    EXPECT_EQ(ParseLayerName(layers.Layer(1).Name).FullName, spaced);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("temp"))).entryList(QDir::Files).isEmpty());
}

TEST_F(LayersPage, LayerOrderButtonsAndBackgroundRefusal) {
    for (const char* n : {"a.png", "b.png"}) {
        QImage pic(8, 4, QImage::Format_Grayscale8);
        pic.fill(0);
        ASSERT_TRUE(pic.save(dir.filePath(QString::fromLatin1(n))));
        ctl->ImportImage(dir.filePath(QString::fromLatin1(n)));
    }
    QListWidget* list = page.Form()->ListBoxImageLayers;
    ASSERT_EQ(list->count(), 2);
    auto order = [&] { return list->item(0)->text() + QLatin1Char(',') + list->item(1)->text(); };
    EXPECT_EQ(order(), QStringLiteral("b.png,a.png"));
    list->setCurrentRow(0);
    ctl->ButtonLayerUpClick(); // the top layer cannot go up
    EXPECT_EQ(order(), QStringLiteral("b.png,a.png"));
    list->setCurrentRow(1);
    ctl->ButtonLayerDownClick(); // the lowest listed layer cannot go down
    EXPECT_EQ(order(), QStringLiteral("b.png,a.png"));
    list->setCurrentRow(0);
    ctl->ButtonLayerDownClick();
    EXPECT_EQ(order(), QStringLiteral("a.png,b.png"));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(ParseLayerName(layers.Layer(1).Name).Name, QStringLiteral("b.png"));

    // Unticking hides the layer and records it in the name.
    ctl->ListBoxImageLayersClickCheck(0, false);
    EXPECT_FALSE(layers.Layer(2).Visible);
    EXPECT_FALSE(ParseLayerName(layers.Layer(2).Name).IsVisible);

    layers.SetLayersCurrent(0);
    ctl->NegativeClick();
    EXPECT_TRUE(form3->Text().contains(Text("Operation_cannot_be_applied_to_background_layer")));
}

TEST_F(LayersPage, FlipsAndTurnsKeepAStretchedLayersShownSize) {
    // Base layer 40 x 30 at (100, 100); layer 2 is a 6 x 4 bitmap, black-transparent (its alpha is a
    // grey copy of it), with one white pixel at (0, 0).
    enum Op { MirrorX, MirrorY, Rotate };
    struct Case {
        const char* what;
        Op op;
        QSize shown;       // displayed size before; the bitmap's own size means not stretched
        QSize shownAfter;  // displayed size after
        QPoint whiteAfter; // where the white pixel lands in the bitmap
        QPoint posAfter;   // placement (alignment for the flips; -1 = not checked)
    } cases[] = {
        {"mirror x stretched", MirrorX, {12, 10}, {12, 10}, {5, 0}, {100 + 40 - 12, 100}},
        {"mirror y stretched", MirrorY, {12, 10}, {12, 10}, {0, 3}, {100, 100 + 30 - 10}},
        {"mirror x plain", MirrorX, {6, 4}, {6, 4}, {5, 0}, {100 + 40 - 6, 100}},
        {"rotate stretched", Rotate, {12, 10}, {10, 12}, {3, 0}, {-1, -1}},
        {"rotate plain", Rotate, {6, 4}, {4, 6}, {3, 0}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (layers.LayersCount() > 1)
            layers.Layers().Remove(layers.LayersCount() - 1);
        AddLayer(QStringLiteral("VNX0Y0#/b/base.gbr"), 40, 30, 100, 100);
        const int L = AddLayer(QStringLiteral("VNX0Y0#/b/top.drl"), 6, 4, 0, 0);
        TImageLayer& top = layers.Layer(L);
        top.Bitmap.scanLine(0)[0] = 255;
        SetLayerTransparency(top, QLatin1Char('B'));
        top.SetSize(c.shown.width(), c.shown.height());
        layers.SetLayersCurrent(L);
        switch (c.op) {
        case MirrorX:
            ctl->MirrorXClick();
            break;
        case MirrorY:
            ctl->MirrorYClick();
            break;
        case Rotate:
            ctl->RotateClick();
            break;
        }
        const TImageLayer& l = layers.Layer(L);
        EXPECT_EQ(QSize(l.Width(), l.Height()), c.shownAfter);
        EXPECT_EQ(l.IsStretched(), c.shown != QSize(6, 4));
        const QSize own = c.op == Rotate ? QSize(4, 6) : QSize(6, 4);
        ASSERT_EQ(l.Bitmap.size(), own);
        EXPECT_EQ(l.Bitmap.pixelColor(c.whiteAfter).value(), 255);
        // The alpha channel went along with the bitmap and is still in use.
        ASSERT_TRUE(l.HasAlpha());
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                ASSERT_EQ(l.Alpha.constScanLine(y)[x], l.Bitmap.pixelColor(x, y).value()) << x << "," << y;
        if (c.posAfter.x() >= 0) {
            EXPECT_EQ(QPoint(l.PosX, l.PosY), c.posAfter);
        }
    }
}

TEST_F(LayersPage, KeyboardChoiceInTheListActsLikeAClick) {
    for (const char* n : {"low.png", "high.png"}) {
        QImage pic(8, 4, QImage::Format_Grayscale8);
        pic.fill(0);
        ASSERT_TRUE(pic.save(dir.filePath(QString::fromLatin1(n))));
        ctl->ImportImage(dir.filePath(QString::fromLatin1(n)));
    }
    // The lower layer is white-transparent, so choosing it moves the combo.
    layers.Layer(1).Name = QStringLiteral("VWX0Y0#") + dir.filePath(QStringLiteral("low.png"));
    QListWidget* list = page.Form()->ListBoxImageLayers;
    page.show();
    list->setFocus();
    ASSERT_EQ(list->currentRow(), 0);
    ASSERT_EQ(layers.LayersCurrent(), 2);

    struct Step {
        Qt::Key key;
        int row;
        int layer;
        int alphaIndex;
        const char* file;
    } steps[] = {{Qt::Key_Down, 1, 1, 2, "low.png"},
                 {Qt::Key_Up, 0, 2, 0, "high.png"},
                 {Qt::Key_End, 1, 1, 2, "low.png"},
                 {Qt::Key_Home, 0, 2, 0, "high.png"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.file);
        pathReports.clear();
        QTest::keyClick(list, s.key);
        ASSERT_EQ(list->currentRow(), s.row);
        EXPECT_EQ(layers.LayersCurrent(), s.layer);
        EXPECT_TRUE(layers.Layer(s.layer).Selected);
        EXPECT_FALSE(layers.Layer(3 - s.layer).Selected);
        EXPECT_EQ(page.Form()->ComboBoxLayerAlpha->currentIndex(), s.alphaIndex);
        EXPECT_EQ(pathReports, QStringList{dir.filePath(QString::fromLatin1(s.file))});
    }

    // Rows the program selects itself (order buttons, list rebuild) do not run the click handler.
    pathReports.clear();
    ctl->ButtonLayerDownClick();
    EXPECT_EQ(list->currentRow(), 1);
    ctl->ButtonLayerUpClick();
    EXPECT_EQ(list->currentRow(), 0);
    ctl->RefreshLayerList();
    EXPECT_TRUE(pathReports.isEmpty()) << pathReports.join(QLatin1Char(',')).toStdString();
}

// A picture has no source origin: flipping it, or a board layer over a picture base, leaves the layer
// where it lies, while board layers over a board base keep being aligned (FlipsAndTurns...).
TEST_F(LayersPage, FlipsOfPicturesKeepTheirPlace) {
    const struct {
        const char* base;
        const char* top;
    } cases[] = {{"VNX-10Y-5#/b/base.gbr", "VNX0Y0#/p/photo.png"},
                 {"VNX0Y0#/p/photo.JPG", "VNX0Y0#/p/mask.bmp"},
                 {"VNX0Y0#/p/photo.png", "VNX-10Y-5#/b/top.gbr"}};
    for (const auto& c : cases)
        for (bool horizontal : {true, false}) {
            SCOPED_TRACE(std::string(c.base) + " " + c.top + (horizontal ? " x" : " y"));
            while (layers.LayersCount() > 1)
                layers.Layers().Remove(layers.LayersCount() - 1);
            const QString messages = form3->Text();
            AddLayer(QString::fromLatin1(c.base), 40, 30, 100, 100);
            const int L = AddLayer(QString::fromLatin1(c.top), 20, 10, 108, 102);
            layers.SetLayersCurrent(L);
            horizontal ? ctl->MirrorXClick() : ctl->MirrorYClick();
            const TImageLayer& l = layers.Layer(L);
            EXPECT_EQ(QPoint(l.PosX, l.PosY), QPoint(108, 102));
            const TLayerNameInfo info = ParseLayerName(l.Name);
            EXPECT_EQ(info.MirrorX, horizontal);
            EXPECT_EQ(info.MirrorY, !horizontal);
            EXPECT_EQ(form3->Text(), messages); // no alignment step reported as left out
        }
}

// "Негатив" on a see-through layer keeps the chosen colour see-through: a white drill map with black
// holes made black-transparent shows only its white; its negative shows only the (now white) holes.
TEST_F(LayersPage, NegativeOfASeeThroughLayerKeepsItsColourSeeThrough) {
    for (int alphaIndex : {1, 2}) {
        SCOPED_TRACE(alphaIndex);
        while (layers.LayersCount() > 1)
            layers.Layers().Remove(layers.LayersCount() - 1);
        AddLayer(QStringLiteral("VNX0Y0#/b/base.gbr"), 8, 8, 0, 0, 0);
        const int L = AddLayer(QStringLiteral("VNX0Y0#/b/holes.drl"), 8, 8, 0, 0, 255);
        layers.Layer(L).Bitmap.scanLine(3)[3] = 0; // one hole
        ctl->RefreshLayerList();
        page.Form()->ListBoxImageLayers->setCurrentRow(0);
        page.Form()->ComboBoxLayerAlpha->setCurrentIndex(alphaIndex);
        ASSERT_EQ(ParseLayerName(layers.Layer(L).Name).TransparencyType, TransparencyForIndex(alphaIndex));
        ctl->NegativeClick();
        const TImageLayer& l = layers.Layer(L);
        ASSERT_TRUE(l.HasAlpha());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int v = l.Bitmap.constScanLine(y)[x];
                ASSERT_EQ(v, (x == 3 && y == 3) ? 255 : 0);
                // Black-transparent: opaque where white; white-transparent: opaque where black.
                ASSERT_EQ(l.Alpha.constScanLine(y)[x], alphaIndex == 1 ? v : 255 - v) << x << "," << y;
            }
        EXPECT_EQ(ParseLayerName(l.Name).TransparencyType, TransparencyForIndex(alphaIndex));
    }
}

// The transparency combo shows the layer the operator now works on, also when that layer was chosen
// by deleting the one above it or by clicking it in the view.
TEST_F(LayersPage, TransparencyComboFollowsDeletionAndViewChoice) {
    const int low = AddLayer(QStringLiteral("VNX0Y0#/b/low.gbr"), 8, 8, 0, 0, 255);
    AddLayer(QStringLiteral("VNX0Y0#/b/mid.gbr"), 8, 8, 0, 0, 255);
    AddLayer(QStringLiteral("VNX0Y0#/b/top.gbr"), 8, 8, 0, 0, 255);
    SetLayerTransparency(layers.Layer(low), QLatin1Char('B'));
    ctl->RefreshLayerList();
    QComboBox* alpha = page.Form()->ComboBoxLayerAlpha;
    QListWidget* list = page.Form()->ListBoxImageLayers;

    // The view: a click on the black-transparent layer while the opaque top one is chosen.
    list->setCurrentRow(0);
    ASSERT_EQ(alpha->currentIndex(), 0);
    layers.SetLayersCurrent(low);
    emit layers.BitmapMouseUp(Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(alpha->currentIndex(), 1);
    EXPECT_EQ(ParseLayerName(layers.Layer(low).Name).TransparencyType, QLatin1Char('B'));

    // Deleting the opaque middle layer leaves the black-transparent one chosen, in the list, the view
    // and the combo.
    list->setCurrentRow(1);
    ASSERT_EQ(alpha->currentIndex(), 0);
    QTimer::singleShot(0, form4,
                       [this] { form4->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click(); });
    ctl->ButtonLayerDeleteClick();
    ASSERT_EQ(layers.LayersCount(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(layers.LayersCurrent(), low);
    EXPECT_EQ(alpha->currentIndex(), 1);
    EXPECT_EQ(pathReports.last(), QStringLiteral("/b/low.gbr"));
    EXPECT_TRUE(layers.Layer(low).HasAlpha());
}

// Real boards at the default 2400 DPI are far larger than the image readers' default limit (128 MB at
// 32 bits a pixel): a 4 x 2 in board is 9624 x 4824 px, counted as 186 MB.
TEST_F(LayersPage, LargeBoardsImportAtTheDefaultResolution) {
    QByteArray gerber = "%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11R,0.060X0.060*%\nD10*\n"
                        "X0Y0D02*\nX4000000Y0D01*\nX4000000Y2000000D01*\nX0Y2000000D01*\nX0Y0D01*\nD11*\n";
    for (int i = 1; i < 8; ++i)
        gerber += QByteArray("X") + QByteArray::number(i * 500000) + "Y1000000D03*\n";
    gerber += "M02*\n";
    bool ok = false;
    ASSERT_TRUE(ImportAt2400("large.gtl", gerber, &ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ASSERT_EQ(layers.LayersCount(), 2);
    const QImage& bitmap = layers.Layer(1).Bitmap;
    EXPECT_NEAR(bitmap.width(), 9624, 2);
    EXPECT_NEAR(bitmap.height(), 4824, 2);
    EXPECT_GT(double(bitmap.width()) * bitmap.height() * 4, 128.0 * 1024 * 1024);
    // The middle pad (2.0, 1.0 in) is black, the board inside the outline white.
    EXPECT_EQ(bitmap.pixelColor(bitmap.width() / 2, bitmap.height() / 2).value(), 0);
    EXPECT_EQ(bitmap.pixelColor(bitmap.width() / 2 + 300, bitmap.height() / 2 + 300).value(), 255);
    EXPECT_TRUE(form3->Text().contains(Text("Gerber_layer_import_success")));
}

// Qt's BMP reader refuses sides over 16384 pixels: a board of 12.5 x 4.2 in at 2400 DPI must still
// become a layer, the rasteriser's picture handed over in memory.
TEST_F(LayersPage, BoardsOverSixteenThousandPixelsBecomeLayers) {
    const int w = 30000, h = 10000;
    bool ok = false;
    ASSERT_TRUE(ImportAt2400("wide.gtl", qortest::LargeBoardGerber(w, h, 2400), &ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ASSERT_EQ(layers.LayersCount(), 2);
    const QImage& bitmap = layers.Layer(1).Bitmap;
    ASSERT_EQ(bitmap.size(), QSize(w, h));
    const QPoint mark = qortest::LargeBoardMark(w, h);
    EXPECT_EQ(bitmap.constScanLine(mark.y())[mark.x()], 0);
    EXPECT_EQ(bitmap.constScanLine(mark.y())[mark.x() + 200], 255);
    EXPECT_EQ(bitmap.constScanLine(0)[0], 0);
    EXPECT_EQ(bitmap.constScanLine(h - 1)[w - 1], 0);
    EXPECT_EQ(layers.Layer(0).Bitmap.size(), QSize(w + 2 * CanvasPadding, h + 2 * CanvasPadding));
    EXPECT_TRUE(form3->Text().contains(Text("Gerber_layer_import_success")));
}

namespace {
// The process's resident memory and its peak since the last reset, in kB (/proc/self/status).
qint64 StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

// A picture of 2^30 pixels, the rasteriser's largest, on a machine whose memory cannot hold it (the
// picture limit lowered to 1 GB): refused with the memory message before the memory is taken, and
// the stack stays as it was.
TEST_F(LayersPage, BoardsTheMemoryCannotHoldAreRefusedBeforeTheMemoryIsTaken) {
    const int side = 32768;
    InstallImageAllocationLimit();
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1024);
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1); // resets the peak
    }
    const qint64 before = StatusKb("VmRSS:");
    bool ok = true;
    const bool ended = ImportAt2400("huge.gtl", qortest::LargeBoardGerber(side, side, 2400), &ok);
    const qint64 peak = StatusKb("VmHWM:");
    QImageReader::setAllocationLimit(limit);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ok);
    EXPECT_EQ(layers.LayersCount(), 1);
    EXPECT_TRUE(form3->Text().contains(NotEnoughMemoryText(QSize(side, side))))
        << form3->Text().toStdString();
    // Neither the picture (1 GB) nor the rasteriser's one-bit canvas (128 MB) was taken.
    EXPECT_LT(peak - before, 64 * 1024) << before << " kB before, peak " << peak << " kB";
}

TEST_F(LayersPage, PicturesOfTwentyThousandPixelsSquareImport) {
    QImage big(20000, 20000, QImage::Format_Mono);
    big.fill(1); // white
    for (int y = 15000; y < 15010; ++y)
        for (int x = 4000; x < 4010; ++x)
            big.setPixel(x, y, 0);
    const QString path = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(path));
    big = QImage();
    ctl->ImportImage(path);
    ASSERT_EQ(layers.LayersCount(), 2) << form3->Text().toStdString();
    const QImage& bitmap = layers.Layer(1).Bitmap;
    ASSERT_EQ(bitmap.size(), QSize(20000, 20000));
    EXPECT_EQ(bitmap.constScanLine(15005)[4005], 0);
    EXPECT_EQ(bitmap.constScanLine(15005)[4015], 255);
    EXPECT_TRUE(form3->Text().contains(Text("Image_import_success")));
}

// A header that states a picture no machine can hold (100000 x 100000 px) is refused with its own
// message, not read as a broken file, and the stack stays as it was.
TEST_F(LayersPage, PicturesThatCannotBeHeldAreRefusedWithAMessage) {
    // A 1-bit PNG whose header states 100000 x 100000 px, with a few bytes of data.
    const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000186a0000186a00100000000802936650000000c49444154789c6360a03d"
        "00000064000186643c350000000049454e44ae426082");
    const QString path = WriteFile("huge.png", png);
    ASSERT_FALSE(path.isEmpty());
    ctl->ImportImage(path);
    EXPECT_EQ(layers.LayersCount(), 1);
    EXPECT_TRUE(form3->Text().contains(NotEnoughMemoryText(QSize(100000, 100000))))
        << form3->Text().toStdString();
    EXPECT_FALSE(form3->Text().contains(Text("Error_unsupported_file_format")));
}

// A file without its end code is drawn as far as it goes; the import succeeds and says the file may be
// incomplete. Real boards cut in half at a line break, next to the same files whole, in both languages.
TEST_F(LayersPage, FilesWithoutTheirEndCodeImportWithAWarning) {
    auto firstHalf = [this](const char* fixture, const char* name) {
        QFile f(Fixture(fixture));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray all = f.readAll();
        return WriteFile(name, all.left(all.lastIndexOf('\n', all.size() / 2) + 1));
    };
    const QString copperHalf = firstHalf("gerber/boards/arduino-uno/arduino-uno.cmp", "half.cmp");
    const QString drillHalf = firstHalf("gerber/boards/usbvil/pic18f14k50.txt", "half.txt");
    ASSERT_FALSE(copperHalf.isEmpty());
    ASSERT_FALSE(drillHalf.isEmpty());
    struct Case {
        const char* name;
        QString path;
        bool gerber;
        const char* endCode; // nullptr: a whole file, no warning
    } cases[] = {
        {"whole copper", Fixture("gerber/boards/arduino-uno/arduino-uno.cmp"), true, nullptr},
        {"half copper", copperHalf, true, "M02"},
        {"whole drill", Fixture("gerber/boards/usbvil/pic18f14k50.txt"), false, nullptr},
        {"half drill", drillHalf, false, "M30"},
    };
    page.Form()->EGerberDPI->setText(QStringLiteral("300"));
    QMap<QString, long long> ink; // black pixels of each import
    for (int lang : {TLangDictionary::LangRussian, TLangDictionary::LangEnglish}) {
        TLangDictionary::Instance().SetActiveLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in language " + std::to_string(lang));
            const int before = layers.LayersCount();
            bool ok = false;
            if (c.gerber)
                ctl->ImportGerber(c.path);
            else
                ctl->ImportExcellon(c.path, false);
            ASSERT_TRUE(WaitConversion(&ok));
            const QString messages = form3->Text();
            ASSERT_TRUE(ok) << messages.toStdString();
            ASSERT_EQ(layers.LayersCount(), before + 1);
            EXPECT_TRUE(messages.contains(
                Text(c.gerber ? "Gerber_layer_import_success" : "Excellon_layer_import_success")));
            const QString warning = LangFormat(QStringLiteral("File_may_be_incomplete_s"), {"M02"});
            const QString drillWarning = LangFormat(QStringLiteral("File_may_be_incomplete_s"), {"M30"});
            ASSERT_TRUE(warning.contains(QStringLiteral("M02")));
            if (c.endCode) {
                EXPECT_TRUE(
                    messages.contains(LangFormat(QStringLiteral("File_may_be_incomplete_s"), {c.endCode})))
                    << messages.toStdString();
            } else {
                EXPECT_FALSE(messages.contains(warning) || messages.contains(drillWarning))
                    << messages.toStdString();
            }
            const QImage& bitmap = layers.Layer(layers.LayersCount() - 1).Bitmap;
            long long black = 0;
            for (int y = 0; y < bitmap.height(); ++y)
                black += std::count(bitmap.constScanLine(y), bitmap.constScanLine(y) + bitmap.width(), 0);
            ink[QString::fromLatin1(c.name)] = black;
        }
    }
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
    // Half a board: some of the copper and of the holes, not all of it.
    EXPECT_GT(ink[QStringLiteral("half copper")], ink[QStringLiteral("whole copper")] / 5);
    EXPECT_LT(ink[QStringLiteral("half copper")], ink[QStringLiteral("whole copper")] * 9 / 10);
    EXPECT_GT(ink[QStringLiteral("half drill")], 0);
    EXPECT_LT(ink[QStringLiteral("half drill")], ink[QStringLiteral("whole drill")]);
}

// Every open dialog of the page offers every file ("*"), whatever the extension: copper layers named
// .cmp, .sol or .pho and files without any extension can be picked. Qt reads "*.*" literally.
TEST_F(LayersPage, OpenDialogsOfferAllFiles) {
    QStringList filters;
    ctl->ChooseOpenFile = [&](const QString&, const QString& filter, const QString&) {
        filters << filter;
        return QString(); // cancelled
    };
    struct Language {
        int id;
        const char* allFiles;
    } languages[] = {{TLangDictionary::LangRussian, "Все файлы (*)"},
                     {TLangDictionary::LangEnglish, "All files (*)"}};
    for (const Language& l : languages) {
        TLangDictionary::Instance().SetActiveLanguage(l.id);
        filters.clear();
        page.Form()->BGerberImport->click();
        page.Form()->BExcellonImport->click();
        page.Form()->BImageImport->click();
        ASSERT_EQ(filters.size(), 3);
        for (const QString& filter : filters) {
            SCOPED_TRACE(filter.toStdString());
            const QStringList entries = filter.split(QStringLiteral(";;"));
            ASSERT_GE(entries.size(), 2);
            EXPECT_EQ(entries.last().toStdString(), std::string(l.allFiles));
            // The entries as Qt's dialog reads them: the patterns between the last parentheses.
            auto patterns = [](const QString& entry) {
                const int open = entry.lastIndexOf(QLatin1Char('('));
                return entry.mid(open + 1, entry.size() - open - 2).split(QLatin1Char(' '));
            };
            auto matches = [&](const QString& entry, const QString& name) {
                for (const QString& p : patterns(entry))
                    if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p))
                            .match(name)
                            .hasMatch())
                        return true;
                return false;
            };
            for (const char* name : {"arduino-uno.cmp", "board.sol", "top.pho", "COPPER"})
                EXPECT_TRUE(matches(entries.last(), QString::fromLatin1(name))) << name;
            // The defined filters stay as they were, first.
            EXPECT_FALSE(matches(entries.first(), QStringLiteral("COPPER")));
        }
        // The defined filters keep their first patterns and add the CAD programs' own extensions.
        EXPECT_TRUE(
            filters[0].startsWith(Text("Gerber_files") + QStringLiteral(" (*.gbr *.gtl *.gbl *.gts *.gbs ")));
        EXPECT_TRUE(filters[1].startsWith(Text("Excellon_files") +
                                          QStringLiteral(" (*.drl *.txt *.nc *.exc *.xln *.drill ")));
        const QString gerber = filters[0].section(QStringLiteral(";;"), 0, 0);
        for (const char* ext : {"*.cmp", "*.sol", "*.plc", "*.stc", "*.sts", "*.pho", "*.g2", "*.g3"})
            EXPECT_TRUE(gerber.contains(QLatin1String(ext))) << ext;
        EXPECT_TRUE(filters[1].section(QStringLiteral(";;"), 0, 0).contains(QStringLiteral("*.drd")));
    }
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
    EXPECT_EQ(layers.LayersCount(), 1); // cancelled dialogs change nothing
}
