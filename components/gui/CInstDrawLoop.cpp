// The draw loop (see CInstDrawLoop.h).
#include "components/gui/CInstDrawLoop.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "resources/StringResources.h"

CInstDrawLoop::CInstDrawLoop(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawLoop::GetName()
{
    return LoadResourceString(21450);
}
CString CInstDrawLoop::GetHelp()
{
    return LoadResourceString(21449);
}

void CInstDrawLoop::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int inIndex, const Gdiplus::RectF* clip)
{
    auto pull = [this](int index)
    {
        CInstInput* in = GetInput(index);
        return in ? in->R2L_GetFloat(NewStamp()) : 0.0f;
    };
    float start = pull(1);
    const float step = pull(2);
    const float end = pull(3);
    int passes = 0;
    while (start < end && step != 0.0f)
    {
        m_current = start;
        if (CInstOutput* value = GetOutput(1))
            value->L2R_TriggerId(NewStamp());
        CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
        if (++passes >= kMaxPasses)
            break;
        start += step;
    }
}

float CInstDrawLoop::R2L_GetFloat(uint32_t, int)
{
    return m_current;
}
