/*
 * Checks the arithmetic between screen, canvas and bitmap coordinates without any widget. Make
 * sets up a transform from a content rectangle, a zoom factor and a view origin, and the tests
 * compare its conversions, scroll limits, anchored zooming and fitting with numbers worked out by
 * hand. Zoom is a factor here, so 1.0 is 100 %.
 */
#include "ui/ViewTransform.h"

#include <gtest/gtest.h>

namespace {

// The origin is set last because it is clamped against the viewport, content and zoom already in
// place.
TViewTransform Make(QRect content, double zoom, QPointF origin, QSize viewport = QSize(200, 100)) {
    TViewTransform t;
    t.SetViewport(viewport);
    t.SetContent(content);
    t.SetZoom(zoom);
    t.SetViewOrigin(origin);
    return t;
}

TEST(ViewTransform, ScreenToBitmapAtZoomsAndScrollPositions) {
    struct Case {
        const char* Name;
        QRect Content;
        double Zoom;
        QPointF Origin; // canvas point at the top-left corner
        QPoint Screen;
        QPoint Bitmap;
    } cases[] = {
        {"100 %", {0, 0, 1000, 500}, 1.0, {0, 0}, {10, 20}, {10, 20}},
        {"100 % scrolled", {0, 0, 1000, 500}, 1.0, {300, 200}, {10, 20}, {310, 220}},
        {"200 % scrolled", {0, 0, 1000, 500}, 2.0, {100, 50}, {11, 21}, {105, 60}},
        {"50 % scrolled", {0, 0, 1000, 500}, 0.5, {200, 100}, {10, 20}, {221, 141}},
        {"33 %", {0, 0, 1000, 500}, 1.0 / 3, {0, 0}, {2, 5}, {7, 16}},
        {"canvas moved", {-50, 30, 1000, 500}, 1.0, {-50, 30}, {10, 20}, {10, 20}},
        {"canvas moved, scrolled", {-50, 30, 1000, 500}, 2.0, {0, 40}, {0, 0}, {50, 10}},
        // 1000 x 500 at 10 % is 100 x 50: centred with margins of 50 and 25 pixels
        {"centred", {0, 0, 1000, 500}, 0.1, {0, 0}, {50, 25}, {5, 5}},
        {"left of a centred picture", {0, 0, 1000, 500}, 0.1, {0, 0}, {40, 25}, {-95, 5}},
    };
    for (const Case& c : cases) {
        const TViewTransform t = Make(c.Content, c.Zoom, c.Origin);
        // The pixel lookup works from the centre of the screen pixel: at 50 % from origin 200,
        // screen x 10 gives 200 + 10.5 / 0.5 = 221. Points beside the picture are not clamped,
        // hence -95 in the last case.
        EXPECT_EQ(t.ScreenToBitmapPixel(c.Screen), c.Bitmap) << c.Name;
        const QPointF back = t.BitmapToScreen(t.ScreenToBitmap(QPointF(c.Screen)));
        EXPECT_NEAR(back.x(), c.Screen.x(), 1e-9) << c.Name;
        EXPECT_NEAR(back.y(), c.Screen.y(), 1e-9) << c.Name;
    }
}

TEST(ViewTransform, ScrollingStaysInsideThePicture) {
    TViewTransform t = Make({0, 0, 1000, 500}, 1.0, {900, 450});
    // The furthest origin is content minus visible size: 1000 - 200 and 500 - 100.
    EXPECT_EQ(t.ViewOrigin(), QPointF(800, 400));
    EXPECT_EQ(t.ScrollRange(), QSize(800, 400));
    EXPECT_EQ(t.ScrollPosition(), QPoint(800, 400));
    t.ScrollBy(QPointF(-1000, -1000));
    EXPECT_EQ(t.ViewOrigin(), QPointF(0, 0));
    t.SetZoom(2.0);
    t.SetScrollPosition(QPoint(300, 100));
    // Scroll positions are in screen pixels and origins in canvas pixels, so at 200 % position
    // (300, 100) is origin (150, 50).
    EXPECT_EQ(t.ViewOrigin(), QPointF(150, 50));
    EXPECT_EQ(t.ScrollRange(), QSize(1800, 900));
    t.SetZoom(0.1); // smaller than the viewport: nothing to scroll
    EXPECT_EQ(t.ScrollRange(), QSize(0, 0));
    EXPECT_EQ(t.ViewOrigin(), QPointF(0, 0));
}

TEST(ViewTransform, ZoomKeepsThePointUnderTheAnchor) {
    TViewTransform t = Make({0, 0, 1000, 500}, 1.0, {100, 100});
    const QPointF anchor(150, 60);
    const QPointF before = t.ScreenToCanvas(anchor);
    // The anchor shows canvas point (250, 160). Each step starts from the previous zoom; at 0.6
    // the origin x comes to 250 - 150 / 0.6 = 0, the last value before clamping would shift the
    // point.
    for (double zoom : {4.0, 1.5, 0.6}) {
        t.ZoomAt(zoom, anchor);
        EXPECT_DOUBLE_EQ(t.Zoom(), zoom);
        const QPointF after = t.ScreenToCanvas(anchor);
        EXPECT_NEAR(after.x(), before.x(), 1e-9) << zoom;
        EXPECT_NEAR(after.y(), before.y(), 1e-9) << zoom;
    }
    t.SetZoom(1e9);
    EXPECT_EQ(t.Zoom(), TViewTransform::MaxZoom);
    t.SetZoom(0);
    EXPECT_EQ(t.Zoom(), TViewTransform::MinZoom);
}

TEST(ViewTransform, FitShowsTheWholePictureCentred) {
    struct Case {
        QRect Content;
        double Zoom;
        QPointF TopLeftOnScreen;
    } cases[] = {{{0, 0, 1000, 500}, 0.2, {0, 0}},   // same shape as the viewport
                 {{0, 0, 1000, 1000}, 0.1, {50, 0}}, // tall: margins left and right
                 {{10, 20, 50, 10}, 4.0, {0, 30}},   // small: enlarged
                 {{0, 0, 20000, 20000}, 0.005, {50, 0}}};
    // The smaller of the two side ratios wins and the other side gets equal margins: 50 x 10 gives
    // min(4, 10) = 4, so it is 40 high with 30 above. Bitmap (0, 0) is the content's own corner,
    // so its offset (10, 20) drops out.
    for (const Case& c : cases) {
        TViewTransform t = Make(c.Content, 1.0, {0, 0});
        t.Fit();
        EXPECT_DOUBLE_EQ(t.Zoom(), c.Zoom);
        EXPECT_EQ(t.BitmapToScreen(QPointF(0, 0)), c.TopLeftOnScreen);
    }
}

} // namespace
