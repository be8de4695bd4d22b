/*
 * Converts a note name to a number and caches it. A trigger recomputes the number, records a stamp
 * and passes the trigger on. A read computes just while no stamp is recorded and afterwards
 * returns the cached number, so a changed name shows after the next trigger.
 */
#include "components/strings/CInstNoteNameToInt.h"

#include "engine/CInstInput.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstNoteNameToInt, 23818, 23817)

namespace kestrune
{
int NoteNameToNumber(const CString& name)
{
    CString n = name;
    n.Trim();
    if (n.GetLength() < 2)
        return 0;
    auto octave = [](char c) { return c >= '0' && c <= '8' ? 12 * (c - '0' + 1) : 0; };
    // Semitones above C, which is why A and B hold the largest values. "F#4" gives 5 + 1 + 12 * 5
    // = 66 and "Db3" gives 2 - 1 + 12 * 4 = 49.
    static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char letter = static_cast<char>(n[0] | 0x20);
    int value = letter >= 'a' && letter <= 'g' ? kLetters[letter - 'a'] : 0;
    const char second = n[1];
    if (second == '#')
        value += 1;
    else if (second == 'b')
        value -= 1;
    else
        value += octave(second);
    if (n.GetLength() >= 3)
        value += octave(n[2]);
    return value;
}
} // namespace kestrune

void CInstNoteNameToInt::Compute()
{
    m_value = kestrune::NoteNameToNumber(kestrune::PullString(this, 0, NewStamp()));
}

int CInstNoteNameToInt::R2L_GetInt(uint32_t stamp, int)
{
    if (m_lastStamp == -2)
    {
        Compute();
        m_lastStamp = static_cast<int32_t>(stamp);
    }
    return m_value;
}

void CInstNoteNameToInt::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    RenewStamp(&stamp);
    Compute();
    m_lastStamp = static_cast<int32_t>(stamp);
    kestrune::TriggerOutput(this, 0, stamp);
}

void CInstNoteNameToInt::InputUnlinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    // Once a stamp is recorded, reads return 0 from here until the next trigger.
    if (inIndex == 0 && in && in->GetLinkCount() == 0)
        m_value = 0;
}
