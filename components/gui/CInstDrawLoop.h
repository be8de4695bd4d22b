// CInstDrawLoop: draws the chain below it once for each value from start (input 1) up to but
// not including end (input 3) in steps (input 2); before each pass the value is set and
// output 1 fires, so that what depends on it recomputes. A step of 0, or start at or past
// end, draws nothing; at most 1001 passes are drawn. The value stays at the last one used.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawLoop : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 116;
    static constexpr int kMaxPasses = 1001;
    CInstDrawLoop(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawLoop"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  private:
    float m_current = 0.0f;
};
