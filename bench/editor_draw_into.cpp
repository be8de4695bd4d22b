// Drawing code bodies without a window, as the schematic does on every repaint: 50 editors of
// 30 coloured assembler lines each (the code parser's colours), each drawn into its own body
// rectangle of one picture with DrawInto, against a hand-written Pango loop that fills the
// same rectangles white and shows the same lines in the same colour runs through one reused
// layout (the reference; the two alternated in one run). Counter "ratio": DrawInto / hand
// loop; the target is at most 2.
#include "bench/HandPango.h"
#include "bench/NsPerCall.h"
#include "code/editor/CodeParser.h"
#include "components/gui/CMultiLineEditor.h"
#include "platform/gdiplus/Gdiplus.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBodies = 50;
constexpr int kLines = 30;
constexpr int kColumns = 10;
constexpr float kZoom = 4.0f; // an 8-pixel font; bodies narrower than 160 pixels: no margin
constexpr int kBodyWidth = 150;

// Builds one program of kLines lines. The number n shifts both the choice of line and the index
// put in it, so neighbouring bodies differ. For n = 0, line i = 2 takes the third pattern and 14 %
// 16, giving "addps xmm0, u[14];".
std::string Body(int n)
{
    const char* lines[] = {"movaps xmm0, a;", "mulps xmm0, s;",     "addps xmm0, u[%];",
                           "mov eax, k[%];",  "add eax, %;",        "movaps u[%], xmm0;",
                           "fld u[%];",       "fadd st(0), st(1);", "shufps xmm1, xmm1, 0x1B;"};
    std::string t = "streamin a; streamout y; float s = 0.5, u[64]; int k[16];\r\n";
    // Counting starts at 1 because the declarations are the first line. The last line gets no line
    // break, as that would add an empty 31st line and upset the check on the colour count below.
    for (int i = 1; i < kLines; ++i)
    {
        std::string line = lines[(i + n) % 9];
        const size_t at = line.find('%');
        // The index stays within 0 to 15, so it fits both k[16] and u[64]. Patterns without a
        // placeholder are used as they are.
        if (at != std::string::npos)
            line.replace(at, 1, std::to_string((i * 7 + n) % 16));
        t += line + (i + 1 < kLines ? "\r\n" : "");
    }
    return t;
}

// Fixes the parser to assembler mode and ignores its error reports, since only the colours matter
// here.
struct CodeOwner final : ICodeParserOwner
{
    int GetCodeMode() const override { return CCodeParser::kAssemblerMode; }
    void ClearCodeError() override {}
    void SetCodeError() override {}
};

// Gives the editors their parser without owning it. One Owner and one parser serve all 50 editors,
// so both are declared before the editors and outlive them.
struct Owner final : IEmbeddedEditor
{
    explicit Owner(CMultiLineEditorParser* p) : parser(p) {}
    CMultiLineEditorParser* GetParser() override { return parser; }
    // 2 * 4 = 8, the same size the line height and the hand loop's font are taken from.
    float GetEditorZoom() override { return 2 * kZoom; }
    void OnEditorTextChanged() override {}
    void CloseEditor(const CMultiLineStateData&, const CMultiLineStateData&) override {}
    CMultiLineEditorParser* parser;
};

