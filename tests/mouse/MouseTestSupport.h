// Test helpers for the mouse components: a panel above the component (the view chain's top,
// recording capture requests), recorders of mouse events and of output triggers, value
// sources, and a recording cursor desktop (positions the test sets, a work area, the calls).
#pragma once

#include "tests/gui/ViewChainSupport.h"

#include "components/system/CInstShowCursor.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "schematic/CLink.h"

#include <map>
#include <string>
#include <vector>

namespace mousetest
{
using modeltest::Place;
using modeltest::Wire;

// Receives mouse events on a Mouse input: records their kinds; may set the stop byte.
class EventRecorder : public CInst
{
  public:
    EventRecorder(CInstCustom* parent, std::vector<std::string>* shared, std::string name)
        : CInst(0, nullptr, parent, 0, 0), m_shared(shared), m_name(std::move(name))
    {
        AppendInput(kConnectorTypeMouse, 0, 3);
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        kinds.push_back(event->m_kind);
        if (m_shared)
            m_shared->push_back(m_name + ":" + std::to_string(event->m_kind));
        if (stop)
            event->m_stop = 1;
    }
    std::vector<int> kinds;
    bool stop = false;

  private:
    std::vector<std::string>* m_shared;
    std::string m_name;
};

// Records "<name>" into a shared log for every trigger, with its stamp.
class TriggerRecorder : public CInst
{
  public:
    TriggerRecorder(CInstCustom* parent, std::vector<std::string>* log, std::string name)
        : CInst(0, nullptr, parent, 0, 0), m_log(log), m_name(std::move(name))
    {
        AppendInput(kConnectorTypeTrigger, 0, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        m_log->push_back(m_name);
        stamps.push_back(stamp);
    }
    std::vector<uint32_t> stamps;

  private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The component of a type id in an engine's root module: its input 0 linked from a panel
// above it, every output into a trigger recorder named "outN", and float (or int) sources on
// the inputs a test gives.
struct Rig
{
    explicit Rig(int typeId)
    {
        above = Place(t.root, new viewtest::Above(t.root));
        element = Place(t.root, CreateComponent(t.root, typeId, &t.engine, 0, 0));
        link = Wire(t.root, above, 0, element, 0);
        for (int out = 0; out < element->GetOutputCount(); ++out)
        {
            outputs.push_back(
                Place(t.root, new TriggerRecorder(t.root, &log, "out" + std::to_string(out))));
            Wire(t.root, element, out, outputs.back(), 0);
        }
    }
    viewtest::Value* Source(int input, float value, int type = kConnectorTypeFloat)
    {
        auto* source = Place(t.root, new viewtest::Value(t.root, value, type));
        Wire(t.root, source, 0, element, input);
        sources[input] = source;
        return source;
    }
    void Set(int input, float value) { sources.at(input)->value = value; }
    // An event sent straight into the component's input 0.
    CMouseEventInfo Send(int kind, float x, float y, float wheel = 0)
    {
        CMouseEventInfo event(kind, x, y, 8);
        event.m_value = wheel;
        element->L2R_MouseEvent(element->NewStamp(), &event, 0);
        return event;
    }
    // The same through the panel's output, so that the link's capture flag decides.
    CMouseEventInfo SendFromPanel(int kind, float x, float y)
    {
        CMouseEventInfo event(kind, x, y, 8);
        above->m_outputs[0]->L2R_MouseEvent(above->NewStamp(), &event);
        return event;
    }
    bool Flagged() const { return link->m_flags & CLink::kFlagMouseCapture; }
    int Listed() const
    {
        const auto& list = t.engine.GetMouseCaptureList();
        return static_cast<int>(std::count(list.begin(), list.end(), element));
    }

    modeltest::TestEngine t;
    viewtest::Above* above = nullptr;
    CInst* element = nullptr;
    CLink* link = nullptr;
    std::vector<std::string> log;
    std::vector<TriggerRecorder*> outputs;
    std::map<int, viewtest::Value*> sources;
};

// A desktop the test scripts: the pointer where the test puts it, a work area, and the calls.
struct RecordingCursor
{
    static inline std::vector<std::string> calls;
    static inline int x = 0;
    static inline int y = 0;
    static inline int32_t area[4] = {0, 0, 1000, 800};
    static constexpr CInstShowCursor::CursorBackend kBackend{
        [](bool visible) { calls.push_back(visible ? "show" : "hide"); },
        [](int& px, int& py)
        {
            px = x;
            py = y;
            return true;
        },
        [](int px, int py)
        {
            calls.push_back("set " + std::to_string(px) + " " + std::to_string(py));
            x = px;
            y = py;
        },
        [](unsigned long, int32_t out[4])
        {
            std::copy(area, area + 4, out);
            return true;
        }};

    RecordingCursor()
    {
        CInstShowCursor::SetBackend(&kBackend);
        cursordisplay::RestoreCursorDisplay();
        calls.clear();
    }
    ~RecordingCursor()
    {
        cursordisplay::RestoreCursorDisplay();
        CInstShowCursor::SetBackend(nullptr);
    }
};
} // namespace mousetest
