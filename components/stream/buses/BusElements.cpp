#include "components/stream/buses/BusElements.h"

#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "gui/ITextMeasurer.h"
#include "platform/mfc/CStringArray.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <memory>

namespace bus_elements
{
std::vector<CString> SplitNames(const CString& text)
{
    CStringList parts;
    SplitString(text, parts, CString(","), true, true);
    return std::vector<CString>(parts.begin(), parts.end());
}

size_t LimitElementCount(size_t wanted)
{
    if (wanted <= kMaxElements)
        return wanted;
    kestrune::ShowMessage(CString("A bus carries at most 255 elements: the elements after the "
                                  "255th get no connectors."));
    return kMaxElements;
}

size_t FindFirst(const std::vector<CString>& names, const CString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return names.size();
}

int LoadGlueKind(int type)
{
    if (IsConnectorTypeInClass(type, kTypeClassDoubleStream))
        return 14;
    if (IsConnectorTypeInClass(type, kTypeClassBoolStream))
        return 18;
    return 10;
}

int StoreGlueKind(int type)
{
    if (IsConnectorTypeInClass(type, kTypeClassDoubleStream))
        return 31;
    if (IsConnectorTypeInClass(type, kTypeClassBoolStream))
        return 32;
    return 30;
}
CString ShortenLabel(ITextMeasurer& measurer, const CString& text, float emPixels, float limit)
{
    constexpr int kRegular = 0;
    if (measurer.MeasureText(text, kRegular, emPixels).Width < limit)
        return text;
    CString candidate = text.Left(1) + "...";
    for (int j = 2;; ++j)
    {
        if (!(measurer.MeasureText(candidate, kRegular, emPixels).Width < limit &&
              j < text.GetLength()))
            break;
        candidate = text.Left(j) + "...";
    }
    const int dots = candidate.Find("...");
    return text.Left(std::max(dots - 1, 0)) + "...";
}

void DrawElementLabels(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, float width,
                       const std::vector<CString>& texts, bool busEnd)
{
    if (!g || width <= 2)
        return;
    std::unique_ptr<ITextMeasurer> measurer = CreateTextMeasurer();
    const float x = (pos.X + (busEnd ? 1.2f : 0.7f)) * zoom;
    const float w = (width - (busEnd ? 1.9f : 1.7f)) * zoom;
    const float h = 1.6f * zoom;
    const float em = 0.8f * zoom;
    Gdiplus::SolidBrush fill{Gdiplus::Color(0xFF808080)};
    for (size_t k = 0; k < texts.size(); ++k)
    {
        if (texts[k].IsEmpty())
            continue;
        const float y = (pos.Y + 2.2f + 2.0f * static_cast<float>(k)) * zoom;
        Gdiplus::GraphicsPath pill;
        if (busEnd)
        {
            pill.AddArc(x, y, h, h, 90, 90);
            pill.AddArc(x, y, h, h, 180, 90);
            pill.AddLine(x + h / 2, y, x + w, y);
            pill.AddLine(x + w, y, x + w, y + h);
        }
        else
        {
            pill.AddLine(x, y + h, x, y);
            pill.AddLine(x, y, x + w - h / 2, y);
            pill.AddArc(x + w - h, y, h, h, 270, 90);
            pill.AddArc(x + w - h, y, h, h, 0, 90);
        }
        pill.CloseFigure();
        g->FillPath(&fill, &pill);
        const CString shown =
            measurer ? ShortenLabel(*measurer, texts[k], em, w - 0.65f * zoom) : texts[k];
        DrawStringWithFontName(g, Gdiplus::RectF(x + 0.4f * zoom, y + 0.06f * zoom, w, h), shown,
                               CString("Arial"), em, 0, 0xFFFFFFFF, Gdiplus::StringAlignmentNear,
                               Gdiplus::StringAlignmentCenter, false);
    }
}

void RelinkStreamOutputs(CInst& component, CSynth& engine)
{
    for (CInstOutput* output : component.m_outputs)
        output->L2R_OffsetChange(&component);
    if (engine.IsStreamRebuildHeld())
        return;
    const uint32_t relink = component.NewStamp();
    for (CInstOutput* output : component.m_outputs)
    {
        EngineLock lock;
        output->L2R_ReLink(relink);
    }
}
} // namespace bus_elements
