// What the X input tests share: a drag recorder on a View input (it paints a filled rectangle
// and an ellipse, records every mouse event and takes the mouse capture on a left press and
// gives it back on the capture release, as a drag does), the X tools run as child processes
// (xdotool, xwininfo, xprop, xwd), and a wait that checks its condition under the UI lock.
#pragma once

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/ModelTestComponents.h"

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace xinput
{
class DragRecorder : public CInst
{
  public:
    explicit DragRecorder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeView, 0, 3);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics* g, float x, float y, float zoom, int,
                  const Gdiplus::RectF*) override
    {
        Gdiplus::SolidBrush blue{Gdiplus::Color(0xFF2050C0)};
        g->FillRectangle(&blue, Gdiplus::RectF(2 * zoom - x, 2 * zoom - y, 20 * zoom, 10 * zoom));
        Gdiplus::SolidBrush red{Gdiplus::Color(0xC0E03020)};
        g->FillEllipse(&red, Gdiplus::RectF(8 * zoom - x, 6 * zoom - y, 17 * zoom, 11 * zoom));
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        events.push_back({event->m_kind, event->m_x, event->m_y, event->m_value});
        CSynth* engine = GetSynth();
        if (!engine)
            return;
        if (event->m_kind == kMouseLeftDown)
        {
            engine->SetMouseCaptureComponent(this);
            engine->AddMouseCapture(this);
            m_inputs[0]->R2L_SetMouseCapture(NewStamp(), nullptr);
        }
        else if (event->m_kind == kMouseCaptureRelease)
        {
            engine->SetMouseCaptureComponent(nullptr);
            engine->RemoveMouseCapture(this);
            m_inputs[0]->R2L_ClearMouseCapture(NewStamp());
        }
    }
    struct Seen
    {
        int kind;
        float x, y, wheel;
    };
    std::vector<int> Kinds() const
    {
        std::vector<int> out;
        for (const Seen& s : events)
            out.push_back(s.kind);
        return out;
    }
    std::vector<Seen> events;
};

// A module at (10, 4) of `root` with a front panel (1, 1, 60, 40) whose View output feeds a
// drag recorder; `root` at zoom 4, scrolled so that the panel's corner is the window's origin:
// window pixel p is panel point p / 4.
struct RecordedPanel
{
    CInstCustom* module = nullptr;
    CInstModuleGui* gui = nullptr;
    DragRecorder* recorder = nullptr;
};

inline RecordedPanel PlaceRecordedPanel(CSynth& engine, CInstCustom* root)
{
    RecordedPanel p;
    root->m_zoom = 4.0f;
    p.module = modeltest::Place(root, new CInstCustom(&engine, root, 10, 4));
    p.gui = static_cast<CInstModuleGui*>(
        modeltest::Place(p.module, CreateComponent(p.module, 1191, &engine, 0, 0)));
    p.recorder = modeltest::Place(p.module, new DragRecorder(p.module));
    p.module->LinkOutputToInput(p.gui, p.recorder, 0, 0);
    p.gui->m_moduleWidth = 64;
    p.gui->m_moduleHeight = 42;
    p.gui->SetBodyRect(Gdiplus::RectF(1, 1, 60, 40), false);
    p.gui->SetViewRect(true, Gdiplus::RectF(0, 0, 60, 40));
    p.gui->m_movesDefault = true;
    root->m_scrollX = (10 + 1) * 4.0f;
    root->m_scrollY = (4 + 1) * 4.0f;
    return p;
}

inline kestrune::ChildProcessResult Run(const std::string& tool, std::vector<std::string> args)
{
    return kestrune::RunChildProcess(tool, args);
}

// xdotool with the arguments; true when it exited with 0.
inline bool Xdotool(std::vector<std::string> args)
{
    const auto r = Run("xdotool", std::move(args));
    return r.outcome == kestrune::ChildOutcome::Exited && r.exitCode == 0;
}

// A number xwininfo prints after the label ("Width:", "Absolute upper-left X:"), or -1.
inline int XwininfoField(unsigned long window, const std::string& label)
{
    const auto r = Run("xwininfo", {"-id", std::to_string(window)});
    const std::regex field(label + R"(\s+(-?\d+))");
    std::smatch m;
    return std::regex_search(r.output, m, field) ? std::stoi(m[1].str()) : -1;
}

inline std::string XwininfoMapState(unsigned long window)
{
    const auto r = Run("xwininfo", {"-id", std::to_string(window)});
    std::smatch m;
    return std::regex_search(r.output, m, std::regex(R"(Map State: (\w+))")) ? m[1].str() : "";
}

inline std::string Xprop(unsigned long window)
{
    return Run("xprop", {"-id", std::to_string(window)}).output;
}

// Waits up to three seconds for the condition, checked under the UI lock.
template <class Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 300; ++i)
    {
        {
            kestrune::UiLock ui;
            if (condition())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lets the UI loop read what the X server has sent by now.
inline void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}
} // namespace xinput
