// CInstShowCursor (329): hides and shows the mouse cursor. A trigger at input 0 reads it: true
// shows the cursor (back where it was hidden when input 1 was true at the hide), false hides
// it. With input 0 unlinked a hidden cursor comes back. One process-wide flag says whether the
// cursor is shown, so the desktop is asked at most once per change, whatever the number of
// components. The desktop side is a seam: on X11 it is XFixes (loaded at run time, so that the
// program needs no display and no X libraries to start).
#pragma once

#include "engine/CInst.h"

class CInstShowCursor : public CInst
{
  public:
    static constexpr int kTypeId = 329;

    struct CursorBackend
    {
        void (*show)(bool visible);
        bool (*getPosition)(int& x, int& y);
        void (*setPosition)(int x, int y);
    };
    // Null installs the X11 one.
    static void SetBackend(const CursorBackend* backend);
    static bool IsCursorShown();

    CInstShowCursor(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstShowCursor"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_savedX = 0;
    int32_t m_savedY = 0;
    bool m_restore = false;
};
