// Colour to HSV in double precision, rounded half up to integers.
#include "components/gui/CInstColourToHSV.h"

#include "components/gui/CInstColourToInt.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

#include <algorithm>

// Turns the red, green and blue bytes of a colour into hue, saturation and value. Both value
// methods pull the colour from input 0 and convert it again on each call, so no result is shared
// between outputs. A trigger at the component does no conversion; it is only passed on to the
// outputs.
HsvTriple ColourToHsv(const ColourValue* colour)
{
    if (!colour)
        return {};
    const double r = static_cast<double>(colour->argb >> 16 & 0xFFu) / 255.0;
    const double g = static_cast<double>(colour->argb >> 8 & 0xFFu) / 255.0;
    const double b = static_cast<double>(colour->argb & 0xFFu) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    const double s = max > 0 ? d / max : 0.0;
    double h = 0;
    if (d > 0)
    {
        // Each branch also requires that its maximum is not tied with one neighbour, which sends a
        // tie to a fixed branch. For yellow (r = g = 1, b = 0) the first test fails and the second
        // gives (0 - 1) / 1 + 2 = 1, so 60 degrees.
        if (max == r && max != g)
            h = (g - b) / d;
        else if (max == g && max != b)
            h = (b - r) / d + 2;
        else if (max == b && max != r)
            h = (r - g) / d + 4;
        h *= 60;
        // With red as maximum and more blue than green the angle is negative: magenta gives -60,
        // which becomes 300.
        while (h < 0)
            h += 360;
        while (h > 360)
            h -= 360;
    }
    return {static_cast<int>(h + 0.5), static_cast<int>(s * 255 + 0.5),
            static_cast<int>(max * 255 + 0.5)};
}

CInstColourToHSV::CInstColourToHSV(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstColourToHSV::GetName()
{
    return LoadResourceString(20958);
}

CString CInstColourToHSV::GetHelp()
{
    return LoadResourceString(20957);
}

void CInstColourToHSV::L2R_TriggerId(uint32_t stamp, int)
{
    FireFourOutputs(*this, stamp);
}

const ColourValue* CInstColourToHSV::PullColour(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetColor(stamp) : nullptr;
}

int CInstColourToHSV::R2L_GetInt(uint32_t stamp, int outIndex)
{
    if (outIndex < 1 || outIndex > 3)
        return 0;
    const HsvTriple hsv = ColourToHsv(PullColour(stamp));
    return outIndex == 1 ? hsv.hue : outIndex == 2 ? hsv.saturation : hsv.value;
}

CString CInstColourToHSV::R2L_GetString(uint32_t stamp, int outIndex)
{
    if (outIndex != 0)
        return CString();
    const ColourValue* colour = PullColour(stamp);
    // Tested before converting, because ColourToHsv would turn a null colour into zeros and the
    // text would read "0,0,0" instead of being empty.
    if (!colour)
        return CString();
    const HsvTriple hsv = ColourToHsv(colour);
    CString text;
    text.Format("%d,%d,%d", hsv.hue, hsv.saturation, hsv.value);
    return text;
}
