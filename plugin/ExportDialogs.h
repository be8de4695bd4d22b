// The export dialogs' rules without their windows: how the plugin dialog fills its two records
// (32-bit and 64-bit target), when OK is enabled, what leaving a folder field does, and the
// random unique ID. `kestrune export` drives them; the dialog windows use the same functions.
//
// The random ID keeps the dialog's character rule (four characters drawn in 32..124, drawn
// again while one of space ! " % & < >) and its seed (minute x 100000 + second x 1000 +
// milliseconds of the current UTC time, so two IDs made in the same millisecond are equal),
// but draws from a generator of its own: the C library's rand(), which the host shares, is
// never reseeded.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>

class CInstCustom;
struct VstExportSettings;

// The seed of a random ID made now.
uint32_t RandomUniqueIdSeedNow();
CString MakeRandomUniqueId(uint32_t seed);

// Fills both records for the module: the engine's export settings for the module when it
// holds them; else the module's caption as the name, the instrument type for a synth-shaped
// module, and the values of its plugin-information component (type 427) where given. An
// empty 32-bit ID then gets a random one (copied into the 64-bit record).
void FillVstExportRecords(CInstCustom* module, VstExportSettings records[2]);

// OK is enabled when at least one target is checked and every checked one has a name and a
// folder (the plugin's and the application's records alike).
template <class Record> bool CanConfirmExportRecords(const Record records[2])
{
    bool any = false;
    for (int t = 0; t < 2; ++t)
    {
        if (!records[t].m_export)
            continue;
        any = true;
        if (records[t].m_name.IsEmpty() || records[t].m_folder.IsEmpty())
            return false;
    }
    return any;
}
bool CanConfirmVstExport(const VstExportSettings records[2]);

// Leaving a folder field removes one trailing backslash (or slash).
CString TrimFolderField(const CString& folder);
