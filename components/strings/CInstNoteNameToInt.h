// A note name ("F#4", "Db3") to its MIDI note number ("C4" is 60). At most three characters
// count and nothing fails: what is not recognised adds nothing.
#pragma once

#include "components/strings/StringComponent.h"

class CInstNoteNameToInt : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstNoteNameToInt, CInst)
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void InputUnlinked(int inIndex) override;

    int32_t m_value = 0;
    int32_t m_lastStamp = -2;

  private:
    void Compute();
};

namespace kestrune
{
int NoteNameToNumber(const CString& name);
}
