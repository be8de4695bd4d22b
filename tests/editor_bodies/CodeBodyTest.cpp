// The code components' body in the editor: the rectangle, the text item under a point, the
// drawing (the box in the mode's colour, the white text area with the text, the grey scroll
// marks, the textured error border; read back from the PNG by PIL), and the editor states that
// undo and redo hand back.
#include "tests/editor_bodies/BodyTestSupport.h"

#include "code/dsp/DspTranslator.h"
#include "components/code/CInstStreamCode.h"
#include "components/gui/CMultiLineStateData.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr float kZoom = 8;
constexpr uint32_t kWhite = 0xFFFFFFFF, kGrey = 0xFF808080;
constexpr uint32_t kAssemblerGreen = 0xFF006000, kDspBlue = 0xFF000060;

CString Lines(int count)
{
    CString text;
    for (int i = 0; i < count; ++i)
        text += i ? "\r\n// line" : "// line";
    return text;
}

struct CompileAsYouTypeOff
{
    CompileAsYouTypeOff() { CInstStreamCode::SetCompileAsYouType(false); }
    ~CompileAsYouTypeOff() { CInstStreamCode::SetCompileAsYouType(true); }
};

struct CodeBody : testing::Test
{
    CInstStreamCode* Make(int16_t typeId, int x = 10, int y = 10)
    {
        EngineLock lock;
        return Place(t.root, new CInstStreamCode(typeId, &t.engine, t.root, x, y));
    }
    static int32_t Hit(CInstStreamCode* c, float x, float y)
    {
        const auto* hit = reinterpret_cast<const CInstStreamCode::TextItem*>(c->HitTest({x, y}));
        return hit ? hit->kind : 0;
    }
    TestEngine t;
};
} // namespace

TEST_F(CodeBody, TheRectangleAndTheTextItemFollowTheTextArea)
{
    CInstStreamCode* c = Make(154, 10, 12);
    struct Row
    {
        float w, h; // SetSize's arguments
        float zoom;
    };
    for (const Row& row : {Row{24, 20, 8}, Row{10, 12, 3.5f}, Row{30, 8, 1}})
    {
        c->SetSize(row.w, row.h);
        const float w = c->GetWidth(), h = c->GetHeight();
        ASSERT_EQ(w, row.w - 4);
        ASSERT_EQ(h, row.h - 2);
        const RectF r = c->GetRect(row.zoom);
        EXPECT_FLOAT_EQ(r.X, 9 * row.zoom);
        EXPECT_FLOAT_EQ(r.Y, 11 * row.zoom);
        EXPECT_FLOAT_EQ(r.Width, (w + 4) * row.zoom);
        EXPECT_FLOAT_EQ(r.Height, (h + 2) * row.zoom);
        // The text item: 1 <= x < w + 1 and 0 <= y < h.
        struct Probe
        {
            float x, y;
            int32_t kind;
        };
        const Probe probes[] = {
            {1.0f, 0.0f, 1},  {w + 0.99f, h - 0.01f, 1}, {w / 2, h / 2, 1},
            {0.99f, 1.0f, 0}, {w + 1.0f, 1.0f, 0},       {2.0f, -0.01f, 0},
            {2.0f, h, 0},     {-0.5f, 3.0f, 0},          {w + 2.0f, 1.0f, 0},
        };
        for (const Probe& p : probes)
            EXPECT_EQ(Hit(c, p.x, p.y), p.kind) << p.x << "," << p.y << " in " << w << "x" << h;
    }
}

TEST_F(CodeBody, DrawsTheBoxInTheModesColourTheTextAreaAndTheScrollMarks)
{
    bodytest::ShadowOff noShadow;
    const PointF at(2, 3);
    const float w = 20, h = 18;
    // Grid points: the box's left margin below the connectors' rows, the text area's right
    // part (no text reaches it), the centres of the two marks, and outside the box.
    const PointF box(at.X + 0.5f, at.Y + h - 1.0f), area(at.X + 1 + w - 3.0f, at.Y + h / 2);
    const PointF below(at.X + 1 + w - 0.5f - 0.3125f, at.Y + h - 0.5f - 0.42f);
    const PointF above(at.X + 1 + w - 0.5f - 0.3125f, at.Y + 0.5f + 0.42f);
    const PointF outside(at.X + w + 3.5f, at.Y + 2.0f);
    struct Row
    {
        int16_t typeId;
        CString text;
        int32_t topLine;
        uint32_t body, belowMark, aboveMark;
    };
    const Row rows[] = {
        {22, Lines(3), 0, kAssemblerGreen, kWhite, kWhite},
        {154, Lines(3), 0, kDspBlue, kWhite, kWhite},
        // more lines than the area shows: the mark below
        {154, Lines(40), 0, kDspBlue, kGrey, kWhite},
        // scrolled down: the mark above, and below while lines remain under the area
        {22, Lines(40), 5, kAssemblerGreen, kGrey, kGrey},
        {22, Lines(8), 5, kAssemblerGreen, kWhite, kGrey},
    };
    for (const Row& row : rows)
    {
        CInstStreamCode* c = Make(row.typeId);
        CMultiLineStateData state;
        state.m_text = row.text;
        state.m_topLine = row.topLine;
        c->SetData(&state);
        ASSERT_EQ(c->GetWidth(), w);
        ASSERT_EQ(c->GetHeight(), h);
        const bodytest::Picture picture = bodytest::Draw(c, at, kZoom, 240, 200);
        bodytest::ExpectPixels(picture,
                               {{box.X, box.Y, row.body},
                                {area.X, area.Y, kWhite},
                                {below.X, below.Y, row.belowMark},
                                {above.X, above.Y, row.aboveMark},
                                {outside.X, outside.Y, kWhite}},
                               kZoom);
        // The view draws the text into the area: dark pixels on the first shown line.
        int dark = 0;
        for (int y = int((at.Y) * kZoom); y < int((at.Y + 1.5f) * kZoom); ++y)
            for (int x = int((at.X + 1) * kZoom); x < int((at.X + 6) * kZoom); ++x)
                dark += (picture.words[size_t(y) * 240 + size_t(x)] & 0xFF) < 0x80;
        EXPECT_GT(dark, 10) << row.typeId << " top " << row.topLine;
    }

    // Without an engine (a toolbox picture) there are no marks.
    {
        EngineLock lock;
        CInstStreamCode loose(22, nullptr, nullptr, 0, 0);
        CMultiLineStateData state;
        state.m_text = Lines(40);
        state.m_topLine = 5;
        loose.SetData(&state);
        bodytest::ExpectPixels(bodytest::Draw(&loose, at, kZoom, 240, 200),
                               {{below.X, below.Y, kWhite}, {above.X, above.Y, kWhite}}, kZoom);
    }
}

