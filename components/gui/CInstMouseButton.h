// The mouse button components: each takes the events of one kind from its Mouse input 0,
// keeps their point and fires X (output 0), Y (output 1) and its trigger (output 2), in that
// order, each with a new stamp; the event is marked handled. Other kinds are ignored and no
// event goes further. Outputs 0 and 1 answer the point as floats.
#pragma once

#include "engine/CInst.h"

class CInstMouseButton : public CInst
{
  public:
    CInstMouseButton(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y, int kind);
    const char* GetRuntimeClassName() const override { return "CInstMouseButton"; }
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

    float m_pointX = 0;
    float m_pointY = 0;

  private:
    int m_kind;
};

#define KESTRUNE_MOUSE_BUTTON(Class, Kind)                                                         \
    class Class : public CInstMouseButton                                                          \
    {                                                                                              \
      public:                                                                                      \
        Class(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)                   \
            : CInstMouseButton(typeId, engine, parent, x, y, Kind)                                 \
        {                                                                                          \
        }                                                                                          \
        const char* GetRuntimeClassName() const override { return #Class; }                        \
        CString GetName() override;                                                                \
        CString GetHelp() override;                                                                \
    };

KESTRUNE_MOUSE_BUTTON(CInstMouseLDown, 0)        // 89
KESTRUNE_MOUSE_BUTTON(CInstMouseLUp, 1)          // 213
KESTRUNE_MOUSE_BUTTON(CInstMouseRDown, 5)        // 209
KESTRUNE_MOUSE_BUTTON(CInstMouseRUp, 6)          // 333
KESTRUNE_MOUSE_BUTTON(CInstMouseLDoubleClick, 7) // 334
KESTRUNE_MOUSE_BUTTON(CInstMouseRDoubleClick, 8) // 335
#undef KESTRUNE_MOUSE_BUTTON

// CInstMouseMove (222): plain and captured moves (kinds 3 and 4) store the point and fire X
// and Y (outputs 0, 1) with new stamps; the event is not marked handled. X and Y answer as
// floats and as ints truncated toward zero.
class CInstMouseMove : public CInst
{
  public:
    CInstMouseMove(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseMove"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    float m_pointX = 0;
    float m_pointY = 0;
};

// CInstMouseWheel (1111): the wheel (kinds 9 and 10) stores the turn in notches, marks the
// event handled and fires output 0 with a new stamp; output 0 answers the turn as a float and
// as an int truncated toward zero.
class CInstMouseWheel : public CInst
{
  public:
    CInstMouseWheel(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseWheel"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

    float m_turn = 0;
};
