/*
 * Drives a TLayeredImageView with synthetic Qt events and checks what clicks, drags, wheel turns
 * and keys do to its layers, zoom and view origin. The fixture builds a fresh view per test, with
 * a white 1000 x 500 canvas as layer 0 and a black 20 x 20 layer 1 at (10, 10), and records layer
 * notices and hint codes for later comparison. Mouse and Drag deliver their events synchronously,
 * so state can be read at once, while repaints are posted, so the paint tests run the event loop
 * before counting. The expected numbers depend on a viewport of exactly 200 x 100.
 */
#include "ui/LayeredImageView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One LayerNotify signal as received. The defaulted equality lets whole recorded sequences be
// compared, so an extra, missing or reordered notice fails a test.
struct Notice {
    int Layer;
    TLayerNotify What;
    bool operator==(const Notice&) const = default;
};

class LayeredImageView : public ::testing::Test {
protected:
    void SetUp() override {
        View = std::make_unique<TLayeredImageView>();
        // A frame or a scroll bar would take pixels from the viewport, and the coordinates and fit
        // zooms below assume the full 200 x 100.
        View->setFrameShape(QFrame::NoFrame);
        View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        View->resize(200, 100);
        QImage canvas(1000, 500, QImage::Format_Grayscale8);
        canvas.fill(255u);
        View->Layers().Layer(0).SetBitmap(canvas);
        QImage art(20, 20, QImage::Format_Grayscale8);
        art.fill(0u);
        View->Layers().Add(TImageLayer(art, 10, 10));
        View->Layers().SetCurrent(0);
        View->show();
        View->Update();
        // Connected after the layers are set up, so Notices starts empty and holds just what a
        // test causes.
        QObject::connect(View.get(), &TLayeredImageView::LayerNotify, [this](int layer, TLayerNotify what) {
            Notices.push_back({layer, what});
        });
        // The returned text is what LastHint later gives back; the code is also kept, so a test
        // can tell which interaction asked for it.
        View->SetInteractionHint([this](int code, int x, int y) {
            Hints.push_back(code);
            return QStringLiteral("%1 at %2,%3").arg(code).arg(x).arg(y);
        });
    }

    // Events go to the viewport, because a scroll area receives its mouse input there and not on
    // the outer widget. As in Qt, button is the one that caused the event and buttons are those
    // still held: a move passes NoButton first, a release passes NoButton last.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* vp = View->viewport();
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, buttons, modifiers);
        QApplication::sendEvent(vp, &e);
    }
    // Sends two moves, one halfway and one at the end. Tests rely on this: a drag yields two hints
    // but a single final notice, and a result that added up both offsets from the press point
    // would come out too large.
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<TLayeredImageView> View;
    std::vector<Notice> Notices;
    std::vector<int> Hints;
};

// At 200 % with origin (100, 50), screen (11, 21) is 5.5 and 10.5 canvas pixels in, which falls in
// pixel (105, 60). The canvas lies at (0, 0), so canvas and bitmap coordinates agree here.
TEST_F(LayeredImageView, ReportsTheMouseInBitmapCoordinates) {
    ASSERT_EQ(View->viewport()->size(), QSize(200, 100));
    std::vector<QPoint> downs, moves, ups;
    QObject::connect(View.get(), &TLayeredImageView::BitmapMouseDown,
                     [&](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) {
                         EXPECT_EQ(b, Qt::RightButton);
                         downs.push_back(p);
                     });
    QObject::connect(View.get(), &TLayeredImageView::BitmapMouseMove,
                     [&](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { moves.push_back(p); });
    QObject::connect(View.get(), &TLayeredImageView::BitmapMouseUp,
                     [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint p) { ups.push_back(p); });
    View->SetZoom(200);
    View->SetViewOrigin(QPointF(100, 50));
    EXPECT_DOUBLE_EQ(View->Zoom(), 200);
    Mouse(QEvent::MouseButtonPress, {11, 21}, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseMove, {199, 99}, Qt::NoButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, {0, 0}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(downs, std::vector<QPoint>{QPoint(105, 60)});
    EXPECT_EQ(moves, std::vector<QPoint>{QPoint(199, 99)});
    EXPECT_EQ(ups, std::vector<QPoint>{QPoint(100, 50)});
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(10, 10, 20, 20)); // right button moves nothing
}

TEST_F(LayeredImageView, MovesTheLayerUnderThePointer) {
    View->SetMouseInteraction(miMoveLayers);
    // The press lands inside layer 1, which spans 10 to 29 both ways. The pointer travels (30, 15)
    // at 100 %, so the layer goes from (10, 10) to (40, 25).
    Drag({20, 20}, {50, 35});
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(40, 25, 20, 20));
    EXPECT_EQ(View->LayersCurrent(), 1);
    EXPECT_TRUE(View->Layers().Layer(1).Selected);
    // Selection is reported before the move, and the two mouse moves give one lnMoved, not two.
    EXPECT_EQ(Notices, (std::vector<Notice>{{1, lnSelected}, {1, lnMoved}}));
    EXPECT_EQ(Hints, (std::vector<int>{icMoveLayer, icMoveLayer}));
    EXPECT_EQ(View->LastHint(), "119 at 50,35");
}

