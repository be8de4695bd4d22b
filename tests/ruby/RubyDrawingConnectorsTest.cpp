// Pen, Font, StringFormat and Bitmap connectors of a Ruby component on a headless engine: an
// edit box (or a test bitmap source) feeds a Ruby input, the script sees a Pen, Font,
// StringFormat or Bitmap object holding a copy, and a test sink pulls the component's output,
// which answers the description of the Pen, Font or StringFormat object in @outs (null for
// anything else).
#include "components/ruby/CInstRubyEdit.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "engine/TimedEventScheduler.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "tests/ruby/RubyNet.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

using namespace modeltest;

namespace
{
class BitmapSource : public CInst
{
  public:
    explicit BitmapSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeBitmap, 2, 3);
    }
    void Fire() { m_outputs[0]->L2R_TriggerId(NewStamp()); }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int) override { return bitmap.get(); }
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

template <class Source> struct DrawingNet : RubyTest::RubyNet<Source>
{
    DrawingNet(int inType, int outType, const char* code)
        : RubyTest::RubyNet<Source>(inType, outType, code, &DrawingNet::Make)
    {
    }
    static Source* Make(TestEngine& t, int);
    CInstInput* SinkInput() { return this->sink->m_inputs[0]; }
    uint32_t Stamp() { return this->sink->NewStamp(); }
};

template <> CInstAllEdit* DrawingNet<CInstAllEdit>::Make(TestEngine& t, int)
{
    auto* box = dynamic_cast<CInstAllEdit*>(CreateComponentById(88, &t.engine, t.root, 4, 4));
    EXPECT_NE(box, nullptr);
    return box;
}

template <> BitmapSource* DrawingNet<BitmapSource>::Make(TestEngine& t, int)
{
    return new BitmapSource(t.root);
}

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The answer of the sink's pull of the type as one text ("null" for none); each description
// also builds its drawing object, whose status must be the description's.
std::string PullText(DrawingNet<CInstAllEdit>& net, int type)
{
    CInstInput* in = net.SinkInput();
    switch (type)
    {
    case kConnectorTypePen:
        if (const PenValue* p = in->R2L_GetPen(net.Stamp(), 8.0f))
        {
            EXPECT_EQ(CreateGdiplusPen(*p)->GetLastStatus(), p->status);
            return Text("%08X %g %d %d", p->colour, double(p->width), p->dashStyle, p->status);
        }
        return "null";
    case kConnectorTypeFont:
        if (const FontValue* f = in->R2L_GetFont(net.Stamp(), 8.0f))
        {
            EXPECT_EQ(CreateGdiplusFont(*f)->GetLastStatus(), f->status);
            return Text("%s %g %d %d %d", f->family.GetString(), double(f->size), f->style, f->unit,
                        f->status);
        }
        return "null";
    case kConnectorTypeStringFormat:
        if (const StringFormatValue* s = in->R2L_GetStringFormat(net.Stamp()))
            return Text("%d %d %d %d", s->flags, s->alignment, s->lineAlignment, s->status);
        return "null";
    default:
        return "?";
    }
}
} // namespace

