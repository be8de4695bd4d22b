// One check that a component's schematic drawing casts the shadow and shows its caption
// bubble, for the component families whose body is the standard box.
#pragma once

#include "engine/CInst.h"
#include "gui/SchematicDrawing.h"
#include "tests/gdiplus/PictureRig.h"

#include <gtest/gtest.h>

// Draws `component` at (2, 3), zoom 10: its body's right edge lies at x (2 + width) x 10. With
// a caption, the shadow shows 2 pixels beyond that edge at y 45 while the shadow switch is on
// and not while it is off, the body itself at its middle, and the bubble's ink on row 22
// (the bubble lies between y 15 and 29) over the body. Without a caption row 22 stays blank.
inline void ExpectShadowAndCaptionBubble(CInst* component, float width)
{
    constexpr Gdiplus::ARGB kPaper = 0xFFFFFFFF;
    const int right = static_cast<int>((2 + width) * 10);
    component->m_caption = CString("caption");
    for (bool shadow : {true, false})
    {
        SetShadowOption(shadow);
        rig::Canvas canvas(240, 200);
        component->DrawAt(&canvas.g, Gdiplus::PointF(2, 3), 10);
        if (shadow)
            EXPECT_NE(canvas.At(right + 2, 45), kPaper);
        else
            EXPECT_EQ(canvas.At(right + 2, 45), kPaper);
        EXPECT_NE(canvas.At((20 + right) / 2, 50), kPaper);
        bool bubble = false;
        for (int x = 20; x < right; ++x)
            bubble = bubble || canvas.At(x, 22) != kPaper;
        EXPECT_TRUE(bubble);
    }
    SetShadowOption(true);
    component->m_caption = CString();
    rig::Canvas bare(240, 200);
    component->DrawAt(&bare.g, Gdiplus::PointF(2, 3), 10);
    for (int x = 0; x < 240; ++x)
        ASSERT_EQ(bare.At(x, 22), kPaper) << x;
}