TEST_F(LayeredImageView, ResizesTheCurrentLayerByACorner) {
    View->SetMouseInteraction(miMoveLayers);
    View->SetZoom(200);
    View->SetViewOrigin(QPointF(0, 0)); // corners on screen at (20, 20) and (60, 60)
    View->Layers().SetCurrent(1);
    // The press is 2 pixels right of the corner at (60, 60), just outside the layer, so this also
    // needs the corner to be caught with some tolerance. The size grows from 20 x 20 to 30 x 35
    // while the top-left corner stays put.
    Drag({62, 58}, {82, 88}); // by (20, 30) screen pixels: (10, 15) canvas pixels
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(10, 10, 30, 35));
    EXPECT_TRUE(View->Layers().Layer(1).IsStretched());
    // No lnSelected here: the layer was already made current through the stack, which sends no
    // notice.
    EXPECT_EQ(Notices, (std::vector<Notice>{{1, lnResized}}));
    EXPECT_EQ(Hints.back(), icResizeLayer);
}

TEST_F(LayeredImageView, BackgroundClickSelectsItAndPans) {
    View->SetMouseInteraction(miMoveLayers);
    View->Layers().SetCurrent(1);
    // The press misses layer 1, so layer 0 becomes current and the view pans instead of a layer
    // moving. Dragging by (-50, -20) pulls the picture left and up, which raises the origin from
    // (0, 0) to (50, 20).
    Drag({150, 80}, {100, 60});
    EXPECT_EQ(View->LayersCurrent(), 0);
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(10, 10, 20, 20));
    EXPECT_EQ(View->ViewOrigin(), QPointF(50, 20));
    EXPECT_EQ(Notices, (std::vector<Notice>{{0, lnSelected}}));
    EXPECT_EQ(Hints.back(), icScroll);
}

TEST_F(LayeredImageView, OtherModesLeaveTheLayersAlone) {
    // The same drag that moves layer 1 in miMoveLayers must change nothing here, neither the layer
    // nor the origin.
    View->SetMouseInteraction(miNone);
    Drag({20, 20}, {50, 35});
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(10, 10, 20, 20));
    EXPECT_EQ(View->ViewOrigin(), QPointF(0, 0));
    View->SetMouseInteraction(miScroll);
    // Dragged up and left on purpose: the origin starts at (0, 0) and cannot go below it, so a
    // drag the other way would show no scrolling.
    Drag({50, 35}, {20, 20});
    EXPECT_EQ(View->Layers().Layer(1).Rect(), QRect(10, 10, 20, 20));
    EXPECT_EQ(View->ViewOrigin(), QPointF(30, 15));
    EXPECT_TRUE(Notices.empty());
}

