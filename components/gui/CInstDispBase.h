// CInstDispBase: the base of components that plot live values inside their own schematic
// symbol: a black rounded box, resizable, with the values drawn as a curve of dots across a
// plot inset in it. The subclass fills `m_values` / `m_count` and chooses the scale; the base
// draws, keeps the size and saves it (width and height, float32 each).
#pragma once

#include "engine/CInst.h"

class CInstDispBase : public CInst
{
  public:
    CInstDispBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDispBase"; }

    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void SetSize(float w, float h) override;
    bool IsResizable() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }

  protected:
    float m_width = 40.0f;
    float m_height = 20.0f;
    const float* m_values = nullptr; // owned by the subclass
    int32_t m_count = 256;
    bool m_centred = true;
    bool m_logarithmic = false;
    float m_topMargin = 0;
    float m_bottomMargin = 0;
};
