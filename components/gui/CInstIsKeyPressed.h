// Whether a key is held down: the key named by the text of input 0, read from the process's
// key table (platform/keyboard/KeyStateTable.h) at every pull of output 0. A trigger on either
// input fires output 0 with its stamp.
//
// The same table answers the key questions of Ruby scripts (isKeyPressed) and of the value
// drags of the edit boxes (Ctrl and Shift); InstallKeyTableReaders hands them its readers.
#pragma once

#include "engine/CInst.h"
#include "platform/mfc/CString.h"

class CInstIsKeyPressed : public CInst
{
  public:
    CInstIsKeyPressed(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstIsKeyPressed"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
};

// The Windows virtual-key code a key text names; 0 or less names none (the answer is then
// false). In order: a text read as a non-zero integer is that code; an empty text none; a text
// holding "CTRL", "CONTROL", "SHIFT" or "ALT" (case ignored, the first of these found) the
// Control, Shift or Alt keys; otherwise the US-layout key of its first character (capitals
// first), less 256, so that only characters typed with Shift alone name a key.
int KeyTextVirtualKey(const CString& text);

// The readers over the process's key table, as the Ruby host and the edit boxes take them.
bool KeyTableProbe(CInst* component, int virtualKey);
void KeyTableModifiers(bool& control, bool& shift);
// Installs both (once is enough; again does no harm).
void InstallKeyTableReaders();
// Installs them the first time any window of ours is made (the editor or a view window), so
// that keys typed into whichever window the user has reach the scripts and the value drags;
// a reader a test installed after that stays.
void InstallKeyTableReadersOnce();
