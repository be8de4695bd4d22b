// The view chain's pass-through: every chain operation crosses a view element (and a
// redraw-requesting element) unchanged, in its direction; the painting and mouse order of
// sibling links; the GUI-item records and their transforms.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstDrawRedraw.h"
#include "components/gui/CInstViewBase.h"
#include "schematic/CInstModuleGui.h"

#include <gtest/gtest.h>

using namespace modeltest;
using namespace viewtest;

namespace
{
// Gives a base class that is constructed directly, without the factory, the one view input and one
// view output a chain needs.
template <class Base> class Element : public Base
{
  public:
    explicit Element(CInstCustom* parent) : Base(0, nullptr, parent, 0, 0)
    {
        // The this-> is required: Base depends on the template parameter, so an unqualified name
        // would not be looked up in it.
        this->AppendInput(kView, 0, 3);
        this->AppendOutput(kView, 4, 3);
    }
};

// The counterpart of Rig for elements made from a class instead of a type id, and without any
// value inputs.
struct Chain
{
    template <class E> void Build()
    {
        above = Place(t.root, new Above(t.root));
        element = Place(t.root, new E(t.root));
        below = Place(t.root, new Below(t.root));
        Wire(t.root, above, 0, element, 0);
        Wire(t.root, element, 0, below, 0);
    }
    TestEngine t;
    Above* above = nullptr;
    CInst* element = nullptr;
    Below* below = nullptr;
};

// One chain call together with the end of the chain it has to reach.
struct Operation
{
    // Must be exactly the string that Above or Below logs for this call, since the log is compared
    // with it.
    const char* name;
    bool up; // arrives at the view above; else at the item below
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes in as arguments.
    void (*call)(CInst* element, Gdiplus::Graphics* g);
};

// The calls are made on the element itself, so each one crosses exactly one element. Where a call
// has an answer or fills a list, the lambda also checks that it came back; the module GUI answer
// is dropped because Above has none by default.
const Operation kOperations[] = {
    {"wndArea", true,
     [](CInst* e, Gdiplus::Graphics*)
     {
         Gdiplus::RectF r(1, 2, 3, 4);
         EXPECT_NE(e->R2L_GetWndArea(1, &r, 8, 0), nullptr);
     }},
    {"setCapture", true,
     [](CInst* e, Gdiplus::Graphics*) { e->R2L_SetMouseCapture(2, nullptr, 0); }},
    {"clearCapture", true, [](CInst* e, Gdiplus::Graphics*) { e->R2L_ClearMouseCapture(3, 0); }},
    {"position", false,
     [](CInst* e, Gdiplus::Graphics*)
     {
         Gdiplus::PointF p(1, 2);
         EXPECT_NE(e->L2R_GetMousePositionInfo(4, &p, 0), nullptr);
     }},
    {"invalidate", true, [](CInst* e, Gdiplus::Graphics*) { e->R2L_Invalidate(5, 0); }},
    {"invalidateRect", true,
     [](CInst* e, Gdiplus::Graphics*)
     {
         Gdiplus::RectF r(1, 2, 3, 4);
         e->R2L_InvalidateRect(6, &r, 0);
     }},
    {"guiItems", false,
     [](CInst* e, Gdiplus::Graphics*)
     {
         // The single entry is the one Below adds, which shows that the caller's own list was
         // passed down and not a copy.
         GuiItemList items;
         e->L2R_GetGuiItems(7, &items, 0);
         EXPECT_EQ(items.size(), 1u);
     }},
    {"mouse", false,
     [](CInst* e, Gdiplus::Graphics*)
     {
         CMouseEventInfo event(kMouseLeftDown, 1, 2, 8);
         e->L2R_MouseEvent(8, &event, 0);
     }},
    {"draw", false, [](CInst* e, Gdiplus::Graphics* g) { e->L2R_Draw(9, g, 1, 2, 8, 0, nullptr); }},
    {"wirelessOuts", false,
     [](CInst* e, Gdiplus::Graphics*)
     {
         CInstList outs;
         e->L2R_GetWirelessOuts(10, &outs, 0);
         EXPECT_EQ(outs.size(), 1u);
     }},
    {"viewArea", true,
     [](CInst* e, Gdiplus::Graphics*) { EXPECT_NE(e->R2L_GetViewArea(11, 0), nullptr); }},
    {"viewAreaChanged", false, [](CInst* e, Gdiplus::Graphics*) { e->L2R_ViewAreaChanged(12, 0); }},
    {"moduleGui", true, [](CInst* e, Gdiplus::Graphics*) { (void)e->R2L_GetModuleGui(13, 0); }},
};

// The base name only serves the failure messages, as the same table runs for several classes.
template <class E> void ExpectEveryOperationPasses(const char* base)
{
    // Declared before g, so the recording is still there when g, which was given its address, is
    // destroyed.
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    for (const Operation& op : kOperations)
    {
        // A new chain for every operation keeps the logs free of earlier calls.
        Chain c;
        c.Build<E>();
        op.call(c.element, g.get());
        // Exactly one entry is allowed, so a call that is lost, sent twice or accompanied by
        // another one fails. The log at the other end has to stay empty, which catches calls that
        // turn round or ask for something on the way.
        const std::vector<std::string> expected{op.name};
        EXPECT_EQ(op.up ? c.above->log : c.below->log, expected) << base << " " << op.name;
        EXPECT_TRUE((op.up ? c.below->log : c.above->log).empty()) << base << " " << op.name;
    }
}
} // namespace

