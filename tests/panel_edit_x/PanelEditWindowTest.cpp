// The front-panel edit control in a view window under Xvfb, driven by xdotool as a user's
// mouse and keyboard: a click on the field opens the edit window where xwininfo finds it
// (the area's pixels, 1.5 in at the left and top, 0.5 at the right and bottom); output 1 per
// key, or once at Return with send-on-end; Escape puts the first text back; Tab and a click
// outside end the edit; a trigger from a thread other than the UI loop opens it there.
#include "components/gui/CInstGuiEdit.h"
#include "components/gui/CInstViewWindow.h"
#include "components/gui/CViewWindow.h"
#include "engine/ComponentFactory.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
struct Geometry
{
    int width, height, x, y;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The geometry of every child xwininfo -tree lists under the window.
std::vector<Geometry> Children(unsigned long window)
{
    const auto r = xinput::Run("xwininfo", {"-tree", "-id", std::to_string(window)});
    std::vector<Geometry> out;
    const std::regex line(R"(0x[0-9a-f]+ .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
    std::smatch m;
    std::string::const_iterator from = r.output.cbegin();
    while (std::regex_search(from, r.output.cend(), m, line))
    {
        out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
        from = m.suffix().first;
    }
    return out;
}

// A view window of 400 x 300 pixels (zoom 8) showing an edit field over the grid area
// (2, 3, 20, 3): pixels (16, 24, 160, 24).
struct FieldRig
{
    FieldRig()
    {
        using namespace modeltest;
        kestrune::UiLock ui;
        view = static_cast<CInstViewWindow*>(
            Place(root, CreateComponentById(CInstViewWindow::kTypeId, &engine, root, 0, 0)));
        show = Place(root, new TestSource(root, kBoolean));
        width = Place(root, new TestSource(root, kInt));
        height = Place(root, new TestSource(root, kInt));
        Wire(root, show, 0, view, 0);
        Wire(root, width, 0, view, 1);
        Wire(root, height, 0, view, 2);
        edit = static_cast<CInstGuiEdit*>(
            Place(root, CreateComponentById(CInstGuiEdit::kTypeId, &engine, root, 0, 0)));
        Wire(root, view, 0, edit, 0);
        areaSource = Place(root, new TestSource(root, kArea));
        areaSource->area = &area;
        Wire(root, areaSource, 0, edit, 1);
        sendOnEnd = Place(root, new TestSource(root, kBoolean));
        Wire(root, sendOnEnd, 0, edit, 6);
        open = Place(root, new TestSource(root, kConnectorTypeTrigger));
        Wire(root, open, 0, edit, 7);
        textOut = Place(root, new TestSink(root, kString));
        Wire(root, edit, 1, textOut, 0);
        editingOut = Place(root, new TestSink(root, kBoolean));
        Wire(root, edit, 2, editingOut, 0);
        edit->m_controlText = "start";
    }
    bool Show()
    {
        {
            kestrune::UiLock ui;
            show->b = true;
            width->i = 400;
            height->i = 300;
        }
        show->Fire();
        return WaitFor(
            [&] { return view->IsWindowVisible() && view->GetWindow().GetPaintCount() > 0; });
    }
    unsigned long Id() { return view->GetWindow().GetSystemWindow().GetId(); }
    // A click on the field (window pixels (66, 34)) opens the edit window.
    bool Open()
    {
        const std::string id = std::to_string(Id());
        return Xdotool({"mousemove", "--window", id, "66", "34", "click", "1"}) &&
               WaitFor([&] { return edit->IsEditing(); });
    }
    bool Ended()
    {
        return WaitFor([&] { return !edit->IsEditing() && edit->m_bEditEnded; });
    }
    int TextTriggers()
    {
        kestrune::UiLock ui;
        return textOut->triggers;
    }
    CString Text()
    {
        kestrune::UiLock ui;
        return edit->m_controlText;
    }

    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    Area area{2, 3, 20, 3};
    CInstViewWindow* view = nullptr;
    CInstGuiEdit* edit = nullptr;
    modeltest::TestSource *show = nullptr, *width = nullptr, *height = nullptr;
    modeltest::TestSource* areaSource = nullptr;
    modeltest::TestSource* sendOnEnd = nullptr;
    modeltest::TestSource* open = nullptr;
    modeltest::TestSink* textOut = nullptr;
    modeltest::TestSink* editingOut = nullptr;
};
} // namespace

TEST(PanelEditWindow, AClickOpensTheWindowOverTheAreaAndReturnEndsIt)
{
    FieldRig rig;
    ASSERT_TRUE(rig.Show());
    EXPECT_TRUE(Children(rig.Id()).empty());
    ASSERT_TRUE(rig.Open());
    // left 16 + 1.5, top 24 + 1.5, right 16 + 160 - 0.5, bottom 24 + 24 - 0.5, truncated.
    EXPECT_EQ(Children(rig.Id()), (std::vector<Geometry>{{158, 22, 17, 25}}));
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.editingOut->PullBoolean());
        EXPECT_EQ(rig.editingOut->triggers, 1);
    }
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", "abc"}));
    ASSERT_TRUE(WaitFor([&] { return rig.edit->m_controlText == "abc"; }));
    EXPECT_EQ(rig.TextTriggers(), 3);
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Ended());
    Settle();
    EXPECT_TRUE(Children(rig.Id()).empty());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.textOut->triggers, 3);
    EXPECT_EQ(rig.textOut->PullString(), "abc");
    EXPECT_EQ(rig.editingOut->triggers, 2);
    EXPECT_FALSE(rig.editingOut->PullBoolean());
}

