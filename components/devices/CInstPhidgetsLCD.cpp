// The Phidgets text LCD component (see CInstPhidgetsLCD.h).
#include "components/devices/CInstPhidgetsLCD.h"

#include "components/devices/Phidget21.h"
#include "components/strings/StringComponent.h"
#include "components/values/ComponentTexts.h"
#include "platform/dll/VendorLibrary.h"

#include <algorithm>
#include <cstdlib>

// Turns values arriving at the inputs into calls on the library's text LCD. L2R_TriggerId pulls
// the triggered input's value and sends it on, or hands text to WriteText, which has Layout split
// it into rows. Parsing, geometry and layout share m_screenSize, so the size must be known before
// text is written; BeforeReplay keeps that order. A new size does not lay out again the text
// already shown.
KESTRUNE_COMPONENT_TEXTS(CInstPhidgets8_8_8LCD, 24127, 24126)

using kestrune::PullInt;

namespace
{
struct ScreenSize
{
    int number, rows, columns;
};
// ParseScreenSize searches this table, while GetColumns and GetRows switch on the same numbers. A
// size added here needs a case in both, unless their defaults of 20 columns and 2 rows fit it.
constexpr ScreenSize kSizes[] = {{2, 1, 8},   {3, 2, 8},   {4, 1, 16}, {5, 2, 16},
                                 {6, 4, 16},  {7, 2, 20},  {8, 4, 20}, {9, 2, 24},
                                 {10, 1, 40}, {11, 2, 40}, {12, 4, 40}};
} // namespace

void CInstPhidgets8_8_8LCD::CreateHandle()
{
    CreateWith(&Phidget21Calls::lcdCreate);
}

int CInstPhidgets8_8_8LCD::GetColumns() const
{
    switch (m_screenSize)
    {
    case 2:
    case 3:
        return 8;
    case 4:
    case 5:
    case 6:
        return 16;
    case 9:
        return 24;
    case 10:
    case 11:
    case 12:
        return 40;
    default:
        return 20;
    }
}

int CInstPhidgets8_8_8LCD::GetRows() const
{
    switch (m_screenSize)
    {
    case 2:
    case 4:
    case 10:
        return 1;
    case 6:
    case 8:
    case 12:
        return 4;
    default:
        return 2;
    }
}

bool CInstPhidgets8_8_8LCD::ParseScreenSize(const CString& text)
{
    CString size = text;
    size.MakeLower();
    size.Trim();
    // The 'x' must be the second character, so the row count is one digit: "2X16" becomes "2x16"
    // and gives number 5, while "2 x 16" is refused.
    if (size.IsEmpty() || size.Find('x') != 1)
        return false;
    const int rows = static_cast<int>(std::atol(size.Left(1).GetString()));
    const int columns = static_cast<int>(std::atol(size.Mid(2).GetString()));
    for (const ScreenSize& s : kSizes)
        if (s.rows == rows && s.columns == columns)
        {
            m_screenSize = s.number;
            return true;
        }
    return false;
}

std::array<CString, 4> CInstPhidgets8_8_8LCD::Layout(CString text) const
{
    text.Replace("\r\n", "\n");
    const int rows = GetRows(), columns = GetColumns();
    std::array<CString, 4> lines;
    lines[0] = text;
    if (rows == 2)
    {
        // Only the first break splits; later ones stay in the second row's text. The width counts
        // only when there is no break.
        const int p = text.Find('\n');
        if (p >= 0)
        {
            lines[0] = text.Left(p);
            lines[1] = text.Mid(p + 1);
        }
        else if (text.GetLength() > columns)
        {
            lines[0] = text.Left(columns);
            lines[1] = text.Mid(columns);
        }
    }
    else if (rows == 4)
    {
        // Decided once for the whole text: with a break anywhere, rows are cut at breaks and not
        // at the width. Without one, 50 characters on 20 columns become rows of 20, 20 and 10.
        const bool breaks = text.Find('\n') >= 0;
        for (size_t i = 0; i < 3; ++i)
        {
            CString& line = lines[i];
            const int p = line.Find('\n');
            const int cut = breaks ? p : (line.GetLength() > columns ? columns : -1);
            if (line.IsEmpty() || cut < 0)
                break;
            // The rest moves down before this row is shortened, or it would be lost. The next
            // round cuts it again; after the third cut the last row keeps what is left.
            lines[i + 1] = line.Mid(breaks ? cut + 1 : cut);
            line = line.Left(cut);
        }
    }
    return lines;
}

void CInstPhidgets8_8_8LCD::WriteText(const Phidget21Calls& calls, CString text, int position)
{
    if (text.IsEmpty())
    {
        for (int row = 0; row < 2; ++row)
            calls.lcdSetDisplayString(m_handle, row, const_cast<char*>(""));
        return;
    }
    text.Replace("\r\n", "\n");
    const int rows = GetRows(), columns = GetColumns();
    if (position != -1)
    {
        // Positions count from 0 along the rows: on 2x20, position 25 is row 1, column 5, while 40
        // is past the end and ignored.
        if (position < rows * columns)
            calls.lcdSetDisplayCharacter(m_handle, position / columns, position % columns,
                                         static_cast<unsigned char>(text.GetString()[0]));
        return;
    }
    std::array<CString, 4> lines = Layout(text);
    for (int row = 0; row < rows; ++row)
        calls.lcdSetDisplayString(m_handle, row, lines[static_cast<size_t>(row)].Str().data());
}

void CInstPhidgets8_8_8LCD::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The library's absence comes first, for input 0 as well (said once, as by the base).
    if (!CheckPhidgetsLibrary(true, true) || !GetSynth())
        return;
    if (inIndex < 2 || inIndex > 9)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWhileOpen();
    if (!calls)
        return;
    // Inputs 2, 5 and 9 are not integers and are pulled by type in their own cases.
    const int v = inIndex == 2 || inIndex == 5 || inIndex == 9 ? 0 : PullInt(this, inIndex, stamp);
    switch (inIndex)
    {
    case 2:
    {
        const CString text = kestrune::PullString(this, 2, stamp);
        int position = PullInt(this, 3, stamp);
        // An unlinked input 3 at 0 means no position, so the whole text is laid out; a linked 0
        // means the first cell.
        if (position == 0 && !IsLinked(3))
            position = -1;
        WriteText(*calls, text, position);
        break;
    }
    case 4:
        calls->lcdSetCursorOn(m_handle, v != 0 ? 1 : 0);
        calls->lcdSetCursorBlink(m_handle, v > 1 ? 1 : 0);
        break;
    case 5:
        calls->lcdSetBacklight(m_handle, kestrune::PullBoolean(this, 5, stamp) ? 1 : 0);
        break;
    case 6:
        // Subtracted as long long so that a very negative v cannot overflow: 55 gives 200, 300
        // gives 0 and -10 gives 255.
        calls->lcdSetContrast(m_handle, static_cast<int>(std::clamp(255LL - v, 0LL, 255LL)));
        break;
    case 7:
        calls->lcdSetBrightness(m_handle, std::clamp(v, 0, 255));
        break;
    case 8:
        calls->lcdSetScreen(m_handle, v);
        break;
    case 9:
        if (ParseScreenSize(kestrune::PullString(this, 9, stamp)))
            calls->lcdSetScreenSize(m_handle, m_screenSize);
        break;
    default:
        break; // input 3: a new position takes effect with the next text
    }
}

void CInstPhidgets8_8_8LCD::BeforeReplay()
{
    // Screen and geometry before the text is laid out.
    for (int in : {8, 9})
        if (IsLinked(in))
            L2R_TriggerId(NewStamp(), in);
}
