// Fonts by family name with fallbacks; the resolved name is kept, so an installed family is
// looked up once.
#include "components/gui/CInstFont.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CStringArray.h"
#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <string>

namespace
{
enum : int
{
    kInFamily = 0,
    kInSize = 1,
    kInStyle = 2,
    kInFallbacks = 3,
};

bool IsInstalled(const CString& name)
{
    return Gdiplus::IsInstalledFamilyName(std::string(name.GetString(), name.GetLength()));
}
} // namespace

// The requested name is tried first, then the fallbacks in their written order. "Arial" is
// returned without a check that it is installed.
CString ResolveFontName(const CString& requested, const CString& fallbacks)
{
    if (IsInstalled(requested))
        return requested;
    if (!fallbacks.IsEmpty())
    {
        CStringList candidates;
        SplitString(fallbacks, candidates, ",", true, true);
        for (const CString& candidate : candidates)
            if (IsInstalled(candidate))
                return candidate;
    }
    return CString("Arial");
}

int32_t FontStyleOf(const CString& text)
{
    if (text.IsEmpty())
        return 0;
    // A number is taken as the bits themselves, so "3" is bold plus italic. Zero or text without a
    // leading number goes on to the word search, where "Bold Italic" gives 1 | 2 = 3.
    if (const int32_t number = kestrune::Atol32(text.GetString()))
        return number;
    CString upper = text;
    upper.MakeUpper();
    int32_t style = 0;
    if (upper.Find("BOLD") >= 0)
        style |= 1;
    if (upper.Find("ITALIC") >= 0)
        style |= 2;
    if (upper.Find("UNDERLINE") >= 0)
        style |= 4;
    if (upper.Find("STRIKE") >= 0)
        style |= 8;
    return style;
}

CInstFont::CInstFont(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstFont::GetName()
{
    return LoadResourceString(22094);
}

CString CInstFont::GetHelp()
{
    return LoadResourceString(22093);
}

// A trigger on any input is passed on with its stamp unchanged. Nothing is computed here; the font
// is made when it is pulled.
void CInstFont::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// The answer points to a member that the next pull overwrites, so a caller that needs the font for
// longer, or at two zooms at once, must copy it.
FontValue* CInstFont::R2L_GetFont(uint32_t stamp, float zoom, int)
{
    CInstInput* familyIn = GetInput(kInFamily);
    CInstInput* sizeIn = GetInput(kInSize);
    CInstInput* styleIn = GetInput(kInStyle);
    CInstInput* fallbacksIn = GetInput(kInFallbacks);
    const CString family = familyIn ? familyIn->R2L_GetString(stamp) : CString();
    const float size = sizeIn ? sizeIn->R2L_GetFloat(stamp) : 0.0f;
    const CString style = styleIn ? styleIn->R2L_GetString(stamp) : CString();
    const CString fallbacks = fallbacksIn ? fallbacksIn->R2L_GetString(stamp) : CString();

    // An empty family means the name already in use, at first "Arial". It then equals m_fontName
    // and skips the lookup, so changed fallbacks have no effect in that case.
    const CString requested = family.IsEmpty() ? m_fontName : family;
    // A name that is not installed never equals what it resolves to, so it is resolved again
    // at every pull (the installed families are read only once).
    if (!(requested == m_fontName))
        m_fontName = ResolveFontName(requested, fallbacks);

    FontValue font;
    font.family = m_fontName;
    // A size of 2 grid units at zoom 8 gives 16 pixels. A zero or negative result is replaced by
    // the zoom itself, the height of one grid unit.
    const float em = size * zoom;
    font.size = em > 0 ? em : zoom;
    font.style = FontStyleOf(style);
    font.unit = Gdiplus::UnitPixel;
    // Comes after the fields are filled in and before the copy to m_font, so the font handed out
    // carries its status.
    SetCreationStatus(font);
    m_font = font;
    return &m_font;
}
