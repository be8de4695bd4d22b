// A front panel as a musician builds one, exported as a plugin and as an application and shown
// under an X server of the test's own. The module is the parameter-gain example (its host
// parameter "Gain" sets the gain of both sides) with a front panel of 40 x 24 units at zoom 2,
// so window pixel p shows panel point p / 2:
//   knob   a filled ellipse in (2, 2, 8, 8), 0xC82828
//   meter  a filled rectangle (12, 2, 3, 10), 0x28B428
//   button a filled rectangle (18, 2, 8, 4), 0xA0A0A0, under a mouse area with the tip "Gain"
//   LED    a filled ellipse in (30, 2, 4, 4), 0xF0DC00
//   edit   a white field (2, 14, 16, 4) whose text sets the "Gain" parameter when it ends
//   mute   a mouse area (22, 14, 8, 6) with the tip "Mute" (it draws nothing)
// and an application background colour of 0x2040A0. Everywhere else the panel draws nothing.
#pragma once

#include "components/gui/CInstExeBackCol.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace panels
{
constexpr float kZoom = 2.0f;
constexpr int kPanelWidth = 40, kPanelHeight = 24;
constexpr uint32_t kBackground = 0xFF2040A0u;
constexpr uint32_t kKnob = 0xFFC82828u, kMeter = 0xFF28B428u, kButton = 0xFFA0A0A0u,
                   kLed = 0xFFF0DC00u, kWhite = 0xFFFFFFFFu;
// Panel points (grid units) inside each control, away from its edges.
struct PanelPoint
{
    float x, y;
    uint32_t colour;
    const char* what;
};
constexpr PanelPoint kControls[] = {
    {6, 6, kKnob, "knob"}, {13.5f, 7, kMeter, "meter"}, {22, 4, kButton, "button"},
    {32, 4, kLed, "LED"},  {3, 17, kWhite, "edit box"},
};
// A point of the edit field and one of each tip's area.
constexpr PanelPoint kEditPoint = {10, 16, kWhite, "edit box"};
constexpr PanelPoint kGainTip = {22, 4, kButton, "Gain"};
constexpr PanelPoint kMuteTip = {26, 17, 0, "Mute"};

constexpr int kStringEdit = 88, kModuleGui = 1191, kFillRect = 218, kFillEllipse = 220,
              kGuiEdit = 193, kMouseArea = 65, kAppBackground = 1055, kPresetFloat = 189;

class PanelModule
{
  public:
    PanelModule()
    {
        CString error;
        m_module = LoadModuleFile(
            &m_engine,
            CString(std::string(KESTRUNE_SOURCE_ROOT) + "/examples/parameter_gain.module"), &error);
        if (!m_module)
        {
            ADD_FAILURE() << error.GetString();
            return;
        }
        m_engine.GetRootModule()->m_zoom = kZoom;
        auto* gui = static_cast<CInstModuleGui*>(Add(kModuleGui, 40, 0));
        gui->m_moduleWidth = kPanelWidth + 4;
        gui->m_moduleHeight = kPanelHeight + 2;
        gui->SetBodyRect(Gdiplus::RectF(1, 1, kPanelWidth, kPanelHeight), false);
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, kPanelWidth, kPanelHeight));
        Shape(gui, kFillEllipse, "2,2,8,8", "(255:200:40:40)");
        Shape(gui, kFillRect, "12,2,3,10", "(255:40:180:40)");
        Shape(gui, kFillRect, "18,2,8,4", "(255:160:160:160)");
        Shape(gui, kFillEllipse, "30,2,4,4", "(255:240:220:0)");
        Shape(gui, kFillRect, "2,14,16,4", "(255:255:255:255)");
        CInst* edit = Shape(gui, kGuiEdit, "2,14,16,4", nullptr);
        m_module->LinkOutputToInput(Text("true"), edit, 0, 6); // send on end
        // The field's text is the parameter's value.
        CInst* gain = nullptr;
        for (CInst* c : m_module->m_pContents->m_components)
            if (c->GetTypeId() == kPresetFloat)
                gain = c;
        EXPECT_NE(gain, nullptr);
        m_module->LinkOutputToInput(edit, gain, 1, 1);
        for (const auto& [area, tip] : {std::pair{"18,2,8,4", "Gain"}, {"22,14,8,6", "Mute"}})
        {
            CInst* mouse = Shape(gui, kMouseArea, area, nullptr);
            m_module->LinkOutputToInput(Text(tip), mouse, 0, 2);
        }
        if (auto* back = dynamic_cast<CInstExeBackCol*>(Add(kAppBackground, 60, 0)))
            back->m_colour = kBackground;
    }

    std::string ExportPlugin(const utilstest::TempFolder& dir)
    {
        VstExportSettings record;
        record.m_name = "PanelLook";
        record.m_uniqueId = "KtPl";
        const std::string path = dir / "panel.so";
        EXPECT_EQ(BuildVstPlugin(m_module, CString(path.c_str()), CString(KESTRUNE_PLUGIN_LIBRARY),
                                 record, false),
                  0);
        return path;
    }
    std::string ExportApplication(const utilstest::TempFolder& dir, bool fullScreen = false)
    {
        AppExportSettings record;
        record.m_name = "PanelLook";
        record.m_fullScreen = fullScreen;
        const std::string path = dir / "PanelLook";
        EXPECT_EQ(BuildApplication(m_module, CString(path.c_str()), CString(KESTRUNE_APP_TEMPLATE),
                                   record, false),
                  0);
        return path;
    }

  private:
    CInst* Add(int type, int x, int y)
    {
        CInst* c = CreateComponent(m_module, type, &m_engine, x, y);
        EXPECT_NE(c, nullptr) << type;
        return modeltest::Place(m_module, c);
    }
    CInst* Text(const char* text)
    {
        auto* box = dynamic_cast<CInstAllEdit*>(Add(kStringEdit, 80, m_nextRow++ * 3));
        box->m_text = text;
        box->SendText();
        return box;
    }
    // A view element of the panel in an area (its input 1), in a colour (input 2) when given.
    CInst* Shape(CInst* gui, int type, const char* area, const char* colour)
    {
        CInst* c = Add(type, 60, m_nextRow * 3);
        m_module->LinkOutputToInput(gui, c, 0, 0);
        m_module->LinkOutputToInput(Text(area), c, 0, 1);
        if (colour)
            m_module->LinkOutputToInput(Text(colour), c, 0, 2);
        return c;
    }

    CSynth m_engine;
    CInstCustom* m_module = nullptr;
    int m_nextRow = 0;
};
} // namespace panels
