// CInstShowCursor (329): hides and shows the mouse cursor. A trigger at input 0 reads it: true
// shows the cursor (back where it was hidden when input 1 was true at the hide), false hides
// it. With input 0 unlinked a hidden cursor comes back. One process-wide flag says whether the
// cursor is shown, so the component moves the display count (below) at most once per change,
// whatever the number of components. The desktop side is a seam: on X11 it is XFixes (loaded
// at run time, so that the program needs no display and no X libraries to start).
//
// The display count is the one place where anything hides the cursor: it starts at 0, every
// hide lowers it and every show raises it, and the cursor is hidden while it is below 0, so
// hides and shows of several owners (this component, the mouse drags) nest. The desktop is told
// only when the visibility changes. RestoreCursorDisplay, which every window and editor close
// calls, puts the count back to 0 and shows the cursor: a drag whose release never came cannot
// leave it hidden, and the hides taken before it no longer count.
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
        // The work area (left, top, right, bottom in screen pixels) for a window id; null or
        // false: none known.
        bool (*workArea)(unsigned long window, int32_t area[4]) = nullptr;
    };
    // Null installs the X11 one.
    static void SetBackend(const CursorBackend* backend);
    // The desktop's own backend (X11), for seams that record and pass on.
    static const CursorBackend* DesktopBackend();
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

namespace cursordisplay
{
// ShowCursor's semantic: lowers (false) or raises (true) the display count and answers it.
int ShowCursor(bool show);
int GetDisplayCount();
// The count back to 0 and the cursor shown; the hides taken so far are void.
void RestoreCursorDisplay();
bool GetCursorPos(int& x, int& y);
void SetCursorPos(int x, int y);

struct WorkArea
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
// The work area of the monitor nearest to the window (its id; 0: none), from the backend;
// all 0 when none is known.
WorkArea GetMonitorWorkArea(unsigned long window);

// One owner's hide: Hide lowers the count once, Show raises it once after a Hide, unless a
// restore came in between (then the hide has been given back already).
class CursorHide
{
  public:
    void Hide();
    void Show();
    bool IsHidden() const;

  private:
    bool m_hidden = false;
    uint32_t m_generation = 0;
};
} // namespace cursordisplay