TEST(PanelEditWindow, WithSendOnEndTheTextGoesOutOnceAtReturn)
{
    FieldRig rig;
    rig.sendOnEnd->b = true;
    ASSERT_TRUE(rig.Show());
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", "xyz"}));
    ASSERT_TRUE(WaitFor([&] { return rig.edit->m_controlText == "xyz"; }));
    EXPECT_EQ(rig.TextTriggers(), 0);
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Ended());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.textOut->triggers, 1);
    EXPECT_EQ(rig.textOut->PullString(), "xyz");
}

TEST(PanelEditWindow, EscapeRestoresTheFirstText)
{
    FieldRig rig;
    rig.sendOnEnd->b = true;
    ASSERT_TRUE(rig.Show());
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", "gone"}));
    ASSERT_TRUE(WaitFor([&] { return rig.edit->m_controlText == "gone"; }));
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_TRUE(rig.Ended());
    EXPECT_EQ(rig.Text(), "start");
    kestrune::UiLock ui;
    EXPECT_EQ(rig.textOut->triggers, 1);
    EXPECT_EQ(rig.textOut->PullString(), "start");
}

TEST(PanelEditWindow, TabAndAClickOutsideEndTheEdit)
{
    FieldRig rig;
    ASSERT_TRUE(rig.Show());
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(Xdotool({"key", "Tab"}));
    ASSERT_TRUE(rig.Ended());
    EXPECT_EQ(rig.Text(), "start");

    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(
        Xdotool({"mousemove", "--window", std::to_string(rig.Id()), "300", "200", "click", "1"}));
    ASSERT_TRUE(rig.Ended());
    Settle();
    EXPECT_TRUE(Children(rig.Id()).empty());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.editingOut->triggers, 4);
}

TEST(PanelEditWindow, ATriggerFromAnotherThreadOpensTheWindowOnTheLoop)
{
    FieldRig rig;
    ASSERT_TRUE(rig.Show());
    {
        EngineLock engine;
        rig.open->Fire();
    }
    ASSERT_TRUE(WaitFor([&] { return rig.edit->IsEditing(); }));
    Settle();
    EXPECT_EQ(Children(rig.Id()), (std::vector<Geometry>{{158, 22, 17, 25}}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Ended());
}
