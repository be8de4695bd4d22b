// The grid-unit converters: the shared trigger pass-through, names and scaling steps, and
// the four classes, which differ only in factor and value kind.
#include "components/gui/CInstGridToPixel.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "gui/GridUnits.h"
#include "resources/StringResources.h"

// The derived classes supply only the factor and the text ids. The base gets a null engine, which
// is why no engine parameter appears here.
CInstGridConverter::CInstGridConverter(int typeId, CInstCustom* parent, int x, int y, float factor,
                                       unsigned nameId, unsigned helpId)
    : CInst(static_cast<int16_t>(typeId), nullptr, parent, x, y), m_factor(factor),
      m_nameId(nameId), m_helpId(helpId)
{
}

CString CInstGridConverter::GetName()
{
    return LoadResourceString(m_nameId);
}
CString CInstGridConverter::GetHelp()
{
    return LoadResourceString(m_helpId);
}

// Remembers the stamp and stops when the same one comes again, so a trigger arriving by several
// paths, or round a loop of links, is passed on once.
void CInstGridConverter::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// Computed afresh at each pull: 2.5 grid units times 8 gives 20 pixels.
float CInstGridConverter::ScaledFloat(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    return (in ? in->R2L_GetFloat(stamp) : 0.0f) * m_factor;
}

// The area is cleared first, so a missing input or a null answer leaves zeros instead of the
// previous result, and the returned pointer is never null. It points to a member that the next
// pull overwrites. With factor 8, (1, 2, 3, 4) becomes (8, 16, 24, 32).
AreaValue* CInstGridConverter::ScaledArea(uint32_t stamp)
{
    m_area = AreaValue{};
    CInstInput* in = GetInput(0);
    if (const AreaValue* a = in ? in->R2L_GetArea(stamp) : nullptr)
        m_area =
            AreaValue{a->x * m_factor, a->y * m_factor, a->width * m_factor, a->height * m_factor};
    return &m_area;
}

CInstGridToPixel::CInstGridToPixel(int typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstGridConverter(typeId, parent, x, y, kGridToPixels, 22373, 22372)
{
}
float CInstGridToPixel::R2L_GetFloat(uint32_t stamp, int)
{
    return ScaledFloat(stamp);
}

// Uses the opposite factor, so 20 pixels give 2.5 grid units.
CInstPixelToGrid::CInstPixelToGrid(int typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstGridConverter(typeId, parent, x, y, kPixelsToGrid, 24675, 24674)
{
}
float CInstPixelToGrid::R2L_GetFloat(uint32_t stamp, int)
{
    return ScaledFloat(stamp);
}

// Same factor as the float version, but it overrides the area pull instead, and all four fields
// are scaled, position as well as size.
CInstGridToPixelArea::CInstGridToPixelArea(int typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstGridConverter(typeId, parent, x, y, kGridToPixels, 22375, 22374)
{
}
AreaValue* CInstGridToPixelArea::R2L_GetArea(uint32_t stamp, int)
{
    return ScaledArea(stamp);
}

// Turns an area of (8, 16, 24, 32) pixels back into (1, 2, 3, 4) grid units.
CInstPixelToGridArea::CInstPixelToGridArea(int typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInstGridConverter(typeId, parent, x, y, kPixelsToGrid, 24677, 24676)
{
}
AreaValue* CInstPixelToGridArea::R2L_GetArea(uint32_t stamp, int)
{
    return ScaledArea(stamp);
}
