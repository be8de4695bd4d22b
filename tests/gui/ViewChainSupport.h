// Test helpers for view-chain elements: a view above the element (answers the view area, the
// window area and the module GUI, records what travels up) and an item below it (records the
// draw passes, mouse events, position queries and collections that travel down; can draw a
// line or fill a rectangle given in grid units, as a drawing component does).
#pragma once

#include "tests/support/ModelTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CMouseEventInfo.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace viewtest
{
// The connector type given to the view pins of Above, Below and the test elements.
constexpr int kView = kConnectorTypeView;

// Logs a short name for each call that reaches it and keeps copies of the rectangles and zooms it
// is given. The names are compared as strings with the ones the tests expect, so renaming one here
// means changing the tests too.
class Above : public CInst
{
  public:
    explicit Above(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        // This is output 0, the pin the tests wire the next element to and start downward calls
        // from.
        AppendOutput(kView, 4, 3);
    }
    // Copies the rectangle while the call runs, because an element may hand up a temporary or
    // change its rectangle afterwards. The pointer must not be null. The answer points at a
    // member, so it stays valid as long as this object does.
    WndArea* R2L_GetWndArea(uint32_t, Gdiplus::RectF* rect, float zoom, int) override
    {
        log.push_back("wndArea");
        wndRects.push_back(*rect);
        wndZooms.push_back(zoom);
        return &wnd;
    }
    void R2L_SetMouseCapture(uint32_t, CLink*, int) override { log.push_back("setCapture"); }
    void R2L_ClearMouseCapture(uint32_t, int) override { log.push_back("clearCapture"); }
    void R2L_Invalidate(uint32_t, int) override { log.push_back("invalidate"); }
    void R2L_InvalidateRect(uint32_t, Gdiplus::RectF* rect, int) override
    {
        log.push_back("invalidateRect");
        rects.push_back(*rect);
    }
    // The query is logged before hasArea is looked at, so a refused query shows up as well. The
    // answer is a fresh copy of area in answered: a caller that writes through the pointer cannot
    // spoil the value the test set, but a second query overwrites the first answer.
    ViewArea* R2L_GetViewArea(uint32_t, int) override
    {
        log.push_back("viewArea");
        if (!hasArea)
            return nullptr;
        answered = area;
        return &answered;
    }
    // Answers null until a test sets gui, which is how the case of no module GUI above is
    // produced.
    CInstModuleGui* R2L_GetModuleGui(uint32_t, int) override
    {
        log.push_back("moduleGui");
        return gui;
    }
    bool hasArea = true;
    Area area{0, 0, 40, 30};
    Area answered;
    WndArea wnd;
    CInstModuleGui* gui = nullptr;
    std::vector<std::string> log;
    std::vector<Gdiplus::RectF> rects;
    std::vector<Gdiplus::RectF> wndRects;
    std::vector<float> wndZooms;
};

// A position as it arrived, used for draw offsets, mouse events and position queries alike.
struct Seen
{
    float x;
    float y;
};

class Below : public CInst
{
  public:
    // The shared list is optional and not owned. Several items given the same list write to it in
    // call order, which makes the order between siblings visible.
    explicit Below(CInstCustom* parent, std::vector<std::string>* shared = nullptr,
                   std::string name = "below")
        : CInst(0, nullptr, parent, 0, 0), m_shared(shared), m_name(std::move(name))
    {
        AppendInput(kView, 0, 3);
    }
    // Records first, draws second and calls onDraw last, so the callback already finds this pass
    // at the end of each list.
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int,
                  const Gdiplus::RectF* clip) override
    {
        Note("draw");
        stamps.push_back(stamp);
        offsets.push_back({x, y});
        zooms.push_back(zoom);
        // A null clip is stored as (-1, -1, -1, -1), which keeps this list the same length as
        // stamps.
        repaint.push_back(clip ? *clip : Gdiplus::RectF(-1, -1, -1, -1));
        // Without graphics there is no transform to read, so transforms gets no entry and can be
        // shorter than stamps.
        if (g)
        {
            Gdiplus::Matrix m;
            g->GetTransform(&m);
            float e[6];
            m.GetElements(e);
            transforms.push_back(std::vector<float>(e, e + 6));
        }
        if (g && fill)
        {
            Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
            // Grid units become world units as grid * zoom - offset: the default area {1, 1, 2, 2}
            // at zoom 8 and offset 0 fills 16 by 16 from (8, 8). The world transform of g then
            // applies on top.
            g->FillRectangle(&brush, fillArea.x * zoom - x, fillArea.y * zoom - y,
                             fillArea.width * zoom, fillArea.height * zoom);
        }
        if (g && line)
        {
            // The pen width grows with the zoom, 2 units at zoom 8 and 4 at zoom 16.
            Gdiplus::Pen pen(Gdiplus::Color(colour), 0.25f * zoom);
            g->DrawLine(&pen, lineFrom.X * zoom - x, lineFrom.Y * zoom - y, lineTo.X * zoom - x,
                        lineTo.Y * zoom - y);
        }
        if (onDraw)
            onDraw();
    }
    // Keeps the coordinates as they are at this moment, since an element may put the outer ones
    // back once the call returns. With stop set, the flag is written into the caller's event and
    // stays there after the call.
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        Note("mouse");
        events.push_back({event->m_x, event->m_y});
        if (stop)
            event->m_stop = 1;
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, Gdiplus::PointF* point, int) override
    {
        Note("position");
        points.push_back({point->X, point->Y});
        // The marker's address only stands for "not null". Callers may compare the pointer but
        // must never read through it.
        return answer ? reinterpret_cast<MousePositionInfo*>(&marker) : nullptr;
    }
    void L2R_GetGuiItems(uint32_t, GuiItemList* items, int) override
    {
        Note("guiItems");
        // The record starts with an empty transform list; the elements the call came through add
        // theirs afterwards, which gives the order innermost first.
        items->push_back(GuiItemSelection{gui, {}});
    }
    void L2R_GetWirelessOuts(int, CInstList* outs, int) override
    {
        Note("wirelessOuts");
        outs->push_back(this);
    }
    void L2R_ViewAreaChanged(uint32_t, int) override { Note("viewAreaChanged"); }
    void L2R_TriggerId(uint32_t, int) override { Note("trigger"); }

    // Pulls through the element above, as a component below it does.
    ViewArea* ViewAreaAbove() { return m_inputs[0]->R2L_GetViewArea(NewStamp()); }
    // Takes the rectangle by value, so whatever happens through the pointer changes only this
    // copy.
    void InvalidateRect(Gdiplus::RectF r) { m_inputs[0]->R2L_InvalidateRect(NewStamp(), &r); }

    // The item's own log gets the bare name, the shared one a prefixed name such as "first:draw".
    void Note(const char* what)
    {
        log.push_back(what);
        if (m_shared)
            m_shared->push_back(m_name + ":" + what);
    }
    bool fill = false;
    bool line = false;
    Area fillArea{1, 1, 2, 2};
    Gdiplus::PointF lineFrom{5, 5};
    Gdiplus::PointF lineTo{10, 5};
    Gdiplus::ARGB colour = 0xFF000000;
    bool stop = false;
    bool answer = true;
    int marker = 0;
    CInstModuleGui* gui = nullptr;
    std::function<void()> onDraw;
    std::vector<std::string> log;
    std::vector<uint32_t> stamps;
    std::vector<Seen> offsets;
    std::vector<float> zooms;
    std::vector<Gdiplus::RectF> repaint;
    std::vector<std::vector<float>> transforms;
    std::vector<Seen> events;
    std::vector<Seen> points;

  private:
    std::vector<std::string>* m_shared;
    std::string m_name;
};