TEST_F(LayeredImageView, DoubleClickFitsAndWheelZoomsAtThePointer) {
    int doubles = 0;
    QObject::connect(View.get(), &TLayeredImageView::DoubleClicked, [&](QPoint) { ++doubles; });
    // The bitmap point under the pointer before the zoom; the same screen position must still show
    // it afterwards.
    const QPointF under = View->ScreenToBitmap(QPointF(40, 30));
    // An angle delta of 120 is one wheel notch, and one notch takes the zoom from 100 to 125.
    // Keeping (40, 30) fixed then needs origin (8, 6), which is inside the scroll range, so
    // clamping does not disturb the check.
    QWheelEvent wheel(QPointF(40, 30), View->viewport()->mapToGlobal(QPointF(40, 30)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(View->Zoom(), 125);
    EXPECT_NEAR(View->ScreenToBitmap(QPointF(40, 30)).x(), under.x(), 1e-9);
    EXPECT_NEAR(View->ScreenToBitmap(QPointF(40, 30)).y(), under.y(), 1e-9);

    Mouse(QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // The double click fits the picture: 200 / 1000 and 100 / 500 both give 20 %. The signal is
    // still sent as well.
    EXPECT_DOUBLE_EQ(View->Zoom(), 20);
    EXPECT_EQ(doubles, 1);
    // A fitted picture fills the snapshot: white canvas, the black layer at (2, 2)..(5, 5).
    const QImage shot = View->Snapshot();
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(3, 3), qRgb(0, 0, 0));
}

TEST_F(LayeredImageView, AutoFitFollowsThePictureSize) {
    View->SetAutoFit(true);
    EXPECT_DOUBLE_EQ(View->Zoom(), 20);                                         // 1000 x 500 in 200 x 100
    // The pixels are left unset because just the size matters: 200 / 400 is 50 %, 100 / 100 is 100
    // %, and the smaller one wins.
    View->Layers().Layer(0).SetBitmap(QImage(400, 100, QImage::Format_RGB888)); // a new camera frame size
    View->Update();
    EXPECT_DOUBLE_EQ(View->Zoom(), 50);
    View->SetAutoFit(false);
    // With auto fit still on, this size would give 100 %, so a zoom of 50 proves that it is off.
    View->Layers().Layer(0).SetBitmap(QImage(100, 100, QImage::Format_RGB888));
    View->Update();
    EXPECT_DOUBLE_EQ(View->Zoom(), 50);
}

TEST_F(LayeredImageView, KeyHandlersMaySwallowKeys) {
    std::vector<int> keys;
    // The handler gets the event itself and runs during delivery, so accepting it there is visible
    // to the sender as soon as sendEvent returns.
    QObject::connect(View.get(), &TLayeredImageView::KeyDown, [&](QKeyEvent* e) {
        keys.push_back(e->key());
        if (e->key() == Qt::Key_Delete)
            e->accept();
    });
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(View.get(), &del);
    EXPECT_TRUE(del.isAccepted());
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
    QApplication::sendEvent(View.get(), &other);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Delete, Qt::Key_F7}));
}

TEST_F(LayeredImageView, LockedUpdatesPaintOnceWhenUnlocked) {
    struct Counter : QObject {
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            // Adds 1 for a paint event and 0 for others. Returning false lets the viewport handle
            // the event as usual.
            Paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    View->viewport()->installEventFilter(&counter);
    // Flushes paints still pending from showing the view, so that they are not counted.
    QApplication::processEvents();
    counter.Paints = 0;
    View->LockUpdate();
    // Five changes with an Update after each must leave no paint while locked and merge into a
    // single one after UnlockUpdate.
    for (int i = 0; i < 5; ++i) {
        View->Layers().Layer(1).PosX += 1;
        View->Update();
    }
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, 0);
    View->UnlockUpdate();
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, 1);
    View->viewport()->removeEventFilter(&counter);
}

