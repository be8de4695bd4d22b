// The view model's indexed hit tests against the walk over every item: seeded random edits
// (moves, resizes, new and deleted components, links made, deleted and moved, bend points,
// renames, undo and redo, zoom and module changes), and after each one the component and the
// link under many points (random ones, points on and beside the link routes, on the component
// edges) must be the same both ways. The audit is off, so only the notes of the edits keep the
// index right; at the end an audit must find nothing that was not noted.
#include "tests/support/SchematicViewSupport.h"

#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/LinkActions.h"
#include "editor/SchematicHitIndex.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "engine/CInstInput.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
class Edits
{
  public:
    explicit Edits(unsigned seed) : m_random(seed)
    {
        m_t.engine.SetViewedModule(m_t.root);
        m_t.root->m_zoom = 8;
        m_view.AttachSynth(&m_t.engine);
        m_view.GetHitIndex().SetAuditEvery(0);
        m_other = modeltest::Place(m_t.root, new CInstCustom(&m_t.engine, m_t.root, 500, 500));
        viewtest::PlaceBox(m_other, 10, 10, 6, 6, 1, 1);
        for (int i = 0; i < 120; ++i)
            AddBox();
        for (int i = 0; i < 80; ++i)
            Link();
    }

    // One random edit; false when the draw fitted nothing.
    bool Step()
    {
        const int n = Count();
        const CSchematicItem a = Item(Pick(n)), b = Item(Pick(n));
        switch (Pick(16))
        {
        case 0:
            return Link();
        case 1:
        {
            const std::vector<CSchematicLink> links = b.GetLinks(true, false);
            if (links.empty())
                return false;
            const LinkEnds e =
                links[static_cast<size_t>(Pick(static_cast<int>(links.size())))].GetEnds();
            m_stack.Push(std::make_unique<CActionDeleteLink>(nullptr, e.m_source, e.m_nSourceIndex,
                                                             e.m_target, e.m_nTargetIndex));
            return true;
        }
        case 2:
        {
            if (!a.GetInputCount() || !a.IsInputLinked(0) || !b.GetInputCount())
                return false;
            m_stack.Push(std::make_unique<CActionMoveLink>(nullptr, a, 0, b, Pick(2)));
            return true;
        }
        case 3:
            Select(a);
            m_stack.Push(std::make_unique<CActionOffsetSelected>(
                &m_view, static_cast<float>(Pick(41) - 20) * Zoom(),
                static_cast<float>(Pick(41) - 20) * Zoom()));
            return true;
        case 4:
        {
            Select(a);
            const RectF r = a.GetRect(1.0f);
            const GridSize before{static_cast<int>(r.Width), static_cast<int>(r.Height)};
            const GridSize after{2 + Pick(20), 2 + Pick(20)};
            m_stack.Push(std::make_unique<CActionResizeSelected>(&m_view, before, after));
            return true;
        }
        case 5:
            if (n < 40)
                return false;
            Select(a);
            m_stack.Push(std::make_unique<CActionDeleteSelected>(&m_view));
            m_view.ClearSelection(false);
            return true;
        case 6:
        {
            const std::vector<CSchematicLink> links = a.GetLinks(false, true);
            if (links.empty())
                return false;
            std::vector<PointF> bends;
            for (int k = Pick(4); k > 0; --k)
                bends.emplace_back(static_cast<float>(Pick(1100)), static_cast<float>(Pick(1100)));
            m_stack.Push(std::make_unique<CActionChangeLinkPoints>(
                nullptr, links.front(), links.front().GetBendPoints(1.0f), bends));
            return true;
        }
        case 7:
            m_stack.Push(std::make_unique<CActionRenameComponent>(
                nullptr, a, Pick(3) ? CString(std::string(1 + Pick(12), 'W').c_str()) : CString()));
            return true;
        case 8:
            return m_stack.Undo();
        case 9:
            return m_stack.Redo();
        case 10:
        {
            // A bend-point drag moves the point live, before any action is pushed.
            const std::vector<CSchematicLink> links = b.GetLinks(true, false);
            if (links.empty() || !links.front().HasBendPoints())
                return false;
            links.front().MoveBendPoint(0, RandomPoint(), Zoom());
            return true;
        }
        case 11:
        {
            const std::vector<CSchematicLink> links = a.GetLinks(false, true);
            if (links.empty())
                return false;
            links.front().ToggleStraight();
            return true;
        }
        case 12:
            // A move drag offsets the selection live.
            Select(a);
            m_view.OffsetSelection(static_cast<float>(Pick(9) - 4) * Zoom(),
                                   static_cast<float>(Pick(9) - 4) * Zoom(), false);
            return true;
        case 13:
            AddBox();
            return true;
        case 14:
            m_view.SetZoom(static_cast<float>(1 + Pick(24)), false);
            return true;
        default:
            // Into the other module and back (the queries in between see the other one).
            m_t.engine.SetViewedModule(m_other);
            Compare(20);
            m_t.engine.SetViewedModule(m_t.root);
            return true;
        }
    }

