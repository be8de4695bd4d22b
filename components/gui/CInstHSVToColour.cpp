// HSV to colour in single precision with truncated channels.
#include "components/gui/CInstHSVToColour.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CStringArray.h"
#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <algorithm>

namespace
{
// The hue brought into 0..360 the way repeated turns do: a negative hue ends in [0, 360), one
// above 360 in (0, 360]. In integers, so that a huge hue costs no long loop.
float WrappedHue(int32_t hue)
{
    int64_t h = hue;
    if (h < 0)
        h = (h % 360 + 360) % 360;
    else if (h > 360)
        h = (h - 1) % 360 + 1;
    return static_cast<float>(h);
}

// The channel's integer truncated toward zero, its low byte. A value outside the 32-bit range
// converts to the processor's indefinite integer (0x80000000), whose low byte is 0.
uint32_t ChannelByte(float c)
{
    if (!(c > -2147483648.0f && c < 2147483648.0f))
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(c)) & 0xFFu;
}

uint32_t Channel(float factor, float s, float v)
{
    const float c = (factor * s + 1.0f - s) * v * 255.0f;
    return ChannelByte(c);
}
} // namespace

uint32_t HsvToColour(int32_t hue, int32_t saturation, int32_t value)
{
    const float s = static_cast<float>(saturation) / 255.0f;
    const float v = static_cast<float>(value) / 255.0f;
    const float h = WrappedHue(hue);
    float red, green, blue;
    if (h < 120.0f)
    {
        red = std::min((120.0f - h) / 60.0f, 1.0f);
        green = h / 60.0f;
        blue = 0;
    }
    else if (h < 240.0f)
    {
        red = 0;
        green = (240.0f - h) / 60.0f;
        blue = (h - 120.0f) / 60.0f;
    }
    else
    {
        red = std::min((h - 240.0f) / 60.0f, 1.0f);
        green = 0;
        blue = (360.0f - h) / 60.0f;
    }
    green = std::min(green, 1.0f);
    blue = std::min(blue, 1.0f);
    return 0xFF000000u | Channel(red, s, v) << 16 | Channel(green, s, v) << 8 | Channel(blue, s, v);
}

CInstHSVToColour::CInstHSVToColour(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstHSVToColour::GetName()
{
    return LoadResourceString(22479);
}

CString CInstHSVToColour::GetHelp()
{
    return LoadResourceString(22478);
}

void CInstHSVToColour::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

ColourValue* CInstHSVToColour::R2L_GetColor(uint32_t stamp, int)
{
    int32_t hsv[3] = {0, 0, 0};
    bool fromText = false;
    CInstInput* textIn = GetInput(0);
    const CString text = textIn ? textIn->R2L_GetString(stamp) : CString();
    if (!text.IsEmpty())
    {
        CStringList parts;
        SplitString(text, parts, ",", true, true);
        if (parts.size() == 3)
        {
            int i = 0;
            for (const CString& part : parts)
                hsv[i++] = kestrune::Atol32(part.GetString());
            fromText = true;
        }
    }
    if (!fromText)
        for (int i = 0; i < 3; ++i)
        {
            CInstInput* in = GetInput(i + 1);
            hsv[i] = in ? in->R2L_GetInt(stamp) : 0;
        }
    m_colour.argb = HsvToColour(hsv[0], hsv[1], hsv[2]);
    return &m_colour;
}