void BM_DrawInto50Bodies(benchmark::State& state)
{
    CodeOwner code;
    CCodeParser parser(code);
    Owner owner(&parser);
    std::vector<std::unique_ptr<CMultiLineEditor>> editors;
    for (int n = 0; n < kBodies; ++n)
    {
        auto e = std::make_unique<CMultiLineEditor>(&owner);
        CMultiLineStateData s;
        s.m_text = Body(n);
        e->SetState(s);
        e->Reparse();
        editors.push_back(std::move(e));
    }
    // The comma operator sets the font before the line height is read, so lh belongs to the
    // 8-pixel font.
    const int lh = (editors[0]->SetFont(CMultiLineEditor::kFace, int(2 * kZoom + 0.5f)),
                    editors[0]->LineHeight());
    const int bodyHeight = kLines * lh;
    const int width = kColumns * (kBodyWidth + 4);
    const int height = (kBodies / kColumns) * (bodyHeight + 4);
    std::vector<PixelRect> areas;
    for (int n = 0; n < kBodies; ++n)
    {
        // Ten bodies to a row with a gap of 4 pixels. Body 23 is in column 3 of row 2, so its x is
        // 3 * 154 = 462.
        const int x = (n % kColumns) * (kBodyWidth + 4), y = (n / kColumns) * (bodyHeight + 4);
        areas.push_back(PixelRect{x, y, x + kBodyWidth, y + bodyHeight});
    }
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    Gdiplus::Graphics g(pixels.data(), width, height, width * 4);
    auto drawInto = [&]
    {
        for (int n = 0; n < kBodies; ++n)
            editors[size_t(n)]->DrawInto(&g, &areas[size_t(n)], kZoom);
        benchmark::DoNotOptimize(pixels.data());
    };

    // The reference: the same runs through one layout on a Cairo surface of its own.
    std::vector<uint32_t> own(pixels.size());
    // The surface draws straight into the vector's memory and does not own it, so own has to
    // outlive it. The row length is width * 4 bytes, as for the picture above.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(own.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    benchtext::SetUnhintedFont(layout, "Liberation Mono", int(2 * kZoom + 0.5f));
    const float cw = editors[0]->CharWidth();
    auto handLoop = [&]
    {
        for (int n = 0; n < kBodies; ++n)
        {
            const PixelRect& a = areas[size_t(n)];
            // Save and restore confine the clip to one body. Clips only ever shrink by
            // intersection, so without the restore the second body, which lies outside the first,
            // would get nothing drawn.
            cairo_save(cr);
            cairo_rectangle(cr, a.left, a.top, a.right - a.left, a.bottom - a.top);
            cairo_clip(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // Black is used for characters that no colour run covers.
            cairo_set_source_rgb(cr, 0, 0, 0);
            const TextBuffer& b = editors[size_t(n)]->Buffer();
            const ColourRangeLines& colours = editors[size_t(n)]->GetLineColours();
            for (int line = 0; line < b.GetLineCount() && line < kLines; ++line)
            {
                const std::string& text = b.GetLine(line);
                PangoAttrList* attrs = pango_attr_list_new();
                if (size_t(line) < colours.size())
                    for (const ColourRange& r : colours[size_t(line)])
                    {
                        // The colour holds red in its lowest byte, then green, then blue. Pango
                        // wants 16 bits a channel, and the factor 257 maps 255 to exactly 65535.
                        PangoAttribute* fg =
                            pango_attr_foreground_new(guint16((r.m_colour & 0xFF) * 257),
                                                      guint16(((r.m_colour >> 8) & 0xFF) * 257),
                                                      guint16(((r.m_colour >> 16) & 0xFF) * 257));
                        fg->start_index = guint(r.m_start);
                        // m_end is the last character of the run, while Pango's end index is the
                        // first one after it. A run from 0 to 5 becomes 0 to 6.
                        fg->end_index = guint(r.m_end + 1);
                        pango_attr_list_insert(attrs, fg);
                    }
                pango_layout_set_text(layout, text.data(), int(text.size()));
                pango_layout_set_attributes(layout, attrs);
                // The layout keeps its own reference to the list, so ours is dropped here; without
                // this, a list would leak for every line drawn. The attributes inside belong to
                // the list.
                pango_attr_list_unref(attrs);
                cairo_move_to(cr, a.left + std::ceil(0.5f * cw), a.top + line * lh);
                pango_cairo_show_layout(cr, layout);
            }
            cairo_restore(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(own.data());
    };
    // An untimed draw comes first, so the checks look at editors that have been drawn once.
    drawInto();
    if (editors[0]->GetLineColours().size() != size_t(kLines) || editors[0]->HasMoreBelow())
        state.SkipWithError("the bodies are not coloured or do not fit");
    for (auto _ : state)
        drawInto();
    // The counters come from this alternated run and not from the loop above, which only feeds the
    // benchmark's own time.
    const RoundRobinResult r = RoundRobinNs(RoundRobinOptions{}, drawInto, handLoop);
    state.counters["draw_into_us"] = r.Ns(0) / 1e3;
    state.counters["hand_pango_us"] = r.Ns(1) / 1e3;
    state.counters["ratio"] = r.Ratio(0, 1);
    // The layout and the context go before the surface they draw on, and all three before the
    // pixel vector is freed at the end of the function.
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_DrawInto50Bodies)->Unit(benchmark::kMillisecond);
} // namespace
