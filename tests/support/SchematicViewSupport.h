// What the tests of the item and link handles and of the schematic view model share: a box
// component of a fixed grid size with connectors placed where the tests want them, a recording
// window for the view model (its measuring Graphics draws on a small memory bitmap), a
// scope that sets the run mode and one that installs held modifier keys. A header only.
#pragma once

#include "tests/support/ModelTestComponents.h"

#include "editor/ISchematicViewWindow.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/ModifierKeys.h"

#include <memory>
#include <string>
#include <vector>

namespace viewtest
{
// A component of w x h grid units at (x, y) with `inputs` and `outputs` connectors of `type`
// in the standard rows (input i at (0, 2i + 3), output i at (w - 2, 2i + 3)).
class Box : public CInst
{
  public:
    Box(CInstCustom* parent, int x, int y, int w, int h, int inputs = 0, int outputs = 0,
        int type = kConnectorTypeFloat, int16_t typeId = 0)
        : CInst(typeId, nullptr, parent, x, y), w(w), h(h)
    {
        DeleteConnectors();
        for (int i = 0; i < inputs; ++i)
            AppendInput(type, 0, static_cast<int16_t>(2 * i + 3));
        for (int i = 0; i < outputs; ++i)
            AppendOutput(type, static_cast<int16_t>(w - 2), static_cast<int16_t>(2 * i + 3));
    }
    ~Box() override { DeleteConnectors(); }
    Gdiplus::RectF GetRect(float zoom) override
    {
        return Gdiplus::RectF(m_x * zoom, m_y * zoom, static_cast<float>(w) * zoom,
                              static_cast<float>(h) * zoom);
    }
    bool IsResizable() override { return resizable; }
    void SetSize(float width, float height) override
    {
        w = static_cast<int>(width);
        h = static_cast<int>(height);
    }
    bool HasUserConnectors() override { return userConnectors; }
    void InputInserted(int index) override { told.push_back("in+" + std::to_string(index)); }
    void OutputInserted(int index) override { told.push_back("out+" + std::to_string(index)); }
    void InputDeleted(int index) override { told.push_back("in-" + std::to_string(index)); }
    void OutputDeleted(int index) override { told.push_back("out-" + std::to_string(index)); }

    int w;
    int h;
    bool resizable = false;
    bool userConnectors = false;
    std::vector<std::string> told;
};

inline Box* PlaceBox(CInstCustom* module, int x, int y, int w, int h, int inputs = 0,
                     int outputs = 0)
{
    return modeltest::Place(module, new Box(module, x, y, w, h, inputs, outputs));
}

// The window of the view model: records what it is asked.
class RecordingViewWindow : public ISchematicViewWindow
{
  public:
    RecordingViewWindow() : m_bitmap(4, 4), m_graphics(&m_bitmap) {}
    void Redraw() override { calls.push_back("Redraw"); }
    void RedrawSelection(const Gdiplus::RectF& r) override
    {
        calls.push_back("RedrawSelection");
        lastSelectionRect = r;
    }
    void RenderBackBuffer() override { calls.push_back("RenderBackBuffer"); }
    void RecentreAfterZoom(float oldZoom, float requested) override
    {
        calls.push_back("RecentreAfterZoom " + std::to_string(static_cast<int>(oldZoom)) + " " +
                        std::to_string(requested));
    }
    void ResetPanelEditArea() override { calls.push_back("ResetPanelEditArea"); }
    void RefreshToolboxList() override { calls.push_back("RefreshToolboxList"); }
    Gdiplus::Graphics* GetMeasuringGraphics() override { return &m_graphics; }

    std::vector<std::string> calls;
    Gdiplus::RectF lastSelectionRect;

  private:
    Gdiplus::Bitmap m_bitmap;
    Gdiplus::Graphics m_graphics;
};

// Sets the run mode for the scope's life.
struct RunModeScope
{
    explicit RunModeScope(int mode) : previous(GetRunMode()) { SetRunMode(mode); }
    ~RunModeScope() { SetRunMode(previous); }
    RunModeScope(const RunModeScope&) = delete;
    RunModeScope& operator=(const RunModeScope&) = delete;
    int previous;
};

// Holds the given modifier keys for the scope's life.
class HeldKeys
{
  public:
    explicit HeldKeys(ModifierKeys keys)
    {
        s_keys = keys;
        m_previous = SetModifierKeyReader([] { return s_keys; });
    }
    ~HeldKeys() { SetModifierKeyReader(m_previous); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

  private:
    static inline ModifierKeys s_keys;
    ModifierKeyReader m_previous;
};
} // namespace viewtest
