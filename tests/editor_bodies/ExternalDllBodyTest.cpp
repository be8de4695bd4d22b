// The external-DLL component's body in the editor: its rectangle and grip follow the rows, a
// drag of the grip adds and removes argument rows through the editor window's connector edits
// (each row one input and one output, joined), which the undo stack takes back byte for byte,
// and the drawing shows the box, the rows' tags and the grip where the geometry says (read
// back from the PNG by PIL).
#include "tests/editor_bodies/BodyTestSupport.h"

#include "components/host/CInstExternalDll.h"
#include "editor/CSchematicWnd.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "schematic/CInstCustom.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace modeltest;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr float kZoom = 8;
constexpr int kX = 10, kY = 10;

CInstExternalDll* NewDll(CInstCustom* root, int rows)
{
    auto* dll = static_cast<CInstExternalDll*>(
        CreateComponent(root, CInstExternalDll::kTypeId, root->m_pSynth, kX, kY));
    Place(root, dll);
    for (int r = 0; r < rows; ++r)
        dll->AddArgumentRow(kConnectorTypeInt, "arg");
    return dll;
}

// An editor window without an X server over the engine's root module, at zoom 8, unscrolled.
struct Editor
{
    Editor()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = kZoom;
        wnd.SetEngine(&t.engine);
        t.engine.SetEditorWindow(&wnd);
        wnd.OnSize(640, 480);
    }
    ~Editor()
    {
        t.engine.SetEditorWindow(nullptr);
        wnd.SetEngine(nullptr);
    }
    // The window pixel of a grid point.
    static Gdiplus::Point Pixel(float gx, float gy)
    {
        return Gdiplus::Point(int(std::lround(gx * kZoom)), int(std::lround(gy * kZoom)));
    }
    // A press at the grip's centre, moves to the grid heights below the component's top, and
    // the release.
    void DragGrip(CInstExternalDll* dll, std::initializer_list<float> heights)
    {
        const RectF grip = dll->GetGripRect();
        const float gx = float(kX) + grip.X + grip.Width / 2;
        const float gy = float(kY) + grip.Y + grip.Height / 2;
        const Gdiplus::Point press = Pixel(gx, gy);
        wnd.OnLButtonDown(press.X, press.Y);
        ASSERT_TRUE(dll->IsDraggingGrip());
        // The pointer's offset below the rows stays as it was at the press.
        const float offset = grip.Y + grip.Height / 2 - 2.0f * float(dll->GetInputCount());
        for (const float h : heights)
        {
            const Gdiplus::Point p = Pixel(gx, float(kY) + h + offset);
            wnd.TrackMouse(p.X, p.Y, true);
        }
        const Gdiplus::Point end = Pixel(gx, float(kY) + *(heights.end() - 1) + offset);
        wnd.OnLButtonUp(end.X, end.Y);
        EXPECT_FALSE(dll->IsDraggingGrip());
    }
    TestEngine t;
    CSchematicWnd wnd;
};
} // namespace

TEST(ExternalDllBody, RectAndGripFollowTheRows)
{
    TestEngine t;
    for (const int rows : {0, 1, 4})
    {
        CInstExternalDll* dll = NewDll(t.root, rows);
        const int n = CInstExternalDll::kFixedRows + rows;
        const RectF r = dll->GetRect(kZoom);
        const float width = dll->GetRect(1).Width;
        EXPECT_EQ(r.X, (kX - 1) * kZoom) << rows;
        EXPECT_EQ(r.Y, kY * kZoom) << rows;
        EXPECT_EQ(r.Width, width * kZoom) << rows;
        EXPECT_EQ(r.Height, (2.0f * float(n + 1) + 2.0f) * kZoom) << rows;
        // The outputs of the rows line up with the fixed ones, two units inside the right edge.
        EXPECT_EQ(dll->GetOutput(0)->m_offsetX, int(width) - 2) << rows;
        EXPECT_EQ(dll->GetOutput(n - 1)->m_offsetX, int(width) - 2) << rows;
        const float top = 2.0f * float(n) + 2.25f;
        struct Probe
        {
            float x, y;
            bool hit;
        };
        const Probe probes[] = {
            {-0.5f, top, true},          {0.62f, top + 0.99f, true}, {0.625f, top, false},
            {-0.51f, top + 0.5f, false}, {0.0f, top + 1.0f, false},  {0.0f, top - 0.01f, false},
        };
        for (const Probe& p : probes)
        {
            const auto* hit = reinterpret_cast<const int32_t*>(dll->HitTest(PointF(p.x, p.y)));
            EXPECT_EQ(hit != nullptr, p.hit) << rows << " " << p.x << "," << p.y;
            if (hit)
                EXPECT_EQ(*hit, 7);
        }
    }
}

