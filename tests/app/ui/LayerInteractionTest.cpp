/*
 * Two table-driven tests check the geometry of dragging a layer: which grip lies under the
 * pointer, and what rectangle a drag of a given grip produces.
 */
#include "ui/LayerInteraction.h"

#include <gtest/gtest.h>

namespace {

TEST(LayerInteraction, GripUnderThePointer) {
    // The far corner is start plus size, (150, 140). A distance of exactly 5 on both axes still
    // hits it, as (155, 145) does, while 6 misses: (94, 100) is outside and (106, 100) is body.
    const QRectF r(100, 100, 50, 40);
    struct Case {
        QPointF Pos;
        TLayerGrip Grip;
    } cases[] = {
        {{100, 100}, lgTopLeft},   {{104, 96}, lgTopLeft},      {{150, 100}, lgTopRight},
        {{98, 143}, lgBottomLeft}, {{155, 145}, lgBottomRight}, {{125, 120}, lgBody},
        {{106, 100}, lgBody},      {{94, 100}, lgNone},         {{125, 150}, lgNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerGripAt(r, c.Pos, 5), c.Grip) << c.Pos.x() << "," << c.Pos.y();
}

TEST(LayerInteraction, DraggedRectangle) {
    // The last pixel inside is (39, 59), so a top left corner pushed past it stops there.
    const QRect start(10, 20, 30, 40);
    struct Case {
        TLayerGrip Grip;
        QPoint Delta;
        QRect Expected;
    } cases[] = {
        {lgBody, {-15, 5}, {-5, 25, 30, 40}},
        {lgBottomRight, {10, -10}, {10, 20, 40, 30}},
        {lgTopLeft, {5, 5}, {15, 25, 25, 35}},
        {lgTopRight, {-5, -5}, {10, 15, 25, 45}},
        {lgBottomLeft, {-5, 5}, {5, 20, 35, 45}},
        {lgBottomRight, {-100, -100}, {10, 20, 1, 1}}, // never below one pixel
        {lgTopLeft, {100, 100}, {39, 59, 1, 1}},       // the opposite corner stays
        {lgNone, {3, 3}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DraggedLayerRect(start, c.Grip, c.Delta), c.Expected) << c.Grip;
}

} // namespace
