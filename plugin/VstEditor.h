// VstEditor: the plugin's editor as the host sees it. It draws nothing itself: it shows the
// engine's schematic window (editor/CSchematicWnd.h) as an X11 child of the window the host
// hands to effEditOpen, with editing switched off, sized to the exported module's GUI
// rectangle at the root module's zoom and scrolled so that the GUI's top-left corner lies at
// the window's origin.
//
// The window object is made at the first open and kept across close and open; each open makes
// its X11 window again under the host's new parent, and close hides it and takes it out of the
// host's window. The engine timer restarts at every open and stops when the editor goes, which
// the plugin does before its engine goes. All of it runs on the host's UI thread under the UI
// lock, as the dispatcher calls do.
#pragma once

#include "platform/vst/AudioEffect.h"

#include <memory>

class CInstCustom;
class CSchematicWnd;
class CSynth;

class VstEditor : public AEffEditor
{
  public:
    VstEditor(AudioEffect* effect, CSynth* engine, CInstCustom* module);
    ~VstEditor() override;
    VstEditor(const VstEditor&) = delete;
    VstEditor& operator=(const VstEditor&) = delete;

    // top 0, left 0, bottom = GUI height x zoom, right = GUI width x zoom (truncated).
    bool getRect(ERect** rect) override;
    // ptr: the host's X11 window id.
    bool open(void* ptr) override;
    void close() override;

    CSchematicWnd* GetWindow() const { return m_window.get(); }

  private:
    std::unique_ptr<CSchematicWnd> m_window;
    CInstCustom* m_module;
    CSynth* m_engine;
    ERect m_rect{};
};
