// Colour and bitmap connectors of a Ruby component on a headless engine: a Colour input reaches
// the script as a Color holding a copy, and Colour and Bitmap pulls of an output answer the
// objects' own values (a script that changes the object changes what the engine sees), or null
// for anything else.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/TimedEventScheduler.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Bitmap.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "tests/ruby/RubyNet.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
class ColourSource : public CInst
{
  public:
    explicit ColourSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeColour, 2, 3);
    }
    void Fire() { m_outputs[0]->L2R_TriggerId(NewStamp()); }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &colour; }
    ColourValue colour;
};

struct ColourNet : RubyTest::RubyNet<ColourSource>
{
    ColourNet(int outType, const char* code)
        : RubyNet(kConnectorTypeColour, outType, code,
                  [](TestEngine& t, int) { return new ColourSource(t.root); })
    {
    }
};

std::string Eval(const char* code)
{
    return RubyTest::EvalOnRuby(code);
}
} // namespace

TEST(RubyColourConnectors, ColourInAndOutAndTheBitmapPull)
{
    struct Row
    {
        const char* code;
        uint32_t in;
        bool answers;
        uint32_t out;
    };
    const Row rows[] = {
        {"a = @in.getARGB; output Color.new(a[0], a[3], a[2], a[1])", 0x80102030u, true,
         0x80302010u},
        {"$kept = Color.new(1, 2, 3); output $kept", 0, true, 0xFF010203u},
        {"output 5", 0, false, 0},
        {"output Class.new(Color).new(1)", 0, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        ColourNet net(kConnectorTypeColour, row.code);
        net.source->colour.argb = row.in;
        net.source->Fire();
        const ColourValue* got = net.sink->GetInput(0)->R2L_GetColor(net.sink->NewStamp());
        ASSERT_EQ(got != nullptr, row.answers);
        if (got)
        {
            EXPECT_EQ(got->argb, row.out);
        }
    }
    // The pull answers the object itself: a later change shows through.
    ColourNet net(kConnectorTypeColour, "$kept = Color.new(1, 2, 3); output $kept");
    net.source->Fire();
    const ColourValue* held = net.sink->GetInput(0)->R2L_GetColor(net.sink->NewStamp());
    ASSERT_NE(held, nullptr);
    Eval("$kept.setARGB(9, 8, 7)");
    EXPECT_EQ(held->argb, 0xFF090807u);
    // The input's colour reached the script as a copy.
    ColourNet copy(kConnectorTypeColour, "$seen = @in; output @in");
    copy.source->colour.argb = 0xFF445566u;
    copy.source->Fire();
    copy.source->colour.argb = 0;
    EXPECT_EQ(Eval("$seen.getARGB.inspect"), "[255, 68, 85, 102]");
}

TEST(RubyColourConnectors, ABitmapPullAnswersTheObjectsOwnBitmap)
{
    RubyTest::StartHost();
    Gdiplus::Bitmap image(4, 2);
    const Gdiplus::Bitmap* own = nullptr;
    RubyTest::OnRuby(
        [&]
        {
            const RubyValue copy = BitmapToRuby(image);
            RubyTest::SetGlobal("src", copy);
            own = RubyToBitmap(copy);
        });
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &image); // the script's bitmap is a copy
    for (const char* code : {"output $src", "output 'x'"})
    {
        SCOPED_TRACE(code);
        ColourNet net(kConnectorTypeBitmap, code);
        net.source->Fire();
        const Gdiplus::Bitmap* got = net.sink->GetInput(0)->R2L_GetBitmap(net.sink->NewStamp());
        EXPECT_EQ(got, std::string(code) == "output $src" ? own : nullptr);
    }
}
