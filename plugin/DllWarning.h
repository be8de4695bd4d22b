// The DLL warning of an export: the module's components are asked which library kinds they
// need (CInst::GetRequiredLibraries), and each kind not silenced by the setting "Hide DLL
// Warning" is warned about once, through `show` (the dialog, or the tool's message), which
// answers its check box: a value above 0 silences that kind from then on.
#pragma once

#include <functional>

class CInstCustom;

using DllWarningDialog = std::function<int(int templateId, int kind)>;
// Stores a changed "Hide DLL Warning" value (the default writes the settings to the registry).
using DllWarningStore = std::function<void(int hidden)>;

// True when any warning was shown or silenced before.
bool ShowDllWarnings(CInstCustom* module, const DllWarningDialog& show,
                     const DllWarningStore& store = {});
