// String formats from keyword texts.
#include "components/gui/CInstStringFormat.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"

#include <initializer_list>

namespace
{
// A substring to look for, in upper case because the text is upper-cased first, and the number it
// stands for.
struct Keyword
{
    const char* word;
    int32_t value;
};

// The leading number, or 0 with `upper` set to the upper-cased text to search.
int32_t LeadingNumber(const CString& text, CString& upper)
{
    if (text.IsEmpty())
        return 0;
    // Zero doubles as "no number", so a text of "0" goes on to the keyword search, finds nothing
    // there and still ends as 0.
    if (const int32_t number = kestrune::Atol32(text.GetString()))
        return number;
    upper = text;
    upper.MakeUpper();
    return 0;
}

// The order of the list decides, not the order in the text: "right center" gives 1 for the
// alignment because CENT is tried before RIGHT.
int32_t FirstKeyword(const CString& text, std::initializer_list<Keyword> keywords)
{
    CString upper;
    if (const int32_t number = LeadingNumber(text, upper))
        return number;
    for (const Keyword& k : keywords)
        if (upper.Find(k.word) >= 0)
            return k.value;
    return 0;
}
} // namespace

int32_t FormatFlagsOf(const CString& text)
{
    CString upper;
    if (const int32_t number = LeadingNumber(text, upper))
        return number;
    // Unlike the alignments, flags add up: "vertical nowrap" gives 2 + 4096 = 4098. Each keyword
    // counts once, however often it occurs.
    int32_t flags = 0;
    for (const Keyword& k : {Keyword{"RIGHTTO", 1}, Keyword{"VERT", 2}, Keyword{"NOWRAP", 4096}})
        if (upper.Find(k.word) >= 0)
            flags += k.value;
    return flags;
}

int32_t AlignmentOf(const CString& text)
{
    return FirstKeyword(text, {{"CENT", 1}, {"RIGHT", 2}, {"FAR", 2}});
}

int32_t LineAlignmentOf(const CString& text)
{
    return FirstKeyword(text, {{"CENT", 1}, {"BOTT", 2}, {"DOWN", 2}, {"FAR", 2}});
}

CInstStringFormat::CInstStringFormat(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstStringFormat::GetName()
{
    return LoadResourceString(25559);
}

CString CInstStringFormat::GetHelp()
{
    return LoadResourceString(25558);
}

void CInstStringFormat::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

StringFormatValue* CInstStringFormat::R2L_GetStringFormat(uint32_t stamp, int)
{
    // A text whose input is missing stays empty and reads as 0.
    CString texts[3];
    for (int i = 0; i < 3; ++i)
        if (CInstInput* in = GetInput(i))
            texts[i] = in->R2L_GetString(stamp);
    StringFormatValue format;
    format.flags = FormatFlagsOf(texts[0]);
    format.alignment = AlignmentOf(texts[1]);
    format.lineAlignment = LineAlignmentOf(texts[2]);
    SetCreationStatus(format);
    m_format = format;
    // The caller gets a pointer to the member, so the next pull overwrites what it points to.
    return &m_format;
}
