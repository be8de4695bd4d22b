// The Phidgets component base (see CInstPhidgets.h) and the binding of the library's calls.
#include "components/devices/CInstPhidgets.h"

#include "components/devices/Phidget21.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/text/StringUtils.h"

#include <cstdlib>
#include <mutex>
#include <vector>

// ---- the library's calls ----

const Phidget21Calls* Phidget21()
{
    // The function table is filled once and shared by all components; the lock keeps two threads
    // from binding it at the same time. A failed load is not remembered, so the next call tries
    // again.
    static std::mutex mutex;
    static Phidget21Calls calls{};
    static bool bound = false;
    std::lock_guard lock(mutex);
    if (bound)
        return &calls;
    kestrune::VendorLibrary& library = PhidgetsLibrary();
    if (!library.Load())
        return nullptr;
// Each line of the included list becomes one assignment, and decltype takes the function type from
// the field of the same entry.
#define PHIDGET21_CALL(field, name, args)                                                          \
    calls.field = library.Function<decltype(calls.field)>(#name);
#include "platform/dll/Phidget21Calls.def"
#undef PHIDGET21_CALL
    bound = true; // the library lists every one of them as required
    return &calls;
}

namespace
{
// The library passes back the cell given to InstallHandlers, not the component. Once
// ShutdownDevice has emptied the cell, the call does nothing.
int AttachHandler(void*, void* user)
{
    if (CInstPhidgets* c = CInstPhidgets::FromCell(user))
        c->OnAttach();
    return 0;
}

int DetachHandler(void*, void* user)
{
    if (CInstPhidgets* c = CInstPhidgets::FromCell(user))
        c->OnDetach();
    return 0;
}
} // namespace

// ---- the component ----

CInstPhidgets::CInstPhidgets(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CSyncInst(typeId, engine, parent, x, y), m_cell(this)
{
    RegisterWithParentModule();
    QueueForAfterLoad();
}

CInstPhidgets::~CInstPhidgets()
{
    ShutdownDevice();
}

CInstPhidgets* CInstPhidgets::FromCell(void* user)
{
    // The acquire load pairs with the release store in ShutdownDevice.
    return user ? static_cast<std::atomic<CInstPhidgets*>*>(user)->load(std::memory_order_acquire)
                : nullptr;
}

const Phidget21Calls* CInstPhidgets::Calls()
{
    return CheckPhidgetsLibrary(false, true) ? Phidget21() : nullptr;
}

// Empties the cell before anything else, so handler calls that start during the close below no
// longer reach the component. The handle is closed if open and then destroyed, in that order.
void CInstPhidgets::ShutdownDevice()
{
    m_cell.store(nullptr, std::memory_order_release);
    if (!m_handle)
        return; // no handle: the library was never called
    if (const Phidget21Calls* calls = Calls())
    {
        if (m_open)
            calls->close(m_handle);
        calls->destroy(m_handle);
    }
    m_open = false;
    m_handle = nullptr;
}

void CInstPhidgets::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstPhidgets::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstPhidgets::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

// Closes the device but keeps the handle and its handlers, so a later Open can use them again.
void CInstPhidgets::UnregisterFromSynth()
{
    CSyncInst::UnregisterFromSynth();
    if (!m_open || !m_handle)
        return;
    if (const Phidget21Calls* calls = Calls())
    {
        m_open = false;
        calls->close(m_handle);
    }
}

void CInstPhidgets::ReLinkStreamInputs()
{
    for (int out = 0; out < GetOutputCount(); ++out)
        TriggerOutput(out, NewStamp());
}

bool CInstPhidgets::TriggersOnInput(int inIndex)
{
    return inIndex != 0;
}

bool CInstPhidgets::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_open;
}

void CInstPhidgets::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 0 && GetSynth())
        Open();
}

// The argument selects one creation function from the table. Without the library m_handle stays
// null, which OpenDevice and Open test for.
void CInstPhidgets::CreateWith(int (*Phidget21Calls::*create)(void**))
{
    if (const Phidget21Calls* calls = Calls())
        (calls->*create)(&m_handle);
}

// The handlers are installed before Open calls one of the open functions, so the first attachment
// is already reported.
void CInstPhidgets::OpenDevice()
{
    CreateHandle();
    if (m_handle)
        InstallHandlers();
}

void CInstPhidgets::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->setOnDetach(m_handle, DetachHandler, Cell());
    calls->setOnAttach(m_handle, AttachHandler, Cell());
}

// The handlers only post an event, and OnSyncEvent does the work: code -1 stands for detached, 0
// for attached.
void CInstPhidgets::OnDetach()
{
    PostSyncEvent(new SyncEventBool(true, -1));
}

void CInstPhidgets::OnAttach()
{
    PostSyncEvent(new SyncEventBool(true, 0));
}

// The base accepts no device, so a component that does not override this has each attached device
// closed by CheckAttachedDevice.
bool CInstPhidgets::AcceptsDeviceId(int)
{
    return false;
}

