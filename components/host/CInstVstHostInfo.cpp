// The host-identity component and the process-wide host values (see CInstVstHostInfo.h).
#include "components/host/CInstVstHostInfo.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
constexpr int kVendor = 0, kProduct = 1, kVersion = 2;

struct HostInfo
{
    std::mutex mutex;
    bool known = false;
    CString product;
    CString vendor;
    int32_t version = 0;
    std::vector<CInstVstHostInfo*> components;
};

HostInfo& Info()
{
    static HostInfo info;
    return info;
}

void List(CInstVstHostInfo* component)
{
    HostInfo& info = Info();
    std::lock_guard lock(info.mutex);
    if (std::ranges::find(info.components, component) == info.components.end())
        info.components.push_back(component);
}

void Unlist(CInstVstHostInfo* component)
{
    HostInfo& info = Info();
    std::lock_guard lock(info.mutex);
    std::erase(info.components, component);
}

bool IsListed(CInstVstHostInfo* component)
{
    HostInfo& info = Info();
    std::lock_guard lock(info.mutex);
    return std::ranges::find(info.components, component) != info.components.end();
}

bool IsHostKnown()
{
    HostInfo& info = Info();
    std::lock_guard lock(info.mutex);
    return info.known;
}
} // namespace

void SetHostInfo(const CString& product, const CString& vendor, int32_t version)
{
    // The triggers run into schematics, which the engine lock guards.
    EngineLock engineLock;
    std::vector<CInstVstHostInfo*> listed;
    {
        HostInfo& info = Info();
        std::lock_guard lock(info.mutex);
        info.product = product;
        info.vendor = vendor;
        info.version = version;
        info.known = true;
        listed = info.components;
    }
    // A trigger handler may delete a component: only those still listed are reached.
    for (CInstVstHostInfo* component : listed)
        if (IsListed(component))
            component->FireHostInfo();
}

void ResetHostInfo()
{
    HostInfo& info = Info();
    std::lock_guard lock(info.mutex);
    info.known = false;
    info.product.Empty();
    info.vendor.Empty();
    info.version = 0;
}

CInstVstHostInfo::CInstVstHostInfo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y)
{
    List(this);
    RegisterWithParentModule();
}

CInstVstHostInfo::~CInstVstHostInfo()
{
    Unlist(this);
    UnregisterFromParentModule();
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstVstHostInfo::GetName()
{
    return LoadResourceString(35112);
}
CString CInstVstHostInfo::GetHelp()
{
    return LoadResourceString(35112);
}

void CInstVstHostInfo::UnregisterFromSynth()
{
    Unlist(this);
    CInst::UnregisterFromSynth();
}

void CInstVstHostInfo::RegisterWithSynth()
{
    List(this);
}

void CInstVstHostInfo::FireHostInfo()
{
    const uint32_t stamp = NewStamp();
    for (int i : {kVendor, kProduct, kVersion})
        if (CInstOutput* output = GetOutput(i))
            output->L2R_TriggerId(stamp);
}

void CInstVstHostInfo::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex < kVendor || inIndex > kVersion || IsHostKnown() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamps[inIndex]))
        return;
    if (CInstOutput* output = GetOutput(inIndex))
        output->L2R_TriggerId(stamp);
}

CString CInstVstHostInfo::R2L_GetString(uint32_t stamp, int outIndex)
{
    if (outIndex != kVendor && outIndex != kProduct)
        return CString();
    {
        HostInfo& info = Info();
        std::lock_guard lock(info.mutex);
        if (info.known)
            return outIndex == kVendor ? info.vendor : info.product;
    }
    CInstInput* input = GetInput(outIndex);
    return input ? input->R2L_GetString(stamp) : CString();
}

int CInstVstHostInfo::R2L_GetInt(uint32_t stamp, int outIndex)
{
    if (outIndex != kVersion)
        return 0;
    {
        HostInfo& info = Info();
        std::lock_guard lock(info.mutex);
        if (info.known)
            return info.version;
    }
    CInstInput* input = GetInput(kVersion);
    return input ? input->R2L_GetInt(stamp) : 0;
}
