// Test helpers for the module GUI tests: a view above the GUI (answers the view and window
// areas, records what travels up) and a GUI item below it (records mouse events and
// position queries, can take the mouse capture), fixture reading and a module in an engine.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "engine/CMouseEventInfo.h"
#include "gui/GuiValues.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"

#include <fstream>
#include <iterator>
#include <string>

namespace modguitest
{
constexpr int kView = kConnectorTypeView;

class ViewAbove : public CInst
{
  public:
    explicit ViewAbove(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kView, 4, 3);
    }
    ViewArea* R2L_GetViewArea(uint32_t, int) override { return hasArea ? &area : nullptr; }
    WndArea* R2L_GetWndArea(uint32_t, Gdiplus::RectF* rect, float, int) override
    {
        asked.push_back(*rect);
        return answer;
    }
    void R2L_InvalidateRect(uint32_t, Gdiplus::RectF* rect, int) override
    {
        invalidated.push_back(*rect);
    }
    void R2L_SetMouseCapture(uint32_t, CLink*, int) override { ++captures; }
    void Send(CMouseEventInfo* event) { m_outputs[0]->L2R_MouseEvent(NewStamp(), event); }

    bool hasArea = true;
    ViewArea area;
    WndArea* answer = nullptr;
    std::vector<Gdiplus::RectF> asked;
    std::vector<Gdiplus::RectF> invalidated;
    int captures = 0;
};

struct SeenEvent
{
    int kind;
    float x;
    float y;
};

class ViewItem : public CInst
{
  public:
    explicit ViewItem(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kView, 0, 3);
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        events.push_back({event->m_kind, event->m_x, event->m_y});
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, Gdiplus::PointF* point, int) override
    {
        points.push_back(*point);
        return reinterpret_cast<MousePositionInfo*>(&marker);
    }
    void L2R_ViewAreaChanged(uint32_t, int) override { ++viewChanges; }
    void TakeCapture() { m_inputs[0]->R2L_SetMouseCapture(NewStamp(), nullptr); }

    std::vector<SeenEvent> events;
    std::vector<Gdiplus::PointF> points;
    int viewChanges = 0;
    int marker = 0;
};

inline std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/modgui/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A module at (10, 4) inside the root module of an engine.
struct ModuleInEngine
{
    ModuleInEngine() : module(modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 10, 4)))
    {
    }
    CInstModuleGui* AddGui(int typeId, int x = 2, int y = 2)
    {
        return modeltest::Place(
            module, static_cast<CInstModuleGui*>(CreateComponent(module, typeId, &t.engine, x, y)));
    }
    modeltest::TestEngine t;
    CInstCustom* module;
};
} // namespace modguitest