TEST(ViewChain, EveryOperationCrossesAViewElementInItsDirection)
{
    ExpectEveryOperationPasses<Element<CInstViewBase>>("CInstViewBase");
    ExpectEveryOperationPasses<Element<CInstDrawRedraw>>("CInstDrawRedraw");
}

TEST(ViewChain, ArgumentsAndAnswersCrossUnchanged)
{
    Chain c;
    c.Build<Element<CInstViewBase>>();
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    const Gdiplus::RectF repaint(0, 0, 50, 60);
    // Every argument has a value of its own, so two swapped ones would be noticed. Stamp 77 has to
    // arrive as it is and not be replaced by a new one.
    c.element->L2R_Draw(77, g.get(), 3, 4, 16, 0, &repaint);
    ASSERT_EQ(c.below->stamps.size(), 1u);
    EXPECT_EQ(c.below->stamps[0], 77u);
    EXPECT_EQ(c.below->offsets[0].x, 3);
    EXPECT_EQ(c.below->offsets[0].y, 4);
    EXPECT_EQ(c.below->zooms[0], 16);
    EXPECT_EQ(c.below->repaint[0], repaint);
    c.above->area = Area{1, 2, 30, 20};
    ViewArea* a = c.below->ViewAreaAbove();
    ASSERT_NE(a, nullptr);
    // Compares addresses, not contents: a plain view element must hand back the pointer it got,
    // without a copy in between.
    EXPECT_EQ(a, &c.above->answered); // the producer's own record
    Gdiplus::RectF r(5, 6, 0, 2);     // a zero width goes up as it is
    // Stopping empty rectangles is not this element's job; the module GUI does that, as a later
    // test shows.
    c.element->R2L_InvalidateRect(1, &r, 0);
    EXPECT_EQ(c.above->rects.back(), r);
}

// Neither pin is linked here, so the upward queries and the downward position query all have to
// cope with having no partner.
TEST(ViewChain, AnUnlinkedViewInputAnswersNothing)
{
    TestEngine t;
    auto* element = Place(t.root, new Element<CInstViewBase>(t.root));
    Gdiplus::RectF r(0, 0, 1, 1);
    EXPECT_EQ(element->R2L_GetViewArea(1, 0), nullptr);
    EXPECT_EQ(element->R2L_GetModuleGui(1, 0), nullptr);
    EXPECT_EQ(element->R2L_GetWndArea(1, &r, 8, 0), nullptr);
    // This one goes down through the output, which has no links either.
    Gdiplus::PointF p(0, 0);
    EXPECT_EQ(element->L2R_GetMousePositionInfo(1, &p, 0), nullptr);
}

TEST(ViewChain, SiblingsPaintInLinkOrderAndSeeTheMouseInReverse)
{
    TestEngine t;
    // Both items write to this list, so it holds the calls in the order they really happened.
    std::vector<std::string> order;
    auto* above = Place(t.root, new Above(t.root));
    auto* element = Place(t.root, new Element<CInstViewBase>(t.root));
    auto* first = Place(t.root, new Below(t.root, &order, "first"));
    auto* second = Place(t.root, new Below(t.root, &order, "second"));
    Wire(t.root, above, 0, element, 0);
    Wire(t.root, element, 0, first, 0);
    Wire(t.root, element, 0, second, 0);
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    element->L2R_Draw(1, g.get(), 0, 0, 8, 0, nullptr);
    CMouseEventInfo click(kMouseLeftDown, 2, 2, 8);
    element->L2R_MouseEvent(2, &click, 0);
    second->stop = true; // the later sibling keeps the event from the earlier one
    // The same event object is sent again. Nobody set its stop flag the first time, so it starts
    // clear, and only the second item sets it now.
    element->L2R_MouseEvent(3, &click, 0);
    second->answer = false; // a position query takes the first answer, from the last link
    Gdiplus::PointF p(2, 2);
    EXPECT_NE(element->L2R_GetMousePositionInfo(4, &p, 0), nullptr);
    // Two draws in link order, then a click that reaches both in reverse, then a click that ends
    // at the second item. In the last pair the second item is asked first, answers null, and the
    // query moves on to the first.
    const std::vector<std::string> expected{"first:draw",    "second:draw",  "second:mouse",
                                            "first:mouse",   "second:mouse", "second:position",
                                            "first:position"};
    EXPECT_EQ(order, expected);
}

