// CInstBusBase: what the bus group and the bus end share: the element names read from the
// names text on input 0, the resizable body (at least the symbol's width) with the element
// connectors along one edge, the width's part of the payload, and the drawing of box, title,
// element labels and connectors.
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CInstBusBase : public CInst
{
  public:
    CInstBusBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y, unsigned nameId,
                 bool unpacks);
    const char* GetRuntimeClassName() const override { return "CInstBusBase"; }

    CString GetName() override;
    CString GetHelp() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void SetSize(float w, float h) override;
    bool IsResizable() override { return true; }

    // Reads the names input with a new stamp into the element list; answers whether its text
    // was not empty.
    virtual bool RefreshNames();
    const std::vector<CString>& GetNames()
    {
        EnsureNames();
        return m_names;
    }
    float GetWidth() const { return m_width; }

    std::vector<CString> m_names;
    float m_width;
    bool m_namesValid = false;

  protected:
    void EnsureNames();
    // The labels of the element rows, for drawing.
    virtual std::vector<CString> ElementLabels() = 0;
    // The element connector count then, from version 91 on, the width (never below the least).
    uint8_t ReadCountAndWidth(CArchive& ar, int16_t version);
    void WriteCountAndWidth(CArchive& ar, size_t count);
    // Every output takes its position as index and the whole part of the width as x.
    void PlaceOutputs();
    float MinimumWidth() const;

  private:
    unsigned m_nameId;
    bool m_unpacks; // the bus end: elements leave by outputs on the right
};
