// The machine and disk components (see CInstSystemFiles.h).
#include "components/system/CInstSystemFiles.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/files/FileFind.h"
#include "platform/text/StringUtils.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <cstring>

// Offers facts about the machine and its disks as text and lists. A trigger makes a component
// gather its data into a member and then fire its outputs, and the R2L getters answer from that
// member. The member therefore has to be filled before the firing, or a getter called during it
// would give the old value. The plugin folder component stores nothing and works out its answer at
// each request.
KESTRUNE_COMPONENT_TEXTS(CInstHDSerial, 22423, 22422)
KESTRUNE_COMPONENT_TEXTS(CInstMAC, 23018, 23017)
KESTRUNE_COMPONENT_TEXTS(CInstPluginFolder, 24684, 24683)
KESTRUNE_COMPONENT_TEXTS(CInstFindFiles, 21780, 21779)
KESTRUNE_COMPONENT_TEXTS(CInstLog, 22926, 22925)
KESTRUNE_COMPONENT_TEXTS(CInstLowLevel, 22951, 22950)

namespace
{
void Fire(CInst* c, int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = c->GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}
} // namespace

CString GetRootVolumeSerial()
{
    struct statvfs info
    {
    };
    if (statvfs("/", &info) != 0)
        return CString();
    // Printed without padding: an id ending in 0x000000FF gives "FF", not eight digits.
    return FormatString("%X", static_cast<unsigned>(info.f_fsid & 0xFFFFFFFFu));
}

CString GetMacAddressList()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "Not Supported";
    CString result;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
    {
        // An interface can be listed without an address, and once more for each address family;
        // only the AF_PACKET entry carries the hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        const uint8_t* b = link->sll_addr;
        static const uint8_t kZero[6] = {};
        // The five compared bytes include the literal's closing zero, so an address that merely
        // begins with 44-45-53-54 is kept.
        if (link->sll_halen < 6 || std::memcmp(b, "DEST", 5) == 0 || std::memcmp(b, kZero, 6) == 0)
            continue;
        const CString text =
            FormatString("%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        // Each address is 17 characters with fixed dashes, so the search can match only a whole
        // earlier address, never a part of two neighbours.
        if (result.IsEmpty())
            result = text;
        else if (result.Find(text) < 0)
            result += "," + text;
    }
    freeifaddrs(list);
    return result;
}

// ---- serial and addresses ----

void CInstHDSerial::L2R_TriggerId(uint32_t stamp, int)
{
    RenewStamp(&stamp);
    m_serial = GetRootVolumeSerial();
    Fire(this, 0, stamp);
}

CString CInstHDSerial::R2L_GetString(uint32_t, int)
{
    return m_serial;
}

void CInstMAC::L2R_TriggerId(uint32_t stamp, int)
{
    m_addresses = GetMacAddressList();
    RenewStamp(&stamp);
    Fire(this, 0, stamp);
}

CString CInstMAC::R2L_GetString(uint32_t, int)
{
    return m_addresses;
}

// ---- plugin folder ----

CInstPluginFolder::CInstPluginFolder(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstPluginFolder::ReLinkStreamInputs()
{
    Fire(this, 0, NewStamp());
}

void CInstPluginFolder::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        Fire(this, 0, stamp);
}

CString CInstPluginFolder::R2L_GetString(uint32_t stamp, int)
{
    // These run modes win even over a linked input 0.
    if (GetRunMode() == kRunModeApplication || GetRunMode() == kRunModePlugin)
        return GetPluginFolder();
    CInstInput* in = GetInput(0);
    // A link decides, not the text: an empty text from a linked input is returned as it is,
    // without falling back to the setting.
    if (in && in->GetLinkCount() > 0)
        return in->R2L_GetString(stamp);
    return GetAppSettings()->m_vstExport[1].m_folder;
}

// ---- file search ----

void CInstFindFiles::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 1)
        return;
    CInstInput* in = GetInput(0);
    // Without input 0 the search still runs, with an empty pattern, and the outputs still fire.
    const CString pattern = in ? in->R2L_GetString(NewStamp()) : CString();
    m_names = kestrune::FindMatchingFiles(pattern);
    for (int out = 0; out < 3; ++out)
        Fire(this, out, NewStamp());
}

// The pointer leads to the member itself, so the next search changes the list behind it.
std::vector<CString>* CInstFindFiles::R2L_GetStringArray(uint32_t, int)
{
    return &m_names;
}

int CInstFindFiles::R2L_GetInt(uint32_t, int)
{
    return static_cast<int>(m_names.size());
}

CString CInstFindFiles::R2L_GetString(uint32_t, int outIndex)
{
    CString text;
    if (outIndex == 0)
        for (const CString& name : m_names)
            text += name + "\r\n";
    return text;
}

// ---- log ----

void CInstLog::L2R_TriggerId(uint32_t, int)
{
    m_text.Empty();
    Fire(this, 0, NewStamp());
}

CString CInstLog::R2L_GetString(uint32_t, int)
{
    return m_text;
}
