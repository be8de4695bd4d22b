// The text cursor of the plain-text preset table (see PresetText.h).
#include "components/presets/PresetText.h"

#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void SkipChars(CString& text, const char* chars)
{
    std::string& s = text.Str();
    s.erase(0, std::min(s.find_first_not_of(chars), s.size()));
}

// The longest leading run of `chars`, removed from the text.
std::string TakeRun(CString& text, const char* chars)
{
    SkipSpacesAndTabs(text);
    std::string& s = text.Str();
    const size_t end = std::min(s.find_first_not_of(chars), s.size());
    std::string run = s.substr(0, end);
    s.erase(0, end);
    return run;
}
} // namespace

void SkipSpacesAndTabs(CString& text)
{
    SkipChars(text, " \t");
}

void SkipBlanks(CString& text)
{
    SkipChars(text, " \t\r\n");
}

bool ConsumePrefix(CString& text, const char* prefix)
{
    std::string& s = text.Str();
    const size_t n = std::strlen(prefix);
    if (s.compare(0, n, prefix) != 0)
        return false;
    s.erase(0, n);
    return true;
}

bool ConsumeWordNoCase(CString& text, const char* word)
{
    if (!StartsWithNoCase(text, word))
        return false;
    text.Str().erase(0, std::strlen(word));
    return true;
}

void ReadTextField(CString& text, CString& out, const CString& fallback)
{
    SkipSpacesAndTabs(text);
    std::string& s = text.Str();
    const size_t end = s.find_first_of("\t\r\n");
    if (end == 0)
    {
        out = fallback;
        return;
    }
    if (end == std::string::npos)
    {
        out = CString(s);
        s.clear();
    }
    else
    {
        out = CString(s.substr(0, end));
        s.erase(0, end);
    }
    UnescapeControlCharacters(out);
}

void ReadTextInt(CString& text, int& out, int fallback)
{
    const std::string run = TakeRun(text, "0123456789+-");
    out = run.empty() ? fallback : kestrune::Atol32(run.c_str());
}

void ReadTextFloat(CString& text, float& out, float fallback)
{
    const std::string run = TakeRun(text, "0123456789+-eE.");
    // Hosts may have set a comma-decimal locale: the table's numbers are read in the C locale.
    out = run.empty() ? fallback : static_cast<float>(kestrune::ParseDoubleC(run.c_str()));
}

void ReadTextLine(CString& text)
{
    std::string& s = text.Str();
    s.erase(0, std::min(s.find_first_of("\r\n"), s.size()));
}

void AppendTextFloat(CString& text, float value)
{
    text += FormatString("%.6f", static_cast<double>(value));
}

void AppendTextFloats(CString& text, const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i)
            text += "\t";
        AppendTextFloat(text, values[i]);
    }
}

void AppendTextString(CString& text, const CString& value)
{
    CString escaped = value;
    EscapeControlCharacters(escaped);
    text += escaped;
}

void AppendTextStrings(CString& text, const std::vector<CString>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i)
            text += "\t";
        AppendTextString(text, values[i]);
    }
}
