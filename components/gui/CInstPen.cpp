// The pen component: colour (opaque black unlinked), thickness times zoom (0.2 grid units
// when not positive) and the dash style of the word on input 2.
#include "components/gui/CInstPen.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "resources/StringResources.h"

namespace
{
enum : int
{
    kInColour = 0,
    kInThickness = 1,
    kInDash = 2,
};
} // namespace

CInstPen::CInstPen(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstPen::GetName()
{
    return LoadResourceString(23943);
}

CString CInstPen::GetHelp()
{
    return LoadResourceString(23942);
}

// Every trigger goes on, repeated stamps included: the pen is only made at the next pull.
void CInstPen::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

int32_t CInstPen::DashStyleOf(CString word)
{
    word.MakeUpper();
    // Whole-word comparisons: "DASH DOT" (with a blank) names nothing.
    struct Entry
    {
        const char* number;
        const char* name;
        int32_t style;
    };
    static constexpr Entry kStyles[] = {
        {"1", "DASH", 1}, {"2", "DOT", 2}, {"3", "DASHDOT", 3}, {"4", "DASHDOTDOT", 4}};
    for (const Entry& e : kStyles)
        if (word == e.number || word == e.name)
            return e.style;
    return 0;
}

PenValue* CInstPen::R2L_GetPen(uint32_t stamp, float zoom, int)
{
    CInstInput* colourIn = GetInput(kInColour);
    const ColourValue* colour = colourIn ? colourIn->R2L_GetColor(stamp) : nullptr;
    CInstInput* thicknessIn = GetInput(kInThickness);
    const float thickness = thicknessIn ? thicknessIn->R2L_GetFloat(stamp) : 0.0f;
    CInstInput* dashIn = GetInput(kInDash);
    const CString dash = dashIn ? dashIn->R2L_GetString(stamp) : CString();

    PenValue pen;
    pen.colour = colour ? colour->argb : 0xFF000000u;
    const float width = thickness * zoom;
    pen.width = width > 0 ? width : 0.2f * zoom;
    pen.dashStyle = DashStyleOf(dash);
    SetCreationStatus(pen);
    m_pen = pen;
    return &m_pen;
}
