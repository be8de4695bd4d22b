// The MIDI device components (see CInstMidiDeviceComponents.h).
#include "components/midi/CInstMidiDeviceComponents.h"

#include "engine/CInstInput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/midi/MidiMessage.h"

#include <mutex>

// ---- the two directions ----

namespace
{
template <class List> std::vector<CString>& SharedNamesOf(CSynth* engine, List list)
{
    static std::mutex mutex;
    static bool filled = false;
    static std::vector<CString> names;
    std::lock_guard lock(mutex);
    if (!filled && engine)
    {
        list(engine, &names);
        filled = true;
    }
    return names;
}
} // namespace

bool MidiInSide::Claim(CSynth* e, int i, Listener* l)
{
    return e->ClaimMidiInDevice(i, l);
}
bool MidiInSide::Release(CSynth* e, int i, Listener* l)
{
    return e->ReleaseMidiInDevice(i, l);
}
void MidiInSide::ReleaseAll(CSynth* e, Listener* l)
{
    e->ReleaseMidiInListener(l);
}
bool MidiInSide::IsFree(CSynth* e, int i)
{
    return e->IsMidiInDeviceFree(i);
}
void MidiInSide::List(CSynth* e, std::vector<CString>* names)
{
    e->ListMidiInDevices(names);
}
std::vector<CString>& MidiInSide::SharedNames(CSynth* engine)
{
    return SharedNamesOf(engine, &MidiInSide::List);
}

bool MidiOutSide::Claim(CSynth* e, int i, Listener* l)
{
    return e->ClaimMidiOutDevice(i, l);
}
bool MidiOutSide::Release(CSynth* e, int i, Listener* l)
{
    return e->ReleaseMidiOutDevice(i, l);
}
void MidiOutSide::ReleaseAll(CSynth* e, Listener* l)
{
    e->ReleaseMidiOutListener(l);
}
bool MidiOutSide::IsFree(CSynth* e, int i)
{
    return e->IsMidiOutDeviceFree(i);
}
void MidiOutSide::List(CSynth* e, std::vector<CString>* names)
{
    e->ListMidiOutDevices(names);
}
std::vector<CString>& MidiOutSide::SharedNames(CSynth* engine)
{
    return SharedNamesOf(engine, &MidiOutSide::List);
}

namespace
{
// The number of entries of the engine's table of that direction.
template <class Side> int EntryCount(CSynth* engine)
{
    if (!engine)
        return 0;
    std::vector<CString> names;
    Side::List(engine, &names);
    return static_cast<int>(names.size());
}
bool ShuttingDown(CSynth* engine)
{
    return !engine || engine->IsShuttingDown();
}
} // namespace

// ---- the device lists ----

template <class Side>
CInstMidiDeviceListBase<Side>::CInstMidiDeviceListBase(int16_t typeId, CSynth* engine,
                                                       CInstCustom* parent, int x, int y)
    : CInstMidiBase(typeId, engine, parent, x, y), Side::Listener(engine)
{
    Side::SharedNames(engine);
    const int count = EntryCount<Side>(engine);
    for (int i = 0; i < count; ++i)
        m_freeFlags.push_back(Side::IsFree(engine, i) ? 1 : 0);
    RegisterWithSynth();
    RegisterWithParentModule();
}