namespace
{
// Inner to outer adds the offset, outer to inner takes it off, and the size never changes. The
// result is built completely before it is stored, so out and in may be the same area.
struct Offset : IGuiItemTransform
{
    Offset(float x, float y) : dx(x), dy(y) {}
    Area* TransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x + dx, in->y + dy, in->width, in->height};
        return out;
    }
    Area* InverseTransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x - dx, in->y - dy, in->width, in->height};
        return out;
    }
    float dx, dy;
};
// Scales position and size alike. The inverse divides by the factor, so the factor must not be 0.
struct Scale : IGuiItemTransform
{
    explicit Scale(float f) : s(f) {}
    Area* TransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x * s, in->y * s, in->width * s, in->height * s};
        return out;
    }
    Area* InverseTransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x / s, in->y / s, in->width / s, in->height / s};
        return out;
    }
    float s;
};
} // namespace

TEST(ViewChain, AGuiItemMapsThroughItsTransformsInnermostFirst)
{
    Offset section(10, 5); // inner
    Scale scale(2);        // outer
    // The record holds plain pointers to the two local transforms, which therefore have to outlive
    // it.
    GuiItemSelection item{nullptr, {&section, &scale}};
    // The order matters: scaling first and moving second would give x = 1 * 2 + 10 = 12 instead of
    // 22.
    const Area outer = item.ToOuter(Area{1, 1, 2, 3});
    EXPECT_EQ(outer.x, 22); // (1 + 10) * 2
    EXPECT_EQ(outer.y, 12);
    EXPECT_EQ(outer.width, 4);
    EXPECT_EQ(outer.height, 6);
    // The way back runs through the list in reverse with the inverse of each step: 22 / 2 - 10 = 1
    // and 12 / 2 - 5 = 1.
    const Area back = item.ToInner(outer);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 1);
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.height, 3);
}

TEST(ViewChain, AZeroRectangleReachesTheModuleGuiAndStopsThere)
{
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 10, 4));
    // The factory is asked for type id 1191, and the result is cast without a check.
    auto* gui =
        Place(module, static_cast<CInstModuleGui*>(CreateComponent(module, 1191, &t.engine, 2, 2)));
    // The position (5, 6) is what redraw rectangles are moved by on their way up.
    gui->SetViewRect(true, Gdiplus::RectF(5, 6, 20, 10));
    auto* above = Place(module, new Above(module));
    auto* element = Place(module, new Element<CInstViewBase>(module));
    auto* below = Place(module, new Below(module));
    Wire(module, above, 0, gui, 0);
    Wire(module, gui, 0, element, 0);
    Wire(module, element, 0, below, 0);
    // One rectangle without width and one without height, as either alone must be enough to stop
    // it. The plain element in between lets both through, so they end at the module GUI.
    below->InvalidateRect(Gdiplus::RectF(1, 1, 0, 2));
    below->InvalidateRect(Gdiplus::RectF(1, 1, 2, 0));
    EXPECT_TRUE(above->rects.empty());
    below->InvalidateRect(Gdiplus::RectF(1, 1, 2, 3)); // moved by the view's position
    ASSERT_EQ(above->rects.size(), 1u);
    // (1 + 5, 1 + 6) with the size kept.
    EXPECT_EQ(above->rects[0], Gdiplus::RectF(6, 7, 2, 3));
    // The query ends at the nearest module GUI. Had it travelled on to the view above, the answer
    // would be null.
    EXPECT_EQ(element->R2L_GetModuleGui(1, 0), gui);
    GuiItemList items;
    // Only one item comes back, and it names the module GUI itself; the record of the item below,
    // whose gui is null, does not appear.
    above->m_outputs[0]->L2R_GetGuiItems(above->NewStamp(), &items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gui, gui);
}