TEST(ExternalDllBody, DraggingTheGripAddsAndRemovesRowsAsUndoableEdits)
{
    Editor e;
    CInstExternalDll* dll = NewDll(e.t.root, 0);
    const int fixed = CInstExternalDll::kFixedRows;
    const std::vector<uint8_t> before = SaveRecord(e.t.root);
    const size_t pushed = e.wnd.GetUndoStack().UndoCount();

    // 1.2 units down is nothing; 1.6 units down is one row (Float on a component without rows),
    // one input and one output, joined.
    e.DragGrip(dll, {2.0f * fixed + 1.2f});
    EXPECT_EQ(dll->GetInputCount(), fixed);
    e.DragGrip(dll, {2.0f * fixed + 1.6f});
    ASSERT_EQ(dll->GetInputCount(), fixed + 1);
    ASSERT_EQ(dll->GetOutputCount(), fixed + 1);
    EXPECT_EQ(dll->GetInput(fixed)->GetType(), kConnectorTypeFloat);
    EXPECT_EQ(dll->GetOutput(fixed)->GetType(), kConnectorTypeFloat);
    EXPECT_EQ(dll->GetOutput(fixed)->m_offsetX, dll->GetOutput(0)->m_offsetX);
    EXPECT_EQ(dll->GetInput(fixed)->m_offsetY, 2 * fixed + 3);
    EXPECT_EQ(dll->GetValueCount(), 1);
    EXPECT_EQ(e.wnd.GetUndoStack().UndoCount(), pushed + 2);
    const std::vector<uint8_t> oneRow = SaveRecord(e.t.root);

    // Two more in one drag (one per move), then up past the fixed rows: all three go, the six
    // fixed rows stay.
    e.DragGrip(dll, {2.0f * fixed + 4.0f, 2.0f * fixed + 6.0f});
    ASSERT_EQ(dll->GetInputCount(), fixed + 3);
    EXPECT_EQ(dll->GetValueCount(), 3);
    e.DragGrip(dll, {2.0f * fixed + 4.0f, 2.0f * fixed + 2.0f, 2.0f * fixed, 2.0f * fixed - 2, 0.0f,
                     -8.0f});
    EXPECT_EQ(dll->GetInputCount(), fixed);
    EXPECT_EQ(dll->GetOutputCount(), fixed);
    EXPECT_EQ(dll->GetValueCount(), 0);
    EXPECT_EQ(e.wnd.GetUndoStack().UndoCount(), pushed + 2 + 4 + 6);

    // Every edit goes back: each row's output edit is joined to its input edit.
    const auto undoRow = [&]
    {
        CUndoStack& undo = e.wnd.GetUndoStack();
        ASSERT_TRUE(undo.Undo());
        ASSERT_TRUE(undo.Undo());
    };
    for (int i = 0; i < 3 + 2; ++i)
        undoRow();
    EXPECT_EQ(SaveRecord(e.t.root), oneRow);
    EXPECT_EQ(dll->GetValueCount(), 1);
    undoRow();
    EXPECT_EQ(SaveRecord(e.t.root), before);
    EXPECT_EQ(dll->GetValueCount(), 0);
    ASSERT_TRUE(e.wnd.GetUndoStack().Redo());
    ASSERT_TRUE(e.wnd.GetUndoStack().Redo());
    EXPECT_EQ(SaveRecord(e.t.root), oneRow);
}

