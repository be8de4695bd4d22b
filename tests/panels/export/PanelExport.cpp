// Writes the panel of tests/panels/PanelLayout.h as a plugin (DIR/panel.so), an application
// (DIR/PanelLook) and the application full screen (DIR/full/PanelLook), exported as the editor
// exports them.
// Usage: panel_export DIR
#include "components/gui/CInstExeBackCol.h"
#include "components/ruby/CInstRubyEdit.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/panels/PanelLayout.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace panels;

namespace
{
// These are the type numbers the module code works with: CreateComponent takes them in Add, and
// GetTypeId is compared with them when searching the example's contents.
constexpr int kStringEdit = 88, kModuleGui = 1191, kFillRect = 218, kFillEllipse = 220,
              kGuiEdit = 193, kMouseArea = 65, kAppBackground = 1055, kPresetFloat = 189,
              kRuby = 1110, kModule = 1, kAsioIn = 158, kAsioOut = 160;

// The constructor loads the example module and rebuilds its front panel, and Export then writes
// the result. Add, Text and Shape all need m_module, so they run only after the load. A failed
// step ends the process through Fail, so a finished object has a loaded module.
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
            Fail(error.GetString());
        m_engine.GetRootModule()->m_zoom = kZoom;
        // The example's own front panel, its knob (a module) and its audio devices make way
        // for the layout's.
        std::vector<CInst*> own;
        // The matches are gathered first and removed in a second loop, so the component list is
        // not changed while it is being walked.
        for (CInst* c : m_module->m_pContents->m_components)
            if (c && (c->GetTypeId() == kModuleGui || c->GetTypeId() == kModule ||
                      c->GetTypeId() == kAsioIn || c->GetTypeId() == kAsioOut))
                own.push_back(c);
        for (CInst* c : own)
        {
            m_module->m_pContents->RemoveComponent(c);
            delete c;
        }
        auto* gui = static_cast<CInstModuleGui*>(Add(kModuleGui, 40, 0));
        // The body starts at 1,1, so these sizes leave 1 unit to the left, above and below it, and
        // 3 to the right.
        gui->m_moduleWidth = kPanelWidth + 4;
        gui->m_moduleHeight = kPanelHeight + 2;
        gui->SetBodyRect(Gdiplus::RectF(1, 1, kPanelWidth, kPanelHeight), false);
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, kPanelWidth, kPanelHeight));
        Shape(gui, kFillEllipse, "2,2,8,8", "(255:200:40:40)");
        Shape(gui, kFillRect, "12,2,3,10", "(255:40:180:40)");
        Shape(gui, kFillRect, "18,2,8,4", "(255:160:160:160)");
        Shape(gui, kFillEllipse, "30,2,4,4", "(255:240:220:0)");
        // The white rectangle and the edit field take the same area, 2,14,16,4, so the field has
        // its own background.
        Shape(gui, kFillRect, "2,14,16,4", "(255:255:255:255)");
        CInst* edit = Shape(gui, kGuiEdit, "2,14,16,4", nullptr);
        m_module->LinkOutputToInput(Text("true"), edit, 0, 6); // send on end
        // The field's text is the parameter's value.
        CInst* gain = nullptr;
        // The loop does not stop at a match, so the last preset item in the list would win if
        // there were several.
        for (CInst* c : m_module->m_pContents->m_components)
            if (c->GetTypeId() == kPresetFloat)
                gain = c;
        if (!gain)
            Fail("the example has no preset item");
        m_module->LinkOutputToInput(edit, gain, 1, 1);
        auto* ruby = dynamic_cast<CInstRubyEdit*>(Add(kRuby, 100, 0));
        ruby->SetInputType(0, kConnectorTypeView);
        ruby->SetOutputType(0, kConnectorTypeView);
        // The hit test is half open and covers the red ellipse's area 2,2,8,8: x = 9.9 is inside
        // and x = 10 is outside.
        ruby->SetCode("def isInMousePoint(x, y)\n  x >= 2 && x < 10 && y >= 2 && y < 10\nend\n"
                      "def mouseCursor(x, y)\n  'CrossHair'\nend\n"
                      "def mouseTooltip(x, y)\n  'Cutoff'\nend\n");
        m_module->LinkOutputToInput(gui, ruby, 0, 0);
        // Naming std::pair in the first entry fixes the list's element type for the second. "Gain"
        // covers the grey rectangle's area, while "Mute" covers x 22 to 30 and y 14 to 20, where
        // no shape is drawn.
        for (const auto& [area, tip] : {std::pair{"18,2,8,4", "Gain"}, {"22,14,8,6", "Mute"}})
        {
            CInst* mouse = Shape(gui, kMouseArea, area, nullptr);
            m_module->LinkOutputToInput(Text(tip), mouse, 0, 2);
        }
        if (auto* back = dynamic_cast<CInstExeBackCol*>(Add(kAppBackground, 60, 0)))
            back->m_colour = kBackground;
    }

    // The folders must exist before this call. Both builders return 0 on success; anything else
    // ends the run, leaving the files already written in place.
    void Export(const std::string& dir)
    {
        VstExportSettings plugin;
        plugin.m_name = "PanelLook";
        plugin.m_uniqueId = "KtPl";
        if (BuildVstPlugin(m_module, CString((dir + "/panel.so").c_str()),
                           CString(KESTRUNE_PLUGIN_LIBRARY), plugin, false) != 0)
            Fail("the plugin was not written");
        AppExportSettings app;
        app.m_name = "PanelLook";
        for (const char* path : {"/PanelLook", "/full/PanelLook"})
        {
            // One settings object serves both passes: the flag is false for /PanelLook and true
            // for /full/PanelLook.
            app.m_fullScreen = std::strcmp(path, "/full/PanelLook") == 0;
            if (BuildApplication(m_module, CString((dir + path).c_str()),
                                 CString(KESTRUNE_APP_TEMPLATE), app, false) != 0)
                Fail("the application was not written");
        }
    }

  private:
    // Being noreturn, it lets callers use a pointer straight after the null check.
    [[noreturn]] static void Fail(const char* why)
    {
        std::fprintf(stderr, "panel_export: %s\n", why);
        std::exit(1);
    }
    CInst* Add(int type, int x, int y)
    {
        CInst* c = CreateComponent(m_module, type, &m_engine, x, y);
        if (!c)
            Fail("a component type has no class");
        return modeltest::Place(m_module, c);
    }
    CInst* Text(const char* text)
    {
        // Each text takes the next row, 3 units below the last, so the boxes do not land on one
        // another.
        auto* box = dynamic_cast<CInstAllEdit*>(Add(kStringEdit, 80, m_nextRow++ * 3));
        box->m_text = text;
        box->SendText();
        return box;
    }
    // A view element of the panel in an area (its input 1), in a colour (input 2) when given.
    CInst* Shape(CInst* gui, int type, const char* area, const char* colour)
    {
        // The row is read here but advanced only by Text. With m_nextRow at 4, the element goes to
        // 60,12, its area text to 80,12 and its colour text to 80,15; the next element then starts
        // at 18.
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
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: panel_export DIR\n");
        return 2;
    }
    PanelModule module;
    // Creating the inner folder also creates DIR itself, which the plugin and the first
    // application are written to.
    std::filesystem::create_directories(std::string(argv[1]) + "/full");
    module.Export(argv[1]);
    return 0;
}
