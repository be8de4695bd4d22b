// Which modifier keys (Shift, Ctrl, Alt) are held, as the schematic editor reads them: one
// seam for the item and link handles and the view model. The editor window installs a reader
// of the keyboard its windows saw; without one (a headless engine) no key is held. Tests
// install a reader of their own.
#pragma once

struct ModifierKeys
{
    bool shift = false;
    bool control = false;
    bool alt = false;
};

using ModifierKeyReader = ModifierKeys (*)();

// Installs the reader (null: none); answers the previous one.
ModifierKeyReader SetModifierKeyReader(ModifierKeyReader reader);
// The installed reader's answer, nothing held without one.
ModifierKeys ReadModifierKeys();