TEST_F(CodeBody, AnErrorDrawsTheTexturedBorder)
{
    bodytest::ShadowOff noShadow;
    const PointF at(2, 3);
    CInstStreamCode* c = Make(22);
    // The box's last pixel row, at (y + h + 0.4) units, lies under the border's pen (a quarter
    // unit wide, over the edge) wherever the edge is straight.
    const int row = int((at.Y + c->GetHeight() + 0.4f) * kZoom);
    std::vector<std::pair<int, int>> edge;
    for (int x = int((at.X + 4) * kZoom); x < int((at.X + 4) * kZoom) + 16; ++x)
        edge.emplace_back(x, row);

    // No error: the box's green.
    for (const std::string& pixel :
         bodytest::ReadPixels(bodytest::Draw(c, at, kZoom, 240, 200), edge))
        EXPECT_EQ(pixel, "FF006000");

    // The colouring parser found an error: the red and white stripes of the error texture.
    c->SetCodeError();
    ASSERT_TRUE(c->DrawsTexturedBorder());
    int red = 0, white = 0;
    for (const std::string& pixel :
         bodytest::ReadPixels(bodytest::Draw(c, at, kZoom, 240, 200), edge))
    {
        red += pixel == "FFD42424";
        white += pixel == "FFFFFFFF";
    }
    EXPECT_EQ(red + white, int(edge.size()));
    EXPECT_GE(red, 4);
    EXPECT_GE(white, 2);
    // Cleared again, the border goes.
    c->ClearCodeError();
    for (const std::string& pixel :
         bodytest::ReadPixels(bodytest::Draw(c, at, kZoom, 240, 200), edge))
        EXPECT_EQ(pixel, "FF006000");
}

TEST_F(CodeBody, SetDataRestoresTheStateAndAssemblesOnce)
{
    const CompileAsYouTypeOff off; // an undo assembles whatever the setting says
    CInstStreamCode* c = Make(154);
    c->SetText("streamin a; streamout y; y = a;");
    ASSERT_EQ(c->GetInputCount(), 1);
    CMultiLineStateData state;
    state.m_text = "streamin a, b; streamout y, z;\r\ny = a + b;\r\nz = a - b;";
    state.m_lineFlags = {{1, 1}, {2, 0x10}};
    state.m_topLine = 2;
    const int compiles = c->GetCompileCount();
    {
        EngineLock lock;
        c->SetData(&state);
    }
    EXPECT_EQ(c->GetCompileCount(), compiles + 1);
    EXPECT_STREQ(c->GetText().GetString(), state.m_text.GetString());
    EXPECT_EQ(c->GetLineFlags(), state.m_lineFlags);
    EXPECT_EQ(c->GetTopLine(), 2);
    EXPECT_STREQ(c->GetCodeText().GetString(), Translate(state.m_text).GetString());
    // The code's connectors follow: two inputs, the listing and two outputs.
    EXPECT_EQ(c->GetInputCount(), 2);
    EXPECT_EQ(c->GetOutputCount(), 3);
    EXPECT_STREQ(c->GetOutput(2)->m_label.GetString(), "z");
    // The in-body view shows the state.
    CMultiLineStateData shown;
    c->GetPreview().GetState(shown);
    EXPECT_TRUE(shown.SameAs(state));
    // Another kind of state changes nothing.
    struct OtherState : CStateData
    {
        std::unique_ptr<CStateData> Clone() const override
        {
            return std::make_unique<OtherState>();
        }
    } other;
    c->SetData(&other);
    c->SetData(nullptr);
    EXPECT_EQ(c->GetCompileCount(), compiles + 1);
    EXPECT_STREQ(c->GetText().GetString(), state.m_text.GetString());

    // Without an engine the state comes back and nothing is assembled.
    CInstStreamCode loose(22, nullptr, nullptr, 0, 0);
    loose.SetData(&state);
    EXPECT_STREQ(loose.GetText().GetString(), state.m_text.GetString());
    EXPECT_EQ(loose.GetCompileCount(), 0);
}