    // The component and the link under each point, both ways (with Ctrl held now and then:
    // it makes empty names answer).
    void Compare(int randomPoints)
    {
        std::optional<viewtest::HeldKeys> keys;
        if (Pick(8) == 0)
            keys.emplace(ModifierKeys{false, true, false});
        std::vector<PointF> points;
        for (int i = 0; i < randomPoints; ++i)
            points.push_back(RandomPoint());
        const float z = Zoom(), tolerance = z / 8 + 4;
        CInstCustom* module = m_view.GetViewedModule();
        for (CLink* link : module->m_pContents->m_links)
        {
            const std::vector<PointF> route = CSchematicLink(link).GetRoutePolyline(z);
            for (size_t k = 0; k + 1 < route.size() && points.size() < 400; k += 3)
            {
                const PointF a = route[k], b = route[k + 1];
                const float len = std::hypot(b.X - a.X, b.Y - a.Y);
                const PointF normal =
                    len > 0 ? PointF((a.Y - b.Y) / len, (b.X - a.X) / len) : PointF(0, 0);
                for (float across : {0.0f, 0.98f, -0.98f, 1.02f})
                    points.emplace_back((a.X + b.X) / 2 + normal.X * tolerance * across,
                                        (a.Y + b.Y) / 2 + normal.Y * tolerance * across);
                points.push_back(a);
            }
        }
        for (CInst* c : module->m_pContents->m_components)
        {
            if (Pick(4) != 0)
                continue; // a quarter of them each time
            const RectF r = CSchematicItem(c).GetRect(z);
            const float right = r.X + r.Width, bottom = r.Y + r.Height;
            for (const PointF p : {PointF(r.X, r.Y), PointF(right, bottom),
                                   PointF(std::nextafter(right, r.X), r.Y + r.Height / 2),
                                   PointF(r.X + r.Width / 2, std::nextafter(bottom, r.Y)),
                                   PointF(r.X - 0.01f, r.Y), PointF(r.X + 1, r.Y - z)})
                points.push_back(p);
        }
        // With Ctrl the walk measures every label at every point: fewer points then.
        const size_t stride = keys ? 8 : 1;
        for (size_t i = 0; i < points.size(); i += stride)
        {
            const PointF p = points[i];
            CSchematicItem indexed, walked;
            const bool hit = m_view.HitTest(p, &indexed);
            ASSERT_EQ(hit, m_view.HitTestByWalk(p, &walked)) << Where(p);
            ASSERT_EQ(indexed, walked) << Where(p);
            CSchematicLink found, walkedLink;
            const bool on = m_view.FindLinkAt(p, tolerance, &found);
            ASSERT_EQ(on, m_view.FindLinkByWalk(p, tolerance, &walkedLink)) << Where(p);
            ASSERT_EQ(found, walkedLink) << Where(p);
            m_checked += hit + on;
        }
    }

    CSchematicModifier& View() { return m_view; }
    int Checked() const { return m_checked; }