TEST(ExternalDllBody, RowEditsKeepTheSlotsOfTheRowsBehind)
{
    TestEngine t;
    CInstExternalDll* dll = NewDll(t.root, 3);
    TestSource* sources[3];
    for (int r = 0; r < 3; ++r)
    {
        sources[r] = Place(t.root, new TestSource(t.root, kConnectorTypeInt));
        sources[r]->i = 100 + r;
        Wire(t.root, sources[r], 0, dll, CInstExternalDll::kFixedRows + r);
        sources[r]->Fire();
    }
    ASSERT_EQ(dll->GetInSlot(2), 102u);
    // The schematic removes the first row's input: the rows behind move up with their values.
    // The removed input (with its link) is the caller's, as an undo action keeps it.
    delete CSchematicItem(dll).RemoveInput(CInstExternalDll::kFixedRows);
    ASSERT_EQ(dll->GetValueCount(), 2);
    EXPECT_EQ(dll->GetInSlot(0), 101u);
    EXPECT_EQ(dll->GetInSlot(1), 102u);
    // A new input after the first row gets an empty slot of its own.
    CSchematicItem(dll).AddInput(CInstExternalDll::kFixedRows);
    ASSERT_EQ(dll->GetValueCount(), 3);
    EXPECT_EQ(dll->GetInSlot(0), 101u);
    EXPECT_EQ(dll->GetInSlot(1), 0u);
    EXPECT_EQ(dll->GetInSlot(2), 102u);
}

TEST(ExternalDllBody, DrawsTheBoxTheRowTagsAndTheGrip)
{
    TestEngine t;
    CInstExternalDll* dll = NewDll(t.root, 2);
    dll->GetInput(CInstExternalDll::kFixedRows)->m_label = "a\\nb";
    bodytest::ShadowOff noShadow;
    const PointF at(2, 3);
    const bodytest::Picture picture = bodytest::Draw(dll, at, kZoom, 140, 200);
    const int n = dll->GetInputCount();
    const float w = dll->GetRect(1).Width - 2;
    const RectF grip = dll->GetGripRect();
    const float gx = at.X + grip.X, gy = at.Y + grip.Y;
    const std::vector<bodytest::PixelProbe> probes = {
        // the box below the symbol's rows, beside the row tags
        {at.X + w - 0.5f, at.Y + 2 * n + 3.5f, 0xFF606060},
        // the first row's tag, left of its text and right of the input connector
        {at.X + 1.2f, at.Y + 2 * 6 + 3 - 0.6f, 0xFF808080},
        // outside the box and the grip
        {at.X + w + 0.5f, at.Y + 2 * n + 3.5f, 0xFFFFFFFF},
        // the grip: a white dot, its idle outline, its body
        {gx + 0.25f, gy + 0.25f, 0xFFFFFFFF},
        {gx + 1.0f, gy + 0.4f, 0xFF969696},
        {gx + 0.375f, gy + 0.375f, 0xFF606060},
    };
    bodytest::ExpectPixels(picture, probes, kZoom);
    // The tag shows the label up to "\n": the same picture as the label "a" alone.
    dll->GetInput(CInstExternalDll::kFixedRows)->m_label = "a";
    EXPECT_EQ(bodytest::Draw(dll, at, kZoom, 140, 200).words, picture.words);
    dll->GetInput(CInstExternalDll::kFixedRows)->m_label = "ab";
    EXPECT_NE(bodytest::Draw(dll, at, kZoom, 140, 200).words, picture.words);
}
