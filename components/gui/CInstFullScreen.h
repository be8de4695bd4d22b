// The window requests of a front panel run as an application: CInstFullScreen asks the frame
// window that hosts the editor window to go full screen at any trigger, CInstFocusMode asks
// the application to close at a trigger on input 0. Both act only in the standalone
// application (run mode 1) or in focus mode, and the second only when both hold; in the
// plugin and the editor they do nothing.
#pragma once

#include "engine/CInst.h"

class IEditorFrame;

class CInstFullScreen : public CInst
{
  public:
    CInstFullScreen(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFullScreen"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstFocusMode : public CInst
{
  public:
    CInstFocusMode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFocusMode"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
};

// The frame window of the component's engine's editor window; null without an engine, an
// editor window or a frame.
IEditorFrame* EditorFrameOf(CInst& component);
