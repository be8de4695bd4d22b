// Font families through fontconfig, fonts and string formats (see Font.h).
#include "platform/gdiplus/Font.h"

#include "platform/text/Win1252.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>

namespace Gdiplus
{
namespace
{
// Windows family names and the installed faces that stand in for them.
struct Alias
{
    const char* windows;
    const char* installed;
};
// Searched from the top, with the first match taken. Names on the left are compared with the
// requested name once it is converted to UTF-8; names on the right are fontconfig family names.
constexpr Alias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Black", "DejaVu Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
    {"Times New Roman", "Liberation Serif"},
    {"Segoe UI", "DejaVu Sans"},
    {"Segoe UI Black", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Calibri", "DejaVu Sans"},
    {"Consolas", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Georgia", "DejaVu Serif"},
};

std::vector<std::string> ListFamilies()
{
    // The set drops repeated names and keeps the rest in byte order, which is the order the
    // installed collection later reports.
    std::set<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // The empty pattern matches every font of fontconfig's current configuration, and the object
    // set limits each result to its family names.
    FcFontSet* set = FcFontList(nullptr, pattern, os);
    if (set)
    {
        for (int i = 0; i < set->nfont; ++i)
        {
            FcChar8* family = nullptr;
            // Only the first family name of an entry is taken. The string belongs to the pattern,
            // so it is copied into the set before the font set is destroyed.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                names.insert(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    return {names.begin(), names.end()};
}

// The installed families, read once (fontconfig's configuration is fixed for the process).
const std::vector<std::string>& InstalledFamilies()
{
    // call_once lets several threads ask first at the same time, with one of them filling the
    // list. The list is not changed afterwards, so references and pointers into it stay valid.
    static std::once_flag once;
    static std::vector<std::string> names;
    std::call_once(once, [] { names = ListFamilies(); });
    return names;
}

// Ignores case and returns the entry itself, so the caller gets fontconfig's spelling rather than
// the one asked for.
const std::string* FindInstalled(const std::string& utf8)
{
    for (const std::string& n : InstalledFamilies())
        if (strcasecmp(n.c_str(), utf8.c_str()) == 0)
            return &n;
    return nullptr;
}
} // namespace

bool IsInstalledFamilyName(const std::string& name)
{
    const std::string utf8 = kestrune::Win1252ToUtf8(name);
    const std::vector<std::string>& installed = InstalledFamilies();
    const auto isInstalled = [&installed](const std::string& family)
    { return std::find(installed.begin(), installed.end(), family) != installed.end(); };
    if (isInstalled(utf8))
        return true;
    // The comparison is exact here, unlike in the FontFamily constructor: "Tahoma" is answered
    // when DejaVu Sans is installed, but "tahoma" does not match the alias.
    for (const Alias& a : kAliases)
        if (utf8 == a.windows)
            return isInstalled(a.installed);
    return false;
}

FontFamily::FontFamily(const char* name) : m_name(name ? name : "")
{
    std::string utf8 = kestrune::Win1252ToUtf8(m_name);
    // Installed families come before the aliases, so a real Arial is preferred to Liberation Sans
    // when there is one. m_name keeps the name as requested, and only m_resolved takes the
    // installed spelling.
    if (const std::string* found = FindInstalled(utf8))
    {
        m_resolved = *found;
        return;
    }
    for (const Alias& a : kAliases)
        if (strcasecmp(a.windows, utf8.c_str()) == 0)
        {
            m_resolved = a.installed;
            return;
        }
    // Reached when neither the installed list nor the aliases know the name; m_resolved stays
    // empty and IsAvailable answers false.
    m_lastStatus = FontFamilyNotFound;
}

Status FontFamily::GetFamilyName(std::string* name) const
{
    if (!name)
        return InvalidParameter;
    *name = m_name;
    return Ok;
}

const FontFamily* FontFamily::GenericSansSerif()
{
    // One shared object, built on first use and living until the process ends; callers must not
    // delete it.
    static const FontFamily family("Arial");
    return &family;
}

InstalledFontCollection::InstalledFontCollection()
{
    // Converted back to Windows-1252 because the FontFamily constructor, which GetFamilies feeds
    // with these names, expects that encoding.
    for (const std::string& n : InstalledFamilies())
        m_names.push_back(kestrune::Utf8ToWin1252(n));
}

Status InstalledFontCollection::GetFamilies(int count, FontFamily* families, int* found) const
{
    if (!families || !found || count < 0)
        return InvalidParameter;
    // With a count of 2 and five installed families, two entries are written and found is 2;
    // entries past found are left untouched.
    int n = std::min(count, int(m_names.size()));
    for (int i = 0; i < n; ++i)
        families[i] = FontFamily(m_names[i].c_str());
    *found = n;
    return Ok;
}

Font::Font(const FontFamily* family, REAL emSize, int style, Unit unit)
    : m_family(family ? *family : FontFamily()), m_size(emSize), m_style(style), m_unit(unit)
{
    // A missing family is reported ahead of a bad size. No substitute is looked for here, unlike
    // in the constructor taking a name.
    if (!family || !family->IsAvailable())
        m_lastStatus = FontFamilyNotFound;
    else if (!(emSize > 0) || unit == UnitDisplay)
        m_lastStatus = InvalidParameter;
}

Font::Font(const char* familyName, REAL emSize, int style, Unit unit)
    : m_family(familyName), m_size(emSize), m_style(style), m_unit(unit)
{
    // After the fallback the font reports the generic family's name, not the one requested, and
    // its status stays Ok if the size and unit are valid.
    if (!m_family.IsAvailable())
    {
        // The interface falls back to a sans-serif face for an unknown name.
        m_family = *FontFamily::GenericSansSerif();
    }
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(emSize > 0) || unit == UnitDisplay)
        m_lastStatus = InvalidParameter;
}

Status Font::GetFamily(FontFamily* family) const
{
    if (!family)
        return InvalidParameter;
    *family = m_family;
    return Ok;
}

REAL Font::EmPixels() const
{
    // At 96 pixels to the inch, 12 points give 12 * 96 / 72 = 16 pixels, and 300 document units or
    // 25.4 millimetres give 96.
    switch (m_unit)
    {
    case UnitPoint:
        return m_size * 96.0f / 72.0f;
    case UnitInch:
        return m_size * 96.0f;
    case UnitDocument:
        return m_size * 96.0f / 300.0f;
    case UnitMillimeter:
        return m_size * 96.0f / 25.4f;
    default:
        return m_size; // world and pixel units
    }
}

const StringFormat* StringFormat::GenericDefault()
{
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic()
{
    // Built by a lambda because m_typographic has no public setter; a Clone of this format carries
    // the flag along.
    static const StringFormat format = []
    {
        StringFormat f(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit |
                       StringFormatFlagsNoClip);
        f.m_typographic = true;
        f.m_trimming = StringTrimmingNone;
        return f;
    }();
    return &format;
}

Status StringFormat::SetAlignment(StringAlignment a)
{
    // A value out of range leaves the alignment as it was and is remembered in m_lastStatus, which
    // a later valid call does not clear.
    if (a < StringAlignmentNear || a > StringAlignmentFar)
        return m_lastStatus = InvalidParameter;
    m_align = a;
    return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment a)
{
    if (a < StringAlignmentNear || a > StringAlignmentFar)
        return m_lastStatus = InvalidParameter;
    m_lineAlign = a;
    return Ok;
}
} // namespace Gdiplus
