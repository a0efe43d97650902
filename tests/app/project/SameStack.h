/*
 * Compares two layer stacks field by field with gtest checks, tracing each failure to its layer
 * index.
 */
#pragma once
// Two layer stacks hold the same layers: pictures, alpha, positions, names, visibility, background.
#include "ui/LayerStack.h"

#include <gtest/gtest.h>

namespace qortest {

inline void ExpectSameStack(const TLayerStack& a, const TLayerStack& b) {
    // Ends the helper on unequal counts, because the loop indexes both stacks up to a's count. It
    // returns from this helper only, so the calling test goes on.
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.Background, b.Background);
    for (int i = 0; i < a.Count(); ++i) {
        SCOPED_TRACE(i);
        const TImageLayer& x = a.Layer(i);
        const TImageLayer& y = b.Layer(i);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(QPoint(x.PosX, x.PosY), QPoint(y.PosX, y.PosY));
        EXPECT_EQ(x.Visible, y.Visible);
        EXPECT_EQ(x.HasAlpha(), y.HasAlpha());
        EXPECT_EQ(x.Alpha, y.Alpha);
        // Compares the normalized forms, not the raw bitmaps.
        EXPECT_EQ(TImageLayer::NormalizedBitmap(x.Bitmap), TImageLayer::NormalizedBitmap(y.Bitmap));
    }
}

} // namespace qortest
