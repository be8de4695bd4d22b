// Text measuring. The layout is the drawing layer's own (Graphics::MeasureStringStatic), the
// one DrawString uses, so a measured box matches the drawn text; no device context is needed
// here, but the editor window stays the condition, so that a plugin with its editor closed
// keeps the last box as the described component does.
#include "components/gui/CInstMeasureText.h"

#include "components/gui/ViewDrawing.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstMeasureText::CInstMeasureText(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstMeasureText::GetName()
{
    return LoadResourceString(23304);
}
CString CInstMeasureText::GetHelp()
{
    return LoadResourceString(23303);
}

AreaValue* CInstMeasureText::R2L_GetArea(uint32_t stamp, int)
{
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        Measure(stamp);
    return &m_result;
}

void CInstMeasureText::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastTrigger))
        return;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

void CInstMeasureText::Measure(uint32_t stamp)
{
    CSynth* engine = GetSynth();
    if (!engine || !engine->GetEditorWindow())
        return;
    m_result = Area{};
    CInstInput* textInput = GetInput(0);
    const CString text = textInput ? textInput->R2L_GetString(stamp) : CString();
    const std::optional<Area> area = viewdraw::PullArea(this, 1, stamp);
    if (!area || text.GetLength() == 0)
        return;
    std::unique_ptr<Gdiplus::Font> font = viewdraw::PullScaledFont(this, 2, stamp, 1.0f);
    std::unique_ptr<Gdiplus::StringFormat> format = viewdraw::PullStringFormat(this, 3, stamp);
    if (!font)
        font = viewdraw::DefaultTextFont(1.0f);
    if (!format)
        format = viewdraw::CentredFormat();
    Gdiplus::RectF box;
    Gdiplus::Graphics::MeasureStringStatic(
        text.GetString(), text.GetLength(), font.get(),
        Gdiplus::RectF(area->x, area->y, area->width, area->height), format.get(), &box);
    m_result = Area{box.X, box.Y, box.Width, box.Height};
}
