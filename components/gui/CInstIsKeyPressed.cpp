/*
 * Turns a key text into a virtual-key code and answers from the process's key table whether that
 * key is down. The component keeps no key state of its own: a trigger is only passed on, and each
 * boolean pull reads the text and the table afresh. The free functions below wrap the same table
 * as callbacks for the Ruby host and the edit boxes, which have to be installed before those can
 * use them.
 */
#include "components/gui/CInstIsKeyPressed.h"

#include "components/strings/StringComponent.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CInstOutput.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/keyboard/UsKeyboardLayout.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"
#include "ruby/RubyHost.h"

#include <mutex>

namespace
{
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
} // namespace

int KeyTextVirtualKey(const CString& text)
{
    // Numbers win over characters, so "5" means code 5 and not the key with that digit. "0" reads
    // as zero and goes on to the character lookup.
    if (const int32_t number = kestrune::Atol32(text.GetString()); number != 0)
        return number;
    if (text.IsEmpty())
        return 0;
    CString upper = text;
    upper.MakeUpper();
    const std::string& s = upper.Str();
    struct Word
    {
        const char* text;
        int virtualKey;
    };
    // The order of this list decides, not the position in the text: "SHIFT+CTRL" gives Control.
    // The match is on substrings, so a longer word containing "ALT" gives Alt.
    for (const Word& word : {Word{"CTRL", kVkControl}, Word{"CONTROL", kVkControl},
                             Word{"SHIFT", kVkShift}, Word{"ALT", kVkMenu}})
        if (s.find(word.text) != std::string::npos)
            return word.virtualKey;
    // The scan result carries the shift state in its high byte, 1 for Shift alone. For "a",
    // upper-cased to "A", 0x141 - 256 leaves 0x41; an unshifted character ends below zero.
    return kestrune::VkKeyScanUs(s[0]) - 256;
}

CInstIsKeyPressed::CInstIsKeyPressed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstIsKeyPressed, 22627, 22626)

void CInstIsKeyPressed::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

bool CInstIsKeyPressed::R2L_GetBoolean(uint32_t stamp, int)
{
    const int code = KeyTextVirtualKey(kestrune::PullString(this, 0, stamp));
    // The test on the code keeps zero and negative results of KeyTextVirtualKey away from the
    // table.
    return code > 0 && kestrune::ProcessKeyStateTable().IsVirtualKeyDown(code);
}

bool KeyTableProbe(CInst*, int virtualKey)
{
    return kestrune::ProcessKeyStateTable().IsVirtualKeyDown(virtualKey);
}

void KeyTableModifiers(bool& control, bool& shift)
{
    const kestrune::KeyStateTable& table = kestrune::ProcessKeyStateTable();
    control = table.IsVirtualKeyDown(kVkControl);
    shift = table.IsVirtualKeyDown(kVkShift);
}

void InstallKeyTableReaders()
{
    SetRubyKeyStateProbe(&KeyTableProbe);
    CInstAllEdit::SetKeyStateReader(&KeyTableModifiers);
}

void InstallKeyTableReadersOnce()
{
    // One flag for the whole process: later calls do nothing, even from another thread.
    static std::once_flag installed;
    std::call_once(installed, [] { InstallKeyTableReaders(); });
}