template <class Side> CInstMidiDeviceListBase<Side>::~CInstMidiDeviceListBase()
{
    if (!ShuttingDown(Side::Listener::m_pSynth))
        UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> void CInstMidiDeviceListBase<Side>::RegisterWithSynth()
{
    if (!m_listening && Side::Listener::m_pSynth)
    {
        Side::Listener::Register();
        m_listening = true;
    }
}

template <class Side> void CInstMidiDeviceListBase<Side>::UnregisterFromSynth()
{
    if (m_listening)
        Side::Listener::Unregister();
    m_listening = false;
}

template <class Side> void CInstMidiDeviceListBase<Side>::Detach()
{
    CInstMidiBase::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> void CInstMidiDeviceListBase<Side>::Reattach()
{
    CInstMidiBase::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

template <class Side> void CInstMidiDeviceListBase<Side>::ReLinkStreamInputs()
{
    for (int out = 0; out < 3; ++out)
        Fire(out);
}

template <class Side> void CInstMidiDeviceListBase<Side>::DevicesChanged()
{
    CSynth* engine = Side::Listener::m_pSynth;
    std::vector<int32_t> flags;
    const int count = EntryCount<Side>(engine);
    for (int i = 0; i < count; ++i)
        flags.push_back(Side::IsFree(engine, i) ? 1 : 0);
    if (flags == m_freeFlags)
        return;
    m_freeFlags.swap(flags);
    Fire(2);
}

template <class Side> int CInstMidiDeviceListBase<Side>::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? EntryCount<Side>(GetSynth()) : 0;
}

template <class Side>
std::vector<CString>* CInstMidiDeviceListBase<Side>::R2L_GetStringArray(uint32_t, int outIndex)
{
    return outIndex == 1 ? &Side::SharedNames(GetSynth()) : nullptr;
}

template <class Side>
std::vector<int32_t>* CInstMidiDeviceListBase<Side>::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == 2 ? &m_freeFlags : nullptr;
}

// ---- the option-list selectors ----

template <class Side>
CInstMidiDeviceSelectorBase<Side>::CInstMidiDeviceSelectorBase(int16_t typeId, CSynth* engine,
                                                               CInstCustom* parent, int x, int y)
    : CInstOptionSelector(typeId, engine, parent, x, y), Side::Listener(engine)
{
    m_singleSelection = false;
    if (engine)
    {
        Side::List(engine, &m_options);
        Side::Listener::Register();
        m_listening = true;
    }
    RegisterWithParentModule();
}

template <class Side> CInstMidiDeviceSelectorBase<Side>::~CInstMidiDeviceSelectorBase()
{
    if (!ShuttingDown(Side::Listener::m_pSynth))
        UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> CString CInstMidiDeviceSelectorBase<Side>::GetName()
{
    return m_pSymbol ? m_pSymbol->GetName() : CString();
}

template <class Side> CString CInstMidiDeviceSelectorBase<Side>::GetHelp()
{
    const int mode = GetRunMode();
    return mode == 3 || mode == 4 ? CString("Choose the MIDI devices the host passes on")
                                  : CString("Click a device to select or deselect it");
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::SetSelection(int pos, bool notify)
{
    CSynth* engine = GetSynth();
    if (engine && Side::Claim(engine, pos, this))
        CInstOptionSelector::SetSelection(pos, notify);
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::ResetSelection(int pos)
{
    CInstOptionSelector::ResetSelection(pos);
    if (CSynth* engine = GetSynth())
        Side::Release(engine, pos, this);
}

template <class Side> bool CInstMidiDeviceSelectorBase<Side>::IsOptionUnavailable(int pos)
{
    CSynth* engine = GetSynth();
    return !engine || !Side::IsFree(engine, pos);
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::RegisterWithSynth()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    std::vector<int> selected;
    for (int i = 0; i < static_cast<int>(m_selectedFlags.size()); ++i)
        if (IsSelected(i))
            selected.push_back(i);
    for (int i : selected)
    {
        CInstOptionSelector::ResetSelection(i);
        ToggleOption(i);
    }
    if (!m_listening)
    {
        Side::Listener::Register();
        m_listening = true;
    }
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::UnregisterFromSynth()
{
    if (m_listening)
        Side::Listener::Unregister();
    m_listening = false;
    if (CSynth* engine = GetSynth())
        Side::ReleaseAll(engine, this);
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::Detach()
{
    CInstOptionSelector::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::Reattach()
{
    CInstOptionSelector::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::SelectDevice(int pos)
{
    if (!IsSelected(pos) && !IsOptionUnavailable(pos))
        SetSelection(pos, true);
}

template <class Side> void CInstMidiDeviceSelectorBase<Side>::DeviceOpenFailed(int pos)
{
    if (IsSelected(pos))
        ResetSelection(pos);
}

void CInstMidiInputSelector::OnMidiInput(MidiMessage* message)
{
    if (message)
        PostMidiToOutput(this, 0, *message);
}

void CInstMidiOutputSelector::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    CSynth* engine = GetSynth();
    if (!engine || !message || inIndex != 0)
        return;
    if (m_singleSelection)
    {
        if (m_selectedIndex >= 0)
            engine->SendMidiOut(m_selectedIndex, message);
        return;
    }
    for (int i = 0; i < static_cast<int>(m_selectedFlags.size()); ++i)
        if (IsSelected(i))
            engine->SendMidiOut(i, message);
}

// ---- the index selectors ----

template <class Side>
CInstMidiIndexSelectBase<Side>::CInstMidiIndexSelectBase(int16_t typeId, CSynth* engine,
                                                         CInstCustom* parent, int x, int y)
    : CInstMidiBase(typeId, engine, parent, x, y), Side::Listener(engine)
{
    if (engine)
    {
        Side::Listener::Register();
        m_listening = true;
    }
    RegisterWithParentModule();
    SelectIndex(-1);
}

template <class Side> CInstMidiIndexSelectBase<Side>::~CInstMidiIndexSelectBase()
{
    if (!ShuttingDown(Side::Listener::m_pSynth))
        UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> void CInstMidiIndexSelectBase<Side>::SelectIndex(int index)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    Side::ReleaseAll(engine, this);
    if (index < 0 || index >= EntryCount<Side>(engine))
    {
        m_deviceIndex = -1;
        Fire(Side::kIndexOutput);
        return;
    }
    if (Side::Claim(engine, index, this))
    {
        m_deviceIndex = index;
        Fire(Side::kIndexOutput);
        return;
    }
    m_deviceIndex = -1;
    Fire(Side::kIndexOutput);
    Fire(Side::kFailedOutput);
}

template <class Side> void CInstMidiIndexSelectBase<Side>::IndexOpenFailed(int index)
{
    CSynth* engine = GetSynth();
    if (!engine || !Side::Release(engine, index, this))
        return;
    m_deviceIndex = -1;
    const uint32_t stamp = NewStamp();
    Fire(Side::kIndexOutput, stamp);
    Fire(Side::kFailedOutput, stamp);
}

template <class Side> void CInstMidiIndexSelectBase<Side>::RegisterWithSynth()
{
    SelectIndex(m_deviceIndex);
    if (!m_listening && Side::Listener::m_pSynth)
    {
        Side::Listener::Register();
        m_listening = true;
    }
}

template <class Side> void CInstMidiIndexSelectBase<Side>::UnregisterFromSynth()
{
    if (m_listening)
        Side::Listener::Unregister();
    m_listening = false;
    if (CSynth* engine = GetSynth())
        Side::ReleaseAll(engine, this);
}

template <class Side> void CInstMidiIndexSelectBase<Side>::Detach()
{
    CInstMidiBase::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

template <class Side> void CInstMidiIndexSelectBase<Side>::Reattach()
{
    CInstMidiBase::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

template <class Side> void CInstMidiIndexSelectBase<Side>::ReLinkStreamInputs()
{
    if (GetSynth())
        SelectIndex(IsInputLinked(Side::kIndexInput) ? PullInt(Side::kIndexInput) : -1);
}

template <class Side> void CInstMidiIndexSelectBase<Side>::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == Side::kIndexInput)
        SelectIndex(IsInputLinked(Side::kIndexInput) ? PullInt(Side::kIndexInput) : -1);
}

template <class Side> int CInstMidiIndexSelectBase<Side>::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == Side::kIndexOutput ? m_deviceIndex : 0;
}

template <class Side>
void CInstMidiIndexSelectBase<Side>::LoadBinData(CArchive& ar, int16_t version)
{
    if (version < 13 || version > 146)
        return;
    for (int i = 0; i < 3; ++i)
    {
        int32_t ignored = 0;
        ar >> ignored;
    }
}

void CInstMidiInSelect::OnMidiInput(MidiMessage* message)
{
    if (message)
        Post(0, *message);
}

void CInstMidiOutSelect::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (CSynth* engine = GetSynth(); engine && message && inIndex == 0)
        engine->SendMidiOut(m_deviceIndex, message);
}

template class CInstMidiDeviceListBase<MidiInSide>;
template class CInstMidiDeviceListBase<MidiOutSide>;
template class CInstMidiDeviceSelectorBase<MidiInSide>;
template class CInstMidiDeviceSelectorBase<MidiOutSide>;
template class CInstMidiIndexSelectBase<MidiInSide>;
template class CInstMidiIndexSelectBase<MidiOutSide>;
