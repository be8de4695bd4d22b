// Time, fonts and the sync placeholder (see CInstSystemInfo.h).
#include "components/system/CInstSystemInfo.h"

#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <ctime>

namespace
{
// Supplies the local time and the installed font families to other components. The time and font
// components read their source when constructed and again on a trigger, before firing their
// outputs, so the getters normally answer from stored values. All time components share one
// process-wide clock function, and replacing it takes effect at each one's next reading. The sync
// component adds only its name and help.
void SystemClock(int64_t& seconds, int32_t& nanoseconds)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seconds = now.tv_sec;
    nanoseconds = static_cast<int32_t>(now.tv_nsec);
}
std::atomic<CInstSystemTime::ClockSource> g_clock{&SystemClock};
} // namespace

void CInstSystemTime::SetClockSource(ClockSource source)
{
    // Null puts the system clock back, so the stored pointer is never null and ReadClock can call
    // it unchecked.
    g_clock.store(source ? source : &SystemClock);
}

CInstSystemTime::CInstSystemTime(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    // A new component answers its moment of creation until a load or a trigger replaces it.
    ReadClock();
}

CString CInstSystemTime::GetName()
{
    return LoadResourceString(25639);
}
CString CInstSystemTime::GetHelp()
{
    return LoadResourceString(25638);
}

void CInstSystemTime::ReadClock()
{
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    g_clock.load()(seconds, nanoseconds);
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    // When the conversion fails, the earlier values stay.
    if (!::localtime_r(&t, &local))
        return;
    // tm counts months from 0 and years from 1900: March 2024 arrives as 2 and 124 and is stored
    // as 3 and 2024. Nanoseconds are cut, not rounded, so 999999999 gives 999.
    m_time = {
        static_cast<uint16_t>(local.tm_wday),    static_cast<uint16_t>(local.tm_mday),
        static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_year + 1900),
        static_cast<uint16_t>(local.tm_hour),    static_cast<uint16_t>(local.tm_min),
        static_cast<uint16_t>(local.tm_sec),     static_cast<uint16_t>(nanoseconds / 1000000)};
}

void CInstSystemTime::LoadBinData(CArchive& ar, int16_t)
{
    for (uint16_t& v : m_time)
        ar >> v;
}

void CInstSystemTime::SaveBinData(CArchive& ar)
{
    for (uint16_t v : m_time)
        ar << v;
}

void CInstSystemTime::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // m_stamp is set before the outputs fire, so a trigger that comes back round with the same
    // stamp stops here.
    if (inIndex != 0 || static_cast<int32_t>(stamp) == m_stamp)
        return;
    RenewStamp(&stamp);
    m_stamp = static_cast<int32_t>(stamp);
    // One reading serves all eight outputs, so their values belong to the same moment.
    ReadClock();
    for (int i = 0; i < 8; ++i)
        if (CInstOutput* out = GetOutput(i))
            out->L2R_TriggerId(stamp);
}

int CInstSystemTime::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex >= 0 && outIndex < 8 ? m_time[static_cast<size_t>(outIndex)] : 0;
}

CInstSystemFonts::CInstSystemFonts(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y)
{
    RefreshFontList();
}

CString CInstSystemFonts::GetName()
{
    return LoadResourceString(25637);
}
CString CInstSystemFonts::GetHelp()
{
    return LoadResourceString(25636);
}

// Each installed font's first family name, in the order fontconfig lists them.
void CInstSystemFonts::RefreshFontList()
{
    // Cleared first, so a failure below leaves an empty list, not an outdated one.
    m_fonts.clear();
    // The process's current configuration, loaded once and kept by fontconfig.
    FcConfig* config = FcConfigGetCurrent();
    if (!config)
        return;
    FcPattern* pattern = FcPatternCreate();
    // Asking for the family alone lets fontconfig merge the styles of a family. Entries with
    // different sets of names can still share a first name, so repeats are possible.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i)
    {
        FcChar8* family = nullptr;
        // The string belongs to the pattern and has to be taken over before the set is destroyed.
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            m_fonts.emplace_back(reinterpret_cast<const char*>(family));
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
}

void CInstSystemFonts::L2R_TriggerId(uint32_t stamp, int)
{
    RefreshFontList();
    for (int i = 0; i < 3; ++i)
        if (CInstOutput* out = GetOutput(i))
            out->L2R_TriggerId(stamp);
}

int CInstSystemFonts::R2L_GetInt(uint32_t, int)
{
    return static_cast<int>(m_fonts.size());
}

CString CInstSystemFonts::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex != 1)
        return CString();
    // An empty list is read again here; the count and the array getter don't do this.
    if (m_fonts.empty())
        RefreshFontList();
    std::string joined;
    for (const CString& name : m_fonts)
    {
        joined += name.GetString();
        joined += "\r\n";
    }
    return CString(std::move(joined));
}

std::vector<CString>* CInstSystemFonts::R2L_GetStringArray(uint32_t, int)
{
    return &m_fonts;
}

CString CInstSync::GetName()
{
    return LoadResourceString(25610);
}
CString CInstSync::GetHelp()
{
    return LoadResourceString(25609);
}
