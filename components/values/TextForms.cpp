// The text forms of drawing values (see TextForms.h).
#include "components/values/TextForms.h"

#include "platform/midi/MidiMessage.h"
#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace textforms
{
namespace
{
// Parses as double and then narrows to float. An empty or non-numeric field gives 0, so callers
// that need a different default must test whether the field exists before calling.
float Atof(const CString& s)
{
    return static_cast<float>(kestrune::ParseDoubleC(s.GetString()));
}
int32_t Atol(const CString& s)
{
    return kestrune::Atol32(s.GetString());
}
CString Upper(CString s)
{
    s.MakeUpper();
    return s;
}
bool Contains(const CString& s, const char* word)
{
    return s.Find(word) >= 0;
}

struct ColourWord
{
    const char* word;
    uint32_t argb;
};
// The words are stored in upper case because ParseColour upper-cases its input and compares whole
// words. A leading T keeps the same red, green and blue but sets alpha to 0x80.
constexpr ColourWord kColourWords[] = {
    {"BLACK", 0xFF000000}, {"TBLACK", 0x80000000}, {"WHITE", 0xFFFFFFFF},  {"TWHITE", 0x80FFFFFF},
    {"RED", 0xFFFF0000},   {"TRED", 0x80FF0000},   {"GREEN", 0xFF00FF00},  {"TGREEN", 0x8000FF00},
    {"BLUE", 0xFF0000FF},  {"TBLUE", 0x800000FF},  {"YELLOW", 0xFFFFFF00}, {"TYELLOW", 0x80FFFF00},
    {"GREY", 0xFF808080},  {"TGREY", 0x80808080},
};
// Equal to the value of WHITE, so a caller cannot tell a failed parse from a real white.
constexpr uint32_t kNoColour = 0xFFFFFFFF;

// Words of the MIDI text by status (channel removed).
struct MidiText
{
    uint8_t status;
    const char* format;
    // Selects the argument list as well as the layout: true needs a format with three %d, false
    // one with two. A new row must keep the flag and the format in step.
    bool bothBytes;
};
constexpr MidiText kMidiTexts[] = {
    {0x80, "NOTEOFF note=%d vel=%d ch=%d", true},   {0x90, "NOTEON note=%d vel=%d ch=%d", true},
    {0xB0, "CC data1=%d data2=%d ch=%d", true},     {0xC0, "PROGCHG data1=%d data2=%d ch=%d", true},
    {0xD0, "ATOUCH data1=%d data2=%d ch=%d", true}, {0xE0, "PBEND bend=%d ch=%d", false},
};

// Clamping keeps a part inside its own eight bits when ParseColour shifts it into place: "300"
// gives 255, "-5" gives 0 and a word gives 0.
uint32_t Channel(const CString& field)
{
    return static_cast<uint32_t>(std::clamp<int32_t>(Atol(field), 0, 255));
}

// The white space CString's Trim takes away.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// SplitString(text, ",", true, true) without a list: the trimmed text with its line breaks
// turned into separators (a CR LF right after a comma is dropped, any other becomes a comma) is
// copied once into `work`, and each trimmed piece is handed to `f` as a NUL-terminated view
// into it (the byte after a piece is overwritten), so a number reader may read it in place.
template <class F> void ForEachField(const CString& text, std::string& work, F f)
{
    const char* s = text.GetString();
    size_t n = static_cast<size_t>(text.GetLength());
    // Just the tail is trimmed before line breaks become commas. A final line break therefore adds
    // no field, while a leading one gives an empty first field: "\r\n5" is read as "" and "5".
    while (n > 0 && IsSpace(s[n - 1]))
        --n;
    work.clear();
    // Each CR LF shrinks to one character or none, so n characters plus the final NUL are enough
    // and the buffer does not grow again.
    work.reserve(n + 1);
    for (size_t i = 0; i < n;)
    {
        const void* cr = std::memchr(s + i, '\r', n - i);
        const size_t at = cr ? static_cast<size_t>(static_cast<const char*>(cr) - s) : n;
        work.append(s + i, at - i);
        if (at >= n)
            break;
        if (at + 1 < n && s[at + 1] == '\n')
        {
            // Looks at the source, not at `work`. "1,\r\n2" becomes "1,2", but in "1\r\n\r\n2" the
            // second break follows a line feed and adds its own comma, giving "1,,2" with an empty
            // middle field.
            if (at == 0 || s[at - 1] != ',')
                work.push_back(',');
            i = at + 2;
        }
        else
        {
            // A CR without a line feed does not separate fields. It is copied as white space,
            // which the trimming below removes at the edge of a piece and leaves in the middle of
            // one.
            work.push_back('\r');
            i = at + 1;
        }
    }
    size_t begin = 0;
    size_t end = work.size();
    while (begin < end && IsSpace(work[begin]))
        ++begin;
    while (end > begin && IsSpace(work[end - 1]))
        --end;
    // Blank text makes no call to `f` at all, so the arrays come out empty, whereas a single comma
    // gives two empty pieces.
    if (begin == end)
        return;
    work.resize(end);
    // Gives the last piece a byte for its terminator, since w[end] is written below just as a
    // comma is for the earlier pieces.
    work.push_back('\0');
    char* w = work.data();
    for (size_t start = begin;;)
    {
        const void* comma = std::memchr(w + start, ',', end - start);
        const size_t stop = comma ? static_cast<size_t>(static_cast<const char*>(comma) - w) : end;
        size_t a = start;
        size_t b = stop;
        while (a < b && IsSpace(w[a]))
            ++a;
        while (b > a && IsSpace(w[b - 1]))
            --b;
        // b is at most `stop`, so this overwrites trailing space or the comma already found. The
        // next search starts after that comma and loses nothing.
        w[b] = '\0';
        f(w + a, b - a);
        // Tested after the call so that a trailing comma still yields its empty field: for "1,"
        // the second round starts at `end`, finds no comma and hands over an empty piece.
        if (stop >= end)
            return;
        start = stop + 1;
    }
}

// How many pieces ForEachField gives at most: one more than the commas and line breaks.
size_t MostFields(const CString& text)
{
    const std::string_view v = text.View();
    return static_cast<size_t>(std::count(v.begin(), v.end(), ',') +
                               std::count(v.begin(), v.end(), '\n')) +
           1;
}

// atof of a trimmed piece: the standard library's exact reader where it reads the same
// (decimal forms without a sign of +), the C library's otherwise (hexadecimal, "+", out of
// range, nothing to read).
float PieceToFloat(const char* p, size_t n)
{
    double v = 0.0;
    const auto [end, error] = std::from_chars(p, p + n, v);
    // from_chars reads "0x1F" as 0 and stops at the x, so that case is passed on to the C reader.
    // Other trailing text is ignored as atof does: "12abc" gives 12. Reading *end is valid because
    // the piece ends in a NUL.
    if (error == std::errc() && (end == p + n || (*end != 'x' && *end != 'X')))
        return static_cast<float>(v);
    return static_cast<float>(kestrune::ParseDoubleC(p));
}
} // namespace

std::vector<CString> SplitFields(const CString& text)
{
    std::vector<CString> out;
    std::string work;
    // The pieces are copied because the views point into `work`, which is gone when this function
    // returns.
    ForEachField(text, work,
                 [&out](const char* p, size_t n)
                 { out.emplace_back(CString(p, static_cast<int>(n))); });
    return out;
}

uint32_t ParseColour(const CString& text)
{
    const CString upper = Upper(text);
    if (upper.GetLength() > 0 && upper.GetString()[0] == '(')
    {
        CString inner = upper;
        inner.TrimLeft("(");
        inner.TrimRight(")");
        if (inner.IsEmpty())
            return kNoColour;
        CStringList parts;
        SplitString(inner, parts, ":", true, true);
        // Alpha cannot be left out: "(255:0:0)" has three parts and gives opaque white.
        if (parts.size() != 4)
            return kNoColour;
        auto it = parts.begin();
        const uint32_t a = Channel(*it++);
        const uint32_t r = Channel(*it++);
        const uint32_t g = Channel(*it++);
        const uint32_t b = Channel(*it);
        // "(128:255:0:0)" gives 0x80FF0000, the same value as TRED. The parts are unsigned, so
        // shifting an alpha of 128 or more by 24 bits does not overflow.
        return a << 24 | r << 16 | g << 8 | b;
    }
    for (const ColourWord& w : kColourWords)
        if (upper == w.word)
            return w.argb;
    return kNoColour;
}

PenForm ParsePen(const CString& text, float zoom, uint32_t& colour)
{
    PenForm pen;
    // This default holds when the width field is missing. A field that is present but blank, as in
    // "RED,,DOT", reads as width 0.
    pen.width = 0.2f * zoom;
    if (!text.IsEmpty())
    {
        const std::vector<CString> f = SplitFields(text);
        // A blank first field still counts as present: ",2" sets the remembered colour to opaque
        // white. With empty text `colour` stays as it was and the pen takes it over.
        if (f.size() > 0)
            colour = ParseColour(f[0]);
        if (f.size() > 1)
            pen.width = Atof(f[1]) * zoom;
        if (f.size() > 2)
        {
            const CString d = Upper(f[2]);
            // The dash word must match in full, unlike the font and format words, which are
            // searched for inside their field. Unknown words and numbers above 4 fall back to 0.
            pen.dashStyle = (d == "1" || d == "DASH")         ? 1
                            : (d == "2" || d == "DOT")        ? 2
                            : (d == "3" || d == "DASHDOT")    ? 3
                            : (d == "4" || d == "DASHDOTDOT") ? 4
                                                              : 0;
        }
    }
    pen.colour = colour;
    return pen;
}

FontForm ParseFont(const CString& text)
{
    FontForm font;
    if (text.IsEmpty())
        return font;
    const std::vector<CString> f = SplitFields(text);
    if (f.size() > 0)
        font.family = f[0];
    if (f.size() > 1)
        font.size = Atof(f[1]);
    if (f.size() > 2)
    {
        // A number wins, and the words are looked at when it reads 0. "Bold Italic" reads 0 as a
        // number and then gives 1 + 2 = 3, the same as "3".
        font.style = Atol(f[2]);
        if (font.style == 0)
        {
            const CString s = Upper(f[2]);
            font.style = (Contains(s, "BOLD") ? 1 : 0) + (Contains(s, "ITALIC") ? 2 : 0) +
                         (Contains(s, "UNDERLINE") ? 4 : 0) + (Contains(s, "STRIKE") ? 8 : 0);
        }
    }
    return font;
}

StringFormatForm ParseStringFormat(const CString& text)
{
    StringFormatForm form;
    if (text.IsEmpty())
        return form;
    const std::vector<CString> f = SplitFields(text);
    if (f.size() > 0)
    {
        // The same rule as the font style: a number first, words if it reads 0. Flags add up, so
        // "RIGHTTO NOWRAP" gives 1 + 4096 = 4097.
        form.flags = Atol(f[0]);
        if (form.flags == 0)
        {
            const CString s = Upper(f[0]);
            form.flags = (Contains(s, "RIGHTTO") ? 1 : 0) + (Contains(s, "VERT") ? 2 : 0) +
                         (Contains(s, "NOWRAP") ? 4096 : 0);
        }
    }
    if (f.size() > 1)
    {
        form.alignment = Atol(f[1]);
        if (form.alignment == 0)
        {
            const CString s = Upper(f[1]);
            // Alignment is a single choice rather than a sum, so the first match wins: a field
            // holding both CENT and RIGHT gives 1. Text with none of these words gives 0.
            form.alignment = Contains(s, "CENT")    ? 1
                             : Contains(s, "RIGHT") ? 2
                             : Contains(s, "FAR")   ? 2
                                                    : 0;
        }
    }
    if (f.size() > 2)
    {
        form.lineAlignment = Atol(f[2]);
        if (form.lineAlignment == 0)
        {
            const CString s = Upper(f[2]);
            form.lineAlignment =
                Contains(s, "CENT")                                                  ? 1
                : (Contains(s, "BOTT") || Contains(s, "DOWN") || Contains(s, "FAR")) ? 2
                                                                                     : 0;
        }
    }
    return form;
}

AreaValue ParseArea(const CString& text)
{
    CString rest = text;
    rest.Trim();
    // Takes the text up to the next comma and shortens `rest`. Without a comma it returns an empty
    // field and leaves `rest` alone, so the remaining text ends up in the height.
    auto next = [&rest]()
    {
        const int comma = rest.Find(',');
        if (comma < 0)
            return CString();
        CString field = rest.Left(comma);
        rest = rest.Mid(comma + 1);
        return field;
    };
    AreaValue area;
    // The order of these calls is the field order, since each one consumes text. "1,2" gives x =
    // 1, y = 0, width = 0 and height = 2; "5" gives a height of 5 alone.
    area.x = Atof(next());
    area.y = Atof(next());
    area.width = Atof(next());
    area.height = Atof(rest);
    return area;
}

std::vector<float> ParseFloatArray(const CString& text)
{
    std::vector<float> out;
    std::string work;
    // A blank field adds a 0 rather than being skipped, so later values keep their index: "1,,3"
    // gives 1, 0, 3.
    ForEachField(text, work,
                 [&out](const char* p, size_t n) { out.push_back(PieceToFloat(p, n)); });
    return out;
}

std::vector<int32_t> ParseIntArray(const CString& text)
{
    std::vector<int32_t> out;
    std::string work;
    // The length is not needed because the number reader stops at the NUL that ForEachField puts
    // after the piece.
    ForEachField(text, work, [&out](const char* p, size_t) { out.push_back(kestrune::Atol32(p)); });
    return out;
}

std::vector<CString> ParseStringArray(const CString& text)
{
    return SplitFields(text);
}
bool MidiMessageText(const MidiMessage& message, CString& text)
{
    // Drops the low four bits, so a status of 0x93 matches the 0x90 row. The channel printed comes
    // from m_channel, not from these bits.
    const uint8_t status = message.m_status & 0xF0;
    for (const MidiText& t : kMidiTexts)
    {
        if (t.status != status)
            continue;
        // A bend prints m_data2 alone and ignores m_data1. `text` is assigned on a match and left
        // untouched when the function returns false.
        text = (t.bothBytes ? kestrune::FormatC(t.format, message.m_data1, message.m_data2,
                                                message.m_channel)
                            : kestrune::FormatC(t.format, message.m_data2, message.m_channel))
                   .c_str();
        return true;
    }
    return false;
}
} // namespace textforms