  private:
    std::string Where(PointF p) const
    {
        return "at (" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ") zoom " +
               std::to_string(Zoom());
    }
    float Zoom() const { return m_view.GetZoom(); }
    int Count() const { return m_t.root->m_pContents->GetComponentCount(); }
    CSchematicItem Item(int i) const
    {
        return CSchematicItem(m_t.root->m_pContents->GetComponent(i));
    }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    // Over the whole extent and a little beyond it, where the border cells take what is left.
    PointF RandomPoint()
    {
        std::uniform_real_distribution<float> d(-20 * Zoom(), 1100 * Zoom());
        return PointF(d(m_random), d(m_random));
    }
    void AddBox()
    {
        // A few lie beyond the extent.
        const int far = Pick(20) == 0 ? 1100 : 1000;
        auto* box =
            viewtest::PlaceBox(m_t.root, Pick(far), Pick(far), 3 + Pick(10), 3 + Pick(10), 2, 2);
        box->resizable = true;
    }
    bool Link()
    {
        const int n = Count();
        const CSchematicItem a = Item(Pick(n)), b = Item(Pick(n));
        if (a.GetOutputCount() == 0 || b.GetInputCount() == 0)
            return false;
        m_stack.Push(std::make_unique<CActionCreateNewLink>(nullptr, a, Pick(a.GetOutputCount()), b,
                                                            Pick(b.GetInputCount()), false, true));
        return true;
    }
    void Select(const CSchematicItem& item)
    {
        m_view.ClearSelection(false);
        m_view.SetSelected(item, true);
    }

    std::mt19937 m_random;
    modeltest::TestEngine m_t;
    viewtest::RecordingViewWindow m_window;
    CSchematicModifier m_view{&m_window};
    CInstCustom* m_other = nullptr;
    CUndoStack m_stack;
    int m_checked = 0;
};
} // namespace

TEST(SchematicHitIndexTest, RandomEditsGiveTheWalksAnswersEverywhere)
{
    for (const unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Edits e(seed);
        e.Compare(200);
        for (int step = 0; step < 150 && !testing::Test::HasFatalFailure(); ++step)
        {
            SCOPED_TRACE("step " + std::to_string(step));
            if (e.Step())
                e.Compare(60);
        }
        // Hits on both kinds were among the points (the comparison was not all misses).
        EXPECT_GT(e.Checked(), 1000);
        // Nothing changed that no setter noted; list changes kept the other entries.
        SchematicHitIndex& index = e.View().GetHitIndex();
        EXPECT_GT(index.GetRelists(), 10);
        index.SetAuditEvery(1);
        e.Compare(1);
        EXPECT_EQ(index.GetMissedChanges(), 0);
    }
}

namespace
{
// A box whose rectangle the test sets, NaN and infinite edges included.
class OddBox : public viewtest::Box
{
  public:
    using Box::Box;
    Gdiplus::RectF GetRect(float) override { return rect; }
    Gdiplus::RectF rect;
};
} // namespace

TEST(SchematicHitIndexTest, OddRectanglesAndZoomsGiveTheWalksAnswers)
{
    modeltest::TestEngine t;
    t.engine.SetViewedModule(t.root);
    viewtest::RecordingViewWindow window;
    CSchematicModifier view(&window);
    view.AttachSynth(&t.engine);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const RectF r : {RectF(nan, 5, 4, 4), RectF(10, 10, inf, 4), RectF(-inf, 20, inf, 4),
                          RectF(30, 30, -6, -6), RectF(5000, 5000, 10, 10), RectF(2, 2, 3, 3)})
    {
        auto* box = modeltest::Place(t.root, new OddBox(t.root, 0, 0, 1, 1, 1, 1));
        box->rect = r;
    }
    CSchematicItem a(t.root->m_pContents->GetComponent(5)), b(t.root->m_pContents->GetComponent(4));
    a.CreateLink(1, b, 0, false);
    for (const float zoom : {8.0f, 1.0f, 0.0f, -3.0f, nan, 200.0f})
    {
        t.root->m_zoom = zoom; // stored directly: the view model itself never stores these
        for (float x = -50; x < 45000; x = x < 200 ? x + 0.75f : x * 1.3f)
            for (const float y : {-1.0f, 6.0f, 12.0f, 22.0f, 27.0f, 5004.0f * std::max(zoom, 1.0f)})
            {
                CSchematicItem indexed, walked;
                const PointF p(x, y);
                ASSERT_EQ(view.HitTest(p, &indexed), view.HitTestByWalk(p, &walked))
                    << x << ", " << y << " zoom " << zoom;
                ASSERT_EQ(indexed, walked) << x << ", " << y << " zoom " << zoom;
                CSchematicLink found, walkedLink;
                ASSERT_EQ(view.FindLinkAt(p, 5, &found), view.FindLinkByWalk(p, 5, &walkedLink))
                    << x << ", " << y << " zoom " << zoom;
                ASSERT_EQ(found, walkedLink);
            }
    }
}