// A float (or int) source whose value the test sets.
class Value : public CInst
{
  public:
    // The type only picks the connector; the three getters all read the same float. The integer
    // getter cuts off the fraction, so 2.7 is read as 2.
    explicit Value(CInstCustom* parent, float v = 0, int type = kConnectorTypeFloat)
        : CInst(0, nullptr, parent, 0, 0), value(v)
    {
        AppendOutput(type, 4, 3);
    }
    float R2L_GetFloat(uint32_t, int) override { return value; }
    int R2L_GetInt(uint32_t, int) override { return static_cast<int>(value); }
    bool R2L_GetBoolean(uint32_t, int) override { return value != 0; }
    float value;
};

// An area source; `none` answers null.
class AreaSource : public CInst
{
  public:
    explicit AreaSource(CInstCustom* parent, Area a = {}) : CInst(0, nullptr, parent, 0, 0), area(a)
    {
        AppendOutput(kConnectorTypeArea, 4, 3);
    }
    // Counts the pull before looking at none, so queries answered with null are counted too.
    AreaValue* R2L_GetArea(uint32_t, int) override
    {
        ++pulls;
        if (none)
            return nullptr;
        answered = area;
        return &answered;
    }
    Area area;
    Area answered;
    bool none = false;
    int pulls = 0;
};

// A NaN differs from every value, itself included, so it can mark a missing link while 0 stays
// usable as a real input.
constexpr float kUnlinked = __builtin_nanf("");

// A component of the type, made by the factory, in the engine's root module.
template <class T> T* Make(modeltest::TestEngine& t, int typeId)
{
    // The cast is unchecked, so typeId has to be the id of T.
    return modeltest::Place(t.root,
                            static_cast<T*>(CreateComponent(t.root, typeId, &t.engine, 0, 0)));
}

// above -> element (made by the factory) -> below, with float sources on the element's inputs
// 1, 2, ... (kUnlinked leaves one unlinked).
struct Rig
{
    // Element input 0 is the view, so inputs[i] goes to pin i + 1: {10, 5, 4, kUnlinked} links
    // pins 1 to 3 and leaves pin 4 open. Unlinked entries add nothing to sources, so an index into
    // sources matches the input list only up to the first gap.
    template <class T> T* Build(int typeId, std::vector<float> inputs)
    {
        using namespace modeltest;
        above = Place(t.root, new Above(t.root));
        T* e = Make<T>(t, typeId);
        element = e;
        below = Place(t.root, new Below(t.root));
        Wire(t.root, above, 0, e, 0);
        Wire(t.root, e, 0, below, 0);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] == inputs[i])
            {
                sources.push_back(Place(t.root, new Value(t.root, inputs[i])));
                Wire(t.root, sources.back(), 0, e, int(i) + 1);
            }
        return e;
    }
    modeltest::TestEngine t;
    Above* above = nullptr;
    CInst* element = nullptr;
    Below* below = nullptr;
    std::vector<Value*> sources;
};

// Runs the numpy transcription with one argument per case and compares the numbers it prints
// with each case's numbers, in order.
inline void ExpectMatchesOracle(const char* script, const std::vector<std::string>& args,
                                const std::vector<std::vector<double>>& actual)
{
    // The script's output is read as one stream of numbers, so args and actual must list the cases
    // in the same order and with the same count of numbers per case.
    std::istringstream expected(utilstest::RunPython(script, args));
    for (size_t i = 0; i < actual.size(); ++i)
        for (double a : actual[i])
        {
            double e = 0;
            // Ends only this helper when the numbers run out; the calling test goes on, already
            // marked as failed.
            ASSERT_TRUE(expected >> e) << "case " << i;
            EXPECT_NEAR(a, e, 1e-3) << "case " << i;
        }
}
} // namespace viewtest
