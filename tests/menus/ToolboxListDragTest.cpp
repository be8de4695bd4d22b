// The toolbox list's row drag under this folder's Xvfb (the list needs a real window to place
// the drag on the screen): a row that goes away while it is pressed is not handed to the editor
// when the pointer then leaves the list.
#include "catalogue/ComponentFactory.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/ToolboxModel.h"
#include "engine/ComponentFactory.h"
#include "platform/x11/X11Window.h"
#include "schematic/CSchematicItem.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class DragRecordingEditor : public IToolboxEditor
{
  public:
    int CanPlaceToolboxItem(const ToolboxEntry&) override { return -1; }
    void DropToolboxItems(const std::vector<CGOToolboxItem*>&) override {}
    void SetToolbox(ToolboxModel*) override {}
    bool BeginToolboxDrag(CGOToolboxItem* row, int, int, const std::function<void()>&) override
    {
        dragged.push_back(row);
        return true;
    }
    std::vector<CGOToolboxItem*> dragged;
};

kestrune::X11Event Event(kestrune::X11Event::Kind kind, int x, int y)
{
    kestrune::X11Event e{kind};
    e.button = 1;
    e.x = x;
    e.y = y;
    return e;
}

// A point of the row that is neither its star nor its add-tag button.
bool PlainPointOf(const CGOToolboxItem& row, int* x, int* y)
{
    const Gdiplus::RectF r = row.GetRect();
    *y = static_cast<int>(r.Y + r.Height / 2);
    for (int px = static_cast<int>(r.X) + 2; px < static_cast<int>(r.GetRight()); ++px)
    {
        const Gdiplus::PointF p(static_cast<float>(px), static_cast<float>(*y));
        if (!row.m_favouriteBtn.GetRect().Contains(p.X, p.Y) &&
            !row.m_addTagBtn.GetRect().Contains(p.X, p.Y))
        {
            *x = px;
            return true;
        }
    }
    return false;
}
} // namespace

TEST(ToolboxListDragTest, ARowGoneWhilePressedIsNotDraggedOut)
{
    kestrune::X11Window host;
    ASSERT_TRUE(host.CreateTopLevel(300, 400, "toolbox"));
    modeltest::TestEngine t;
    CInst* kind = modeltest::Place(t.root, CreateComponent(t.root, 11, &t.engine, 10, 10));
    ASSERT_TRUE(kind);
    DragRecordingEditor editor;
    {
        ToolboxModel model;
        model.AddPrimitiveRow(new CGOToolboxItem(&model, CreatePrimitiveIfAllowed(11)));
        model.AttachEditor(&editor);
        CToolboxItemsWnd* list = model.GetList();
        list->SetClientSize(200.0f, 300.0f);
        ASSERT_TRUE(list->CreateSystemWindow(host.GetId(), 0, 0, 200, 300));
        auto pressAndLeave = [&](CGOToolboxItem* row)
        {
            int x = 0, y = 0;
            ASSERT_TRUE(PlainPointOf(*row, &x, &y));
            list->HandleEvent(Event(kestrune::X11Event::kButtonPress, x, y));
        };
        // A shown row pressed and dragged out goes to the editor.
        model.SetTransientRows({CSchematicItem(kind)});
        model.Refilter();
        ASSERT_EQ(list->GetRows().size(), 1u);
        CGOToolboxItem* row = list->GetRows().front();
        pressAndLeave(row);
        list->HandleEvent(Event(kestrune::X11Event::kMotion, -80, -80));
        ASSERT_EQ(editor.dragged, std::vector<CGOToolboxItem*>{row});
        editor.dragged.clear();
        // The same, but the rows go (and are deleted) between the press and the move.
        model.SetTransientRows({CSchematicItem(kind)});
        model.Refilter();
        ASSERT_EQ(list->GetRows().size(), 1u);
        pressAndLeave(list->GetRows().front());
        model.ClearTransientRows();
        list->HandleEvent(Event(kestrune::X11Event::kMotion, -80, -80));
        EXPECT_TRUE(editor.dragged.empty());
        list->DestroySystemWindow();
        model.AttachEditor(nullptr);
    }
}
