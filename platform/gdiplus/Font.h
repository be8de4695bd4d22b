// Fonts of the drawing interface: font families resolved through fontconfig, fonts of a
// family at an em size, the installed font collection, and string formats.
//
// Family names follow the Windows names the schematics use. Arial and Helvetica resolve to
// Liberation Sans, Courier and Courier New to Liberation Mono, Times New Roman to Liberation
// Serif (the metric-compatible faces); Arial Black (the scripts' default family) and the other
// common Windows UI families (Segoe UI, Tahoma, Verdana, ...) resolve to DejaVu Sans; any other
// name must be an installed family, else the family reports FontFamilyNotFound. Names arrive as
// Windows-1252 bytes.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <string>
#include <vector>

namespace Gdiplus
{
enum FontStyle : int
{
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

class FontFamily
{
  public:
    FontFamily() { m_lastStatus = FontFamilyNotFound; }
    explicit FontFamily(const char* name);
    FontFamily* Clone() const { return new FontFamily(*this); }
    // The name it was asked for, as Windows-1252 bytes.
    Status GetFamilyName(std::string* name) const;
    bool IsAvailable() const { return m_lastStatus == Ok; }
    Status GetLastStatus() const { return m_lastStatus; }
    // The installed family (UTF-8) that the text engine uses.
    const std::string& ResolvedName() const { return m_resolved; }

    static const FontFamily* GenericSansSerif();

  private:
    std::string m_name;
    std::string m_resolved;
    Status m_lastStatus = Ok;
};

// Whether the installed collection answers a family of exactly this name (Windows-1252,
// case-sensitive): an installed family, or a Windows name whose stand-in face is installed.
// The families are read once per process.
bool IsInstalledFamilyName(const std::string& name);

class InstalledFontCollection
{
  public:
    InstalledFontCollection();
    int GetFamilyCount() const { return int(m_names.size()); }
    // Up to count families, in name order; found answers how many.
    Status GetFamilies(int count, FontFamily* families, int* found) const;
    const std::vector<std::string>& FamilyNames() const { return m_names; }

  private:
    std::vector<std::string> m_names;
};

class Font
{
  public:
    Font(const FontFamily* family, REAL emSize, int style = FontStyleRegular,
         Unit unit = UnitPoint);
    Font(const char* familyName, REAL emSize, int style = FontStyleRegular, Unit unit = UnitPoint);
    Font* Clone() const { return new Font(*this); }
    Status GetFamily(FontFamily* family) const;
    REAL GetSize() const { return m_size; }
    int GetStyle() const { return m_style; }
    Unit GetUnit() const { return m_unit; }
    bool IsAvailable() const { return m_lastStatus == Ok; }
    Status GetLastStatus() const { return m_lastStatus; }
    // The em size in pixels at 96 dots per inch.
    REAL EmPixels() const;
    const FontFamily& Family() const { return m_family; }

  private:
    FontFamily m_family;
    REAL m_size;
    int m_style;
    Unit m_unit;
    Status m_lastStatus = Ok;
};

enum StringAlignment : int
{
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

enum StringFormatFlags : int
{
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

enum StringTrimming : int
{
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

// Layout of drawn and measured text. The default format pads each line by a sixth of the em
// on both sides, as the interface does; the typographic format does not.
class StringFormat
{
  public:
    explicit StringFormat(int flags = 0, int language = 0) : m_flags(flags) { (void)language; }
    StringFormat* Clone() const { return new StringFormat(*this); }
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();

    Status SetFormatFlags(int flags)
    {
        m_flags = flags;
        return Ok;
    }
    int GetFormatFlags() const { return m_flags; }
    Status SetAlignment(StringAlignment a);
    StringAlignment GetAlignment() const { return m_align; }
    Status SetLineAlignment(StringAlignment a);
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    Status SetTrimming(StringTrimming t)
    {
        m_trimming = t;
        return Ok;
    }
    StringTrimming GetTrimming() const { return m_trimming; }
    bool IsTypographic() const { return m_typographic; }
    Status GetLastStatus() const { return m_lastStatus; }

  private:
    int m_flags = 0;
    StringAlignment m_align = StringAlignmentNear;
    StringAlignment m_lineAlign = StringAlignmentNear;
    StringTrimming m_trimming = StringTrimmingCharacter;
    bool m_typographic = false;
    Status m_lastStatus = Ok;
};
} // namespace Gdiplus