bool CInstPhidgets::AcceptsOneOf(int deviceId, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (id == deviceId)
            return true;
    return false;
}

// Tests only where the dots are, not whether digits stand between them. "a.b.c.d" has them at 1, 3
// and 5, the lowest positions accepted; a name with a single dot fails, as the second Find gives
// -1.
bool CInstPhidgets::IsDottedAddress(const CString& field)
{
    const int first = field.Find('.');
    if (first < 1)
        return false;
    const int second = field.Find('.', first + 1);
    if (second < 3)
        return false;
    const int third = field.Find('.', second + 1);
    return third >= 5;
}

// Takes a serial number, then optionally a host, a port and a password. "123" keeps the default
// kind, "123,host" and "123,host,word" are kRemote, and "123,a.b.c.d,5001" is kRemoteIP with port
// 5001.
CInstPhidgets::Address CInstPhidgets::ParseAddress(const CString& text)
{
    CStringList parts;
    SplitString(text, parts, ",", true, true);
    const std::vector<CString> f(parts.begin(), parts.end());
    Address a;
    if (f.empty())
        return a;
    a.serial = static_cast<int>(std::atol(f[0].GetString()));
    if (f.size() == 1)
        return a;
    a.where = f[1];
    // With three fields the last one is ambiguous: it is a port after a dotted address and a
    // password after a name. Four fields or more are read as address, port and password.
    if (f.size() == 2 || (f.size() == 3 && !IsDottedAddress(f[1])))
    {
        a.kind = Address::kRemote;
        if (f.size() == 3)
            a.password = f[2];
        return a;
    }
    a.kind = Address::kRemoteIP;
    a.port = static_cast<int>(std::atol(f[2].GetString()));
    if (f.size() >= 4)
        a.password = f[3];
    return a;
}

void CInstPhidgets::Open()
{
    if (!CheckPhidgetsLibrary(true, true))
        return;
    const Phidget21Calls* calls = Phidget21();
    // The handle is created on the first call only and reused afterwards.
    if (!m_handle)
        OpenDevice();
    if (!m_handle)
        return;
    // An earlier connection is dropped first, so a changed address takes effect, and output 0
    // reports false. The flag turns true only in OnSyncEvent, once a device has attached and been
    // accepted.
    m_open = false;
    calls->close(m_handle);
    const uint32_t stamp = NewStamp();
    TriggerOutput(0, stamp);
    CInstInput* in = GetInput(1);
    const Address a = ParseAddress(in ? in->R2L_GetString(stamp) : CString());
    switch (a.kind)
    {
    case Address::kLocal:
        calls->open(m_handle, a.serial);
        break;
    case Address::kRemote:
        calls->openRemote(m_handle, a.serial, a.where.GetString(), a.password.GetString());
        break;
    case Address::kRemoteIP:
        calls->openRemoteIP(m_handle, a.serial, a.where.GetString(), a.port,
                            a.password.GetString());
        break;
    }
}

// Asks the attached device for its identifier and closes the handle again if the component does
// not accept it. The identifier starts at 0, which is what gets tested if the call does not fill
// it in.
bool CInstPhidgets::CheckAttachedDevice()
{
    const Phidget21Calls* calls = Calls();
    if (!calls || !m_handle)
        return false;
    int id = 0;
    calls->getDeviceID(m_handle, &id);
    if (AcceptsDeviceId(id))
        return true;
    calls->close(m_handle);
    return false;
}

void CInstPhidgets::OnSyncEvent(SyncEvent* event)
{
    if (event->m_code == -1)
    {
        m_open = false;
        TriggerOutput(0, NewStamp());
        return;
    }
    if (event->m_code != 0)
        return;
    // Set before output 0 is triggered, because the getter returns this flag.
    m_open = CheckAttachedDevice();
    TriggerOutput(0, NewStamp());
    if (!m_open)
        return;
    BeforeReplay();
    // The settings of the schematic go to the device just accepted.
    for (int in = 2; in < GetInputCount(); ++in)
    {
        // Starts at 2 because input 0 opens the device and input 1 holds the address. Trigger
        // inputs are skipped, as replaying them would set off an action rather than restore a
        // setting, and unlinked inputs send nothing.
        CInstInput* input = GetInput(in);
        if (input && input->GetType() != kConnectorTypeTrigger && !input->m_links.empty())
            L2R_TriggerId(NewStamp(), in);
    }
}

bool CInstPhidgets::IsLinked(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in && !in->m_links.empty();
}

// Rounds a rate of 0 or more to the nearest multiple of 8, halves upwards: 11 gives 1.875, cut to
// 1, so 8; 12 gives 2.0, so 16; anything below 4 gives 0.
int CInstPhidgets::RoundedRate(int v)
{
    return 8 * static_cast<int>(static_cast<float>(v) * 0.125f + 0.5f);
}