TEST_F(LayeredImageView, FileRoundTripAndRefusedLoad) {
    QTemporaryDir dir;
    const QString path = dir.filePath("view.ien");
    View->SetBackground(Qt::black);
    ASSERT_TRUE(View->SaveToFile(path));
    TLayeredImageView other;
    ASSERT_TRUE(other.LoadFromFile(path));
    EXPECT_EQ(other.LayersCount(), 2);
    EXPECT_EQ(other.Background(), QColor(Qt::black));
    EXPECT_EQ(other.Layer(1).Rect(), QRect(10, 10, 20, 20));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting the file in half makes it unreadable as a whole. The failed load must give an error
    // text and leave the two layers from the earlier load in place.
    file.resize(file.size() / 2);
    file.close();
    QString error;
    EXPECT_FALSE(other.LoadFromFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(other.LayersCount(), 2);
}

// Records the regions the viewport paints.
class TPaintLog : public QObject {
public:
    std::vector<QRegion> Regions;
    bool eventFilter(QObject*, QEvent* e) override {
        // The region is copied out, since the event is gone once delivery ends.
        if (e->type() == QEvent::Paint)
            Regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

QImage Square(int side, QColor colour) {
    QImage s(side, side, QImage::Format_ARGB32_Premultiplied);
    s.fill(colour);
    return s;
}

// Where a red mark shows in the painted viewport: the bounding box of its red pixels.
QRect RedBox(const QImage& frame) {
    // Starts as a null rectangle, which uniting ignores, so the first red pixel sets the box and a
    // frame without red gives an empty one. The colour must match exactly; blended pixels do not
    // count.
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) == qRgb(255, 0, 0))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(LayeredImageView, MarksKeepTheirScreenSizeAtEveryZoom) {
    // The position is in bitmap coordinates, and the .5 puts it at the centre of pixel (500, 250).
    View->SetMarks({{QPointF(500.5, 250.5), Square(9, Qt::red)}});
    for (const double zoom : {2.0, 10.0, 100.0, 800.0}) {
        View->SetZoom(zoom);
        // Chooses the origin that brings the mark to screen (100, 50). At 2 % and 10 % the picture
        // is smaller than the viewport and gets centred instead, which puts this near-central mark
        // at almost the same place: 90 + 500.5 * 0.02 is 100.01.
        View->SetViewOrigin(QPointF(500.5, 250.5) - QPointF(100, 50) * (100.0 / zoom));
        const QImage frame = View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect box = RedBox(frame);
        EXPECT_EQ(box.size(), QSize(9, 9)) << zoom;
        EXPECT_LE((box.center() - QPoint(100, 50)).manhattanLength(), 2) << zoom;
    }
}

TEST_F(LayeredImageView, MovedMarksRepaintOnlyTheirRectangles) {
    View->SetZoom(10);
    // Gets the repaint caused by the zoom out of the way before logging starts.
    QApplication::processEvents();
    TPaintLog log;
    View->viewport()->installEventFilter(&log);
    const QImage symbol = Square(15, Qt::red);
    View->SetMarks({{QPointF(300, 200), symbol}});
    QApplication::processEvents();
    View->SetMarks({{QPointF(300, 200), symbol}}); // unchanged: nothing to paint
    QApplication::processEvents();
    ASSERT_EQ(log.Regions.size(), 1u);
    // Must be read before the next SetMarks, since the old rectangle is needed for the second
    // comparison.
    const QRect first = View->MarkRect(View->Marks()[0]);
    EXPECT_EQ(log.Regions[0], QRegion(first));
    View->SetMarks({{QPointF(320, 210), symbol}});
    QApplication::processEvents();
    ASSERT_EQ(log.Regions.size(), 2u);
    // The old place has to be repainted to erase the mark and the new one to draw it. At 10 % the
    // mark moves by just (2, 1) screen pixels, so the two rectangles overlap.
    EXPECT_EQ(log.Regions[1], QRegion(first) + QRegion(View->MarkRect(View->Marks()[0])));
    View->viewport()->removeEventFilter(&log);
}

TEST(LayeredImageViewFit, AFitAskedWhileHiddenIsDoneAgainWhenShown) {
    TLayeredImageView view;
    view.setFrameShape(QFrame::NoFrame);
    QImage canvas(4000, 2000, QImage::Format_Grayscale8);
    canvas.fill(255u);
    view.Layers().Layer(0).SetBitmap(canvas);
    view.Fit(); // hidden, at a size the layout will change
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    // Width is the limiting side: for a 400 x 300 viewport, 400 / 4000 is 10 % and 300 / 2000 is
    // 15 %. A zoom kept from the hidden size would not match.
    EXPECT_NEAR(view.Zoom(), 100.0 * view.viewport()->width() / 4000.0, 0.01);
    const QPointF centre =
        view.ScreenToBitmap(QPointF(view.viewport()->width(), view.viewport()->height()) / 2);
    // The tolerance of 10 canvas pixels is about one screen pixel at 10 %.
    EXPECT_NEAR(centre.x(), 2000, 10);
    EXPECT_NEAR(centre.y(), 1000, 10);
    // A zoom chosen later stays.
    view.SetZoom(50);
    view.resize(500, 300);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.Zoom(), 50.0);
}

} // namespace