TEST(RubyDrawingConnectors, PenFontAndStringFormatInAndOut)
{
    constexpr int P = kConnectorTypePen, F = kConnectorTypeFont, S = kConnectorTypeStringFormat;
    struct Row
    {
        int inType;
        int outType;
        const char* boxText; // what the edit box feeding input 0 holds
        const char* code;
        const char* seen; // $seen after the trigger
        const char* pulled;
    };
    const Row rows[] = {
        // An input reaches the script as an object of its type, at zoom 1 (grid units); sent
        // on, the output answers its description (zoom not applied).
        {P, P, "RED,2,dot", "$seen = @in._dump(0); output @in", "255:255:0:0:2.000000",
         "FFFF0000 2 2 0"},
        {P, P, "(255:0:0:255),0.5,DashDotDot", "$seen = @in.class.name; output @in", "Pen",
         "FF0000FF 0.5 4 0"},
        {P, P, "", "p = Pen.new(Color.new(128, 1, 2, 3), 0.25); p.setDashStyle(1); output p", "nil",
         "80010203 0.25 1 0"},
        // A pen that fills with a gradient has no colour of its own: opaque black.
        {P, P, "",
         "p = Pen.new(Color.new(9), 3); p.setBrush(LinearGradientBrush.new([0, 0, 1, 1], "
         "Color.new(9), Color.new(7), 0, false)); output p",
         "nil", "FF000000 3 0 0"},
        {F, F, "Courier New,1.5,bold italic", "$seen = @in._dump(0); output @in",
         "Courier New:1.500000:3", "Courier New 1.5 3 2 0"},
        {F, F, "", "output Font.new('Arial', 2, 1)", "nil", "Arial 2 1 2 0"},
        {F, F, "No Such Family Anywhere,2,strike", "$seen = @in._dump(0); output @in",
         "No Such Family Anywhere:2.000000:8", "No Such Family Anywhere 2 8 2 14"},
        {S, S, "nowrap vert,centre,bottom", "$seen = @in._dump(0); output @in", "4098:1:2",
         "4098 1 2 0"},
        {S, S, "",
         "f = StringFormat.new; f.setAlignment(2); f.setLineAlignment(1); $seen = f._dump(0); "
         "output f",
         "0:2:1", "0 2 1 0"},
        // Anything but an object of exactly the output's class answers null.
        {P, P, "RED,1", "output 5", "nil", "null"},
        {P, P, "RED,1", "output nil", "nil", "null"},
        {P, P, "RED,1", "output Class.new(Pen).new", "nil", "null"},
        {F, F, "Arial,1", "output Class.new(Font).new('Arial', 1, 0)", "nil", "null"},
        {S, S, "", "output 'far'", "nil", "null"},
        {P, F, "RED,1", "output @in", "nil", "null"},
        {F, S, "Arial,1", "output @in", "nil", "null"},
        {S, P, "", "output @in", "nil", "null"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        SCOPED_TRACE(row.boxText);
        // The first run, before the box sends anything, has no input yet.
        const std::string code = std::string("if @in\n") + row.code + "\nend";
        DrawingNet<CInstAllEdit> net(row.inType, row.outType, code.c_str());
        RubyTest::EvalOnRuby("$seen = nil");
        net.source->m_text = row.boxText;
        net.source->SendText();
        EXPECT_STREQ(net.ruby->GetErrorText().GetString(), "");
        EXPECT_EQ(RubyTest::EvalOnRuby("$seen.inspect"),
                  std::string(row.seen) == "nil" ? "nil" : "\"" + std::string(row.seen) + "\"");
        EXPECT_EQ(PullText(net, row.outType), row.pulled);
    }
}

TEST(RubyDrawingConnectors, APullDescribesTheObjectAsItIsThenAndTheEventMethodSeesTheInput)
{
    // Each pull describes the object at that moment: a later change shows in the next pull.
    DrawingNet<CInstAllEdit> net(kConnectorTypePen, kConnectorTypePen,
                                 "$kept = Pen.new(Color.new(1, 2, 3), 1); output $kept");
    net.source->SendText();
    EXPECT_EQ(PullText(net, kConnectorTypePen), "FF010203 1 0 0");
    RubyTest::EvalOnRuby("$kept.setWidth(6); $kept.setColor(Color.new(4, 5, 6))");
    EXPECT_EQ(PullText(net, kConnectorTypePen), "FF040506 6 0 0");
    // Beyond @outs, or before anything was sent: null.
    DrawingNet<CInstAllEdit> quiet(kConnectorTypeFont, kConnectorTypeFont, "1");
    EXPECT_EQ(PullText(quiet, kConnectorTypeFont), "null");

    // A script with an event method receives the object as the value, and in @in.
    DrawingNet<CInstAllEdit> event(kConnectorTypeFont, kConnectorTypeFont,
                                   "def event(i, v, t)\n $seen = [i.index, v._dump(0), "
                                   "@in.equal?(v), @in._dump(0)]\n output v\nend");
    event.source->m_text = "Arial,3";
    event.source->SendText();
    EXPECT_EQ(RubyTest::EvalOnRuby("$seen.inspect"),
              "[0, \"Arial:3.000000:0\", false, \"Arial:3.000000:0\"]");
    EXPECT_EQ(PullText(event, kConnectorTypeFont), "Arial 3 0 2 0");
}

TEST(RubyDrawingConnectors, AnInputThatAnswersNoneReachesTheScriptAsNil)
{
    RubyTest::StartHost();
    EngineLock lock;
    TestEngine t;
    auto* ruby = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    ruby->SetCode("$seen = @in.inspect");
    for (int type : {kConnectorTypePen, kConnectorTypeFont, kConnectorTypeStringFormat})
    {
        SCOPED_TRACE(type);
        ruby->SetInputType(0, kConnectorTypeString); // the input is "" now
        EXPECT_EQ(RubyTest::EvalOnRuby("$seen"), "\"\"");
        ruby->SetInputType(0, type); // re-read: nothing linked answers a value
        EXPECT_EQ(RubyTest::EvalOnRuby("$seen"), "nil");
    }
}

TEST(RubyDrawingConnectors, ABitmapInputReachesTheScriptAsACopy)
{
    struct Row
    {
        int width, height; // 0: the source answers null
        const char* seen;
    };
    const Row rows[] = {
        {3, 2, "[3, 2, true]"},
        {1, 5, "[1, 5, true]"},
        {0, 0, "nil"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.seen);
        DrawingNet<BitmapSource> net(kConnectorTypeBitmap, kConnectorTypeBitmap,
                                     "$seen = @in && [@in.widthPixels, @in.heightPixels, "
                                     "@in.is_a?(Bitmap)]; output @in");
        if (row.width)
        {
            net.source->bitmap = std::make_unique<Gdiplus::Bitmap>(row.width, row.height);
            net.source->bitmap->SetPixel(0, 0, Gdiplus::Color(0xFF102030u));
        }
        net.source->Fire();
        EXPECT_EQ(RubyTest::EvalOnRuby("$seen.inspect"), row.seen);
        const Gdiplus::Bitmap* got = net.SinkInput()->R2L_GetBitmap(net.Stamp());
        if (!row.width)
        {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_NE(got, net.source->bitmap.get()); // the script's own copy
        EXPECT_EQ(got->GetPixelFormat(), net.source->bitmap->GetPixelFormat());
        // The copy has the source's pixels, and the source's later changes do not reach it.
        net.source->bitmap->SetPixel(0, 0, Gdiplus::Color(0xFFFFFFFFu));
        net.source->bitmap.reset();
        Gdiplus::Color pixel;
        got->GetPixel(0, 0, &pixel);
        EXPECT_EQ(pixel.GetValue(), 0xFF102030u);
    }
}
