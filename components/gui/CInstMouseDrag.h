// The mouse drag components. The capturing ones take the front panel's mouse capture when the
// left button goes down on their Mouse input 0 (MouseCapture.h), so that the captured moves
// (kind 4) and the capture release (kind 2) of the gesture reach them however far the pointer
// goes, and give it back on the release. A cursor mode, an Int input read at the press, hides
// the cursor for the drag when it is not 0 (one hide of the process-wide display count,
// cursordisplay::CursorHide); mode 1 also puts the cursor back where the drag began when it
// ends and, for the accumulating drags, whenever it comes near the edge of the work area. The
// engine's release of every capture ends no drag and shows no cursor; closing a window or the
// editor gives the cursor back (cursordisplay::RestoreCursorDisplay).
//
// CInstMouseDrag (55) reports the pointer. CInstMouseDragAcuX (110) and CInstMouseDragAcuY
// (108) turn the pointer's travel along one axis into a value, (pointer - start) * scale +
// base, clamped to the maximum and then to the minimum (a minimum above the maximum wins);
// CInstMouseDragAcuXY (111) does both axes. Their values are saved with the schematic.
// CInstMouseDragAbs (102) takes no capture (see docs/ARCHITECTURE.md).
#pragma once

#include "components/system/CInstShowCursor.h"
#include "engine/CInst.h"

class CInstMouseDragBase : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMouseDragBase"; }

    int32_t m_savedCursorX = 0;
    int32_t m_savedCursorY = 0;
    int32_t m_cursorMode = 0;
    bool m_dragging = false;

  protected:
    // At the press: the cursor's position is kept, the mode read from modeInput (new stamp),
    // and the cursor hidden unless it is 0.
    void BeginCursor(int modeInput);
    // At the release: mode 1 puts the cursor back, any mode but 0 shows it; the mode is 0
    // afterwards.
    void EndCursor();
    // Mode 1's test during a drag: the cursor at or left of (above) the work area's left (top)
    // edge, or within 5 pixels of its right (bottom) edge, on the axes asked.
    bool CursorNearEdge(bool horizontal, bool vertical) const;
    // The work area of the monitor of the engine's editor window.
    void ReadWorkArea();

    cursordisplay::WorkArea m_workArea;
    cursordisplay::CursorHide m_hide;
};

class CInstMouseDrag : public CInstMouseDragBase
{
  public:
    CInstMouseDrag(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseDrag"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    float m_pointX = 0;
    float m_pointY = 0;
};

// One axis of an accumulating drag.
struct MouseDragAxis
{
    float base = 0;
    float value = 0;
    float start = 0;
    float scale = 0;

    // A changed scale (NaN always differs) moves the base to the value, so the value stays
    // continuous; then the value follows the pointer and is clamped.
    void Follow(float pointer, float newScale, float minimum, float maximum);
    static float Clamp(float value, float minimum, float maximum);
};

// CInstMouseDragAcuX and CInstMouseDragAcuY. Inputs: 0 Mouse, 1 minimum, 2 maximum, 3 scale,
// 4 set value, 5 cursor mode. Outputs: 0 value, 1 move trigger, 2 value trigger, 3 release
// trigger, 4 dragging.
class CInstMouseDragAcu : public CInstMouseDragBase
{
  public:
    CInstMouseDragAcu(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                      bool vertical);
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcu"; }
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    MouseDragAxis m_axis;
    int32_t m_lastStamp = -1;

  private:
    bool m_vertical;
};

class CInstMouseDragAcuX : public CInstMouseDragAcu
{
  public:
    CInstMouseDragAcuX(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstMouseDragAcu(typeId, engine, parent, x, y, false)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuX"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstMouseDragAcuY : public CInstMouseDragAcu
{
  public:
    CInstMouseDragAcuY(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstMouseDragAcu(typeId, engine, parent, x, y, true)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuY"; }
    CString GetName() override;
    CString GetHelp() override;
};

// Inputs: 0 Mouse, 1 minimum X, 2 maximum X, 3 scale X, 4 set X, 5 minimum Y, 6 maximum Y,
// 7 scale Y, 8 set Y, 9 cursor mode. Outputs: 0 value X, 1 value Y, 2 move trigger, 3 value
// trigger, 4 release trigger, 5 dragging.
class CInstMouseDragAcuXY : public CInstMouseDragBase
{
  public:
    CInstMouseDragAcuXY(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuXY"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    MouseDragAxis m_x;
    MouseDragAxis m_y;
    int32_t m_lastStampX = -1;
    int32_t m_lastStampY = -1;
};

// Armed by a left button press while nothing holds the capture, disarmed by a capture release;
// captured moves while armed would report their point on outputs 0 and 1 and ask for a
// redraw. It takes no capture, so no captured move reaches it and its outputs stay 0.
class CInstMouseDragAbs : public CInst
{
  public:
    CInstMouseDragAbs(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAbs"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    bool m_armed = false;
    float m_pointX = 0;
    float m_pointY = 0;
};
