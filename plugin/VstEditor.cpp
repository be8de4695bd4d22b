// The plugin's editor host (see VstEditor.h).
#include "plugin/VstEditor.h"

#include "components/system/CInstShowCursor.h"
#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"

#include <cstdint>

VstEditor::VstEditor(AudioEffect* effect, CSynth* engine, CInstCustom* module)
    : AEffEditor(effect), m_module(module), m_engine(engine)
{
    // The X11 window is made at the first open: a plugin whose editor never opens (an offline
    // render, a scan) opens no connection to an X server.
}

VstEditor::~VstEditor()
{
    if (m_window)
    {
        m_window->KillEngineTimer();
        m_window->DestroySystemWindow();
        cursordisplay::RestoreCursorDisplay();
    }
    m_window.reset();
}

bool VstEditor::getRect(ERect** rect)
{
    const float zoom =
        m_engine && m_engine->GetRootModule() ? m_engine->GetRootModule()->m_zoom : 0.0f;
    const Gdiplus::RectF gui = m_module ? m_module->GetGuiRect() : Gdiplus::RectF();
    m_rect.top = 0;
    m_rect.left = 0;
    m_rect.bottom = static_cast<int16_t>(static_cast<int>(gui.Height * zoom));
    m_rect.right = static_cast<int16_t>(static_cast<int>(gui.Width * zoom));
    if (rect)
        *rect = &m_rect;
    return true;
}

bool VstEditor::open(void* ptr)
{
    systemWindow = ptr;
    openFlag = true;
    CInstCustom* root = m_engine ? m_engine->GetRootModule() : nullptr;
    if (!root || !m_module)
        return true;
    const float zoom = root->m_zoom;
    const Gdiplus::RectF gui = m_module->GetGuiRect();
    const int w = static_cast<int>(gui.Width * zoom);
    const int h = static_cast<int>(gui.Height * zoom);
    const auto parent = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ptr));
    if (!m_window)
    {
        m_window = std::make_unique<CSchematicWnd>();
        m_window->SetEngine(m_engine);
        m_engine->SetEditorWindow(m_window.get());
        m_window->m_bEditSchematic = false;
        m_window->m_bEditPanel = false;
        root->m_scrollX = (static_cast<float>(m_module->m_x) + gui.X) * zoom;
        root->m_scrollY = (static_cast<float>(m_module->m_y) + gui.Y) * zoom;
    }
    else
        m_window->DestroySystemWindow();
    m_window->CreateEx(parent, 0, 0, w, h);
    SetEditorOpen(m_engine, true);
    m_window->KillEngineTimer();
    m_window->StartEngineTimer();
    m_window->m_bRenderPending = true;
    m_window->Redraw();
    return true;
}

void VstEditor::close()
{
    if (m_window)
    {
        m_window->RenderBackBuffer();
        m_window->m_bRenderPending = true;
        m_window->HideAndDetach();
    }
    // A drag that hid the cursor gets no release once the window is gone.
    cursordisplay::RestoreCursorDisplay();
    SetEditorOpen(m_engine, false);
    openFlag = false;
}
