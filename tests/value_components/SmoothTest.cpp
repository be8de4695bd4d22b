// The drawing quality view: the table of smoothing modes and text hints downstream, and the
// graphics' own settings back after the pass.
#include "components/values/CInstSmooth.h"
#include "engine/CInOutSymbol.h"
#include "engine/ComponentFactory.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modeltest;

namespace
{
// Records the settings it is drawn with.
class DrawProbe : public CInst
{
  public:
    explicit DrawProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeView, 0, 3);
    }
    // The settings are read during the call, because the component under test puts the old ones
    // back once its downstream drawing is done.
    void L2R_Draw(uint32_t, Gdiplus::Graphics* g, float, float, float, int,
                  const Gdiplus::RectF*) override
    {
        smoothing = g->GetSmoothingMode();
        hint = g->GetTextRenderingHint();
        ++draws;
    }
    Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeInvalid;
    // This start value is also what the 0, 0 row expects, so the draw count is needed to prove
    // that the probe was reached at all.
    Gdiplus::TextRenderingHint hint = Gdiplus::TextRenderingHintSystemDefault;
    int draws = 0;
};

TEST(Smooth, SetsTheQualityDownstreamAndRestoresIt)
{
    // One row of input states and the settings the probe must see. An unlinked input gets its own
    // value because it does not always act like a linked false.
    struct Case
    {
        int smooth;    // -1: unlinked
        int clearType; // -1: unlinked
        Gdiplus::SmoothingMode mode;
        Gdiplus::TextRenderingHint hint;
    };
    // With smoothing off, an unlinked ClearType input gives the ClearType hint, but a linked false
    // gives the system default. With smoothing on, unlinked gives plain antialiasing. A linked
    // true gives the ClearType hint in both states.
    const Case cases[] = {
        {-1, -1, Gdiplus::SmoothingModeNone, Gdiplus::TextRenderingHintClearTypeGridFit},
        {1, -1, Gdiplus::SmoothingModeHighQuality, Gdiplus::TextRenderingHintAntiAlias},
        {1, 1, Gdiplus::SmoothingModeHighQuality, Gdiplus::TextRenderingHintClearTypeGridFit},
        {0, 0, Gdiplus::SmoothingModeNone, Gdiplus::TextRenderingHintSystemDefault},
        {0, 1, Gdiplus::SmoothingModeNone, Gdiplus::TextRenderingHintClearTypeGridFit},
    };
    for (const Case& c : cases)
    {
        // A new engine for each row keeps the links of one case out of the next.
        TestEngine t;
        auto* smooth =
            dynamic_cast<CInstSmooth*>(CreateComponentById(224, &t.engine, t.root, 0, 0));
        ASSERT_NE(smooth, nullptr);
        Place(t.root, smooth);
        auto* probe = Place(t.root, new DrawProbe(t.root));
        Wire(t.root, smooth, 0, probe, 0);
        if (c.smooth >= 0)
        {
            auto* s = Place(t.root, new TestSource(t.root, kBoolean));
            s->b = c.smooth != 0;
            Wire(t.root, s, 0, smooth, 1);
        }
        if (c.clearType >= 0)
        {
            auto* s = Place(t.root, new TestSource(t.root, kBoolean));
            s->b = c.clearType != 0;
            Wire(t.root, s, 0, smooth, 2);
        }
        Gdiplus::Bitmap bitmap(4, 4);
        Gdiplus::Graphics g(&bitmap);
        // No row of the table expects this mode or the hint set after it. The probe therefore
        // cannot pass on settings left unchanged, and the checks after the draw cannot pass on
        // settings left behind by the component.
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        smooth->L2R_Draw(1, &g, 0, 0, 8, 0, nullptr);
        EXPECT_EQ(probe->draws, 1);
        // The two input values are printed on failure to name the row, for example "1-1" for
        // smoothing on and ClearType unlinked.
        EXPECT_EQ(probe->smoothing, c.mode) << c.smooth << c.clearType;
        EXPECT_EQ(probe->hint, c.hint) << c.smooth << c.clearType;
        EXPECT_EQ(g.GetSmoothingMode(), Gdiplus::SmoothingModeAntiAlias);
        EXPECT_EQ(g.GetTextRenderingHint(), Gdiplus::TextRenderingHintAntiAliasGridFit);
    }
}
} // namespace
