/*
 * Fills the 32-bit and 64-bit plugin export records for a module and supplies the small rules
 * around them. Values come from the engine's kept record if there is one, and otherwise from the
 * caption, the module's shape and its information component, each later source overriding the
 * earlier. The records arrive already holding the caller's values, so whatever no source supplies
 * stays as it was.
 */
#include "plugin/ExportDialogs.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"

#include <chrono>
#include <ctime>
#include <random>

namespace
{
constexpr int kPluginInfoTypeId = 427;
constexpr int kInfoSynth = 0, kInfoName = 1, kInfoVendor = 2, kInfoVersion = 3, kInfoFolder = 4,
              kInfoUniqueId = 5;

bool IsRefusedIdCharacter(int c)
{
    return c == ' ' || c == '!' || c == '"' || c == '%' || c == '&' || c == '<' || c == '>';
}
} // namespace

uint32_t RandomUniqueIdSeedNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // Seconds and milliseconds together stay below 100000, so the parts cannot overlap: minute 12,
    // second 34 and 567 ms give 1234567. The value repeats every hour.
    return uint32_t(utc.tm_min) * 100000u + uint32_t(utc.tm_sec) * 1000u + uint32_t(ms);
}

CString MakeRandomUniqueId(uint32_t seed)
{
    // Seed 0 is replaced by 1, so both give the same ID.
    std::minstd_rand generator(seed == 0 ? 1u : seed);
    CString id;
    for (int k = 0; k < 4; ++k)
    {
        // The remainder 0..92 plus 32 gives 32..124; for example 10 gives 42, an asterisk, which
        // is kept, while 2 gives 34, the double quote, and draws again.
        int c;
        do
            c = int(generator() % 93) + 32;
        while (IsRefusedIdCharacter(c));
        id += char(c);
    }
    return id;
}

void FillVstExportRecords(CInstCustom* module, VstExportSettings records[2])
{
    CSynth* engine = module->GetSynth();
    if (engine)
        if (const VstExportSettings* kept = engine->FindVstExportSettings(module))
        {
            // The engine keeps one record per module (the 32-bit one): the 64-bit target's
            // own box and folder stay as the settings hold them since the last OK.
            const VstExportSettings own64 = records[1];
            records[0] = records[1] = *kept;
            records[1].m_export = own64.m_export;
            records[1].m_folder = own64.m_folder;
            return;
        }
    for (int t = 0; t < 2; ++t)
    {
        if (!module->m_caption.IsEmpty())
            records[t].m_name = module->m_caption;
        if (module->IsSynthShaped())
            records[t].m_type = 1;
    }
    if (CInst* info = module->FindComponentByType(kPluginInfoTypeId))
    {
        const uint32_t stamp = info->NewStamp();
        // Null for an index the component has no input for, so a component with fewer inputs
        // leaves those fields alone.
        const auto input = [&](int k) -> CInstInput*
        { return k < info->GetInputCount() ? info->m_inputs[size_t(k)] : nullptr; };
        const auto text = [&](int k)
        { return input(k) ? input(k)->R2L_GetString(stamp) : CString(); };
        for (int t = 0; t < 2; ++t)
        {
            VstExportSettings& r = records[t];
            // A number has no empty value to mean "not given", so type and version count only when
            // something is linked to the input.
            if (input(kInfoSynth) && input(kInfoSynth)->GetLinkCount() > 0)
                r.m_type = input(kInfoSynth)->R2L_GetInt(stamp) != 0 ? 1 : 0;
            if (CString s = text(kInfoName); !s.IsEmpty())
                r.m_name = s;
            if (CString s = text(kInfoVendor); !s.IsEmpty())
                r.m_vendor = s;
            if (CString s = text(kInfoFolder); !s.IsEmpty())
                r.m_folder = s;
            if (CString s = text(kInfoUniqueId); !s.IsEmpty())
                r.m_uniqueId = s;
            if (input(kInfoVersion) && input(kInfoVersion)->GetLinkCount() > 0)
                r.m_version = input(kInfoVersion)->R2L_GetInt(stamp);
        }
    }
    if (records[0].m_uniqueId.IsEmpty())
        records[0].m_uniqueId = records[1].m_uniqueId = MakeRandomUniqueId(RandomUniqueIdSeedNow());
}

bool CanConfirmVstExport(const VstExportSettings records[2])
{
    return CanConfirmExportRecords(records);
}

CString TrimFolderField(const CString& folder)
{
    if (folder.View().ends_with('\\') || folder.View().ends_with('/'))
        return folder.Left(folder.GetLength() - 1);
    return folder;
}
