// The audio device pickers (see CInstAudioPickers.h).
#include "components/stream/devices/CInstAudioPickers.h"

#include "components/stream/CInstOptionSelector.h"
#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "platform/audio/AudioDevices.h"
#include "platform/text/StringUtils.h"

#include <mutex>

KESTRUNE_COMPONENT_TEXTS(CInstASIOPanel, 20603, 20602)
KESTRUNE_COMPONENT_TEXTS(CInstAudioDevices, 26389, 26388)
KESTRUNE_COMPONENT_TEXTS(CInstAudioInOuts, 25719, 25720)
KESTRUNE_COMPONENT_TEXTS(CInstAudioSelect, 26396, 26395)
KESTRUNE_COMPONENT_TEXTS(CInstDSInDevices, 21522, 21521)
KESTRUNE_COMPONENT_TEXTS(CInstDSInSelect, 21529, 21528)

namespace
{
// The lists every picker of the process shows, and what they were built from.
struct PickerLists
{
    std::recursive_mutex mutex;
    std::vector<CString> deviceNames;
    bool hadDirectSoundOut = false, hadAsio = false;
    int directSoundCount = 0;
    std::vector<CString> inputChannels, outputChannels;
    std::vector<CString> directSoundInNames;
    bool hadDirectSoundIn = false;
};

PickerLists& Lists()
{
    static PickerLists* lists = new PickerLists; // outlives every component and engine
    return *lists;
}

void ListDevices(bool input, std::vector<std::string>* names, std::vector<int>* ids)
{
    if (IAudioDriverLayer* layer = GetAudioDriverLayer())
    {
        if (input)
            layer->ListDirectSoundInputDevices(names, ids);
        else
            layer->ListDirectSoundOutputDevices(names, ids);
    }
}

void AppendDeviceNames(bool input, std::vector<CString>* out)
{
    std::vector<std::string> names;
    std::vector<int> ids;
    ListDevices(input, &names, &ids);
    for (const std::string& n : names)
        out->emplace_back(n.c_str());
}

// The driver names in driver order; one of 128 characters or more keeps its first 124 and "...".
void AppendAsioDriverNames(std::vector<CString>* out)
{
    std::vector<std::string> names;
    if (IAudioDriverLayer* layer = GetAudioDriverLayer())
        layer->AppendAsioDriverNames(&names);
    for (std::string& n : names)
        out->emplace_back(n.size() >= 128 ? (n.substr(0, 124) + "...").c_str() : n.c_str());
}

// The stereo pair of the duplex device whose id is the selected one; false when none is.
bool AppendStereoPair(bool input, int selectedId, std::vector<CString>* out)
{
    if (selectedId < 0)
        return false;
    std::vector<std::string> names;
    std::vector<int> ids;
    ListDevices(input, &names, &ids);
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
        if (ids[i] == selectedId)
        {
            out->push_back(FormatString("%s - Left", names[i].c_str()));
            out->push_back(FormatString("%s - Right", names[i].c_str()));
            return true;
        }
    return false;
}

CInstOptionSelector* AsOptions(IAudioDeviceSelector* selector)
{
    return dynamic_cast<CInstOptionSelector*>(selector);
}

void Toggle(IAudioDeviceSelector* selector, int position)
{
    if (CInstOptionSelector* options = AsOptions(selector))
        options->ToggleOption(position);
}

int SelectedOf(IAudioDeviceSelector* selector)
{
    return selector ? selector->GetSelectedIndex() : -1;
}

void RedrawAfterChoice(CSynth* engine)
{
    if (GetRunMode() != kRunModeApplication)
        engine->RedrawItem(nullptr, false, nullptr, false, false);
}

int PullIndex(CInst* c, uint32_t stamp)
{
    CInstInput* in = c->GetInput(0);
    return in ? in->R2L_GetInt(stamp) : 0;
}

using NameList = std::vector<CString> PickerLists::*;

// Output 0 of a device-name component: how many names its list holds.
int NameCount(NameList list)
{
    std::lock_guard lock(Lists().mutex);
    return static_cast<int>((Lists().*list).size());
}

// Output 1: a copy of the list, owned by the component (`shown`).
std::vector<CString>* ShownNames(int outIndex, NameList list, std::vector<CString>& shown)
{
    if (outIndex != 1)
        return nullptr;
    std::lock_guard lock(Lists().mutex);
    shown = Lists().*list;
    return &shown;
}
} // namespace

// ---- the shared part ----

CInstAudioPickerBase::CInstAudioPickerBase(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, bool queueForAfterLoad)
    : CInst(typeId, engine, parent, x, y), IAudioDeviceListener(engine)
{
    Register();
    if (queueForAfterLoad)
        QueueForAfterLoad();
}

CInstAudioPickerBase::~CInstAudioPickerBase()
{
    Unregister();
}

void CInstAudioPickerBase::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
}

void CInstAudioPickerBase::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
}

void CInstAudioPickerBase::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    Unregister();
}

void CInstAudioPickerBase::RegisterWithSynth()
{
    Register();
}

void CInstAudioPickerBase::FireBoth()
{
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < 2; ++out)
        if (CInstOutput* o = GetOutput(out))
            o->L2R_TriggerId(stamp);
}

void CInstAudioPickerBase::FireFirst()
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}

void CInstAudioPickerBase::ReapplyLinkedIndex()
{
    CInstInput* in = GetInput(0);
    if (in && in->GetLinkCount() > 0)
        L2R_TriggerId(NewStamp(), 0);
}

// ---- control panel ----

CInstASIOPanel::CInstASIOPanel(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, false)
{
}

bool CInstASIOPanel::R2L_GetBoolean(uint32_t, int)
{
    CSynth* engine = GetSynth();
    return engine && engine->HasAsioDevice();
}

void CInstASIOPanel::L2R_TriggerId(uint32_t, int)
{
    CSynth* engine = GetSynth();
    if (engine && engine->HasAsioDevice())
        ShowAsioControlPanel();
}

void CInstASIOPanel::OnAudioStateChanged()
{
    FireFirst();
}

// ---- device names ----

CInstAudioDevices::CInstAudioDevices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, true)
{
    std::lock_guard lock(Lists().mutex);
    if (Lists().deviceNames.empty())
        RefreshDeviceNames(engine);
}

void CInstAudioDevices::RefreshDeviceNames(CSynth* engine)
{
    if (!engine)
        return;
    PickerLists& lists = Lists();
    std::lock_guard lock(lists.mutex);
    const bool directSound = engine->GetDirectSoundOutSelector() != nullptr;
    const bool asio = engine->GetAsioInSelector() || engine->GetAsioOutSelector();
    if (directSound == lists.hadDirectSoundOut && asio == lists.hadAsio)
        return;
    lists.hadDirectSoundOut = directSound;
    lists.hadAsio = asio;
    lists.directSoundCount = 0;
    lists.deviceNames.clear();
    if (directSound)
    {
        AppendDeviceNames(false, &lists.deviceNames);
        lists.directSoundCount = static_cast<int>(lists.deviceNames.size());
    }
    if (asio)
        AppendAsioDriverNames(&lists.deviceNames);
}

int CInstAudioDevices::GetDirectSoundNameCount()
{
    std::lock_guard lock(Lists().mutex);
    return Lists().directSoundCount;
}

int CInstAudioDevices::R2L_GetInt(uint32_t, int)
{
    RefreshDeviceNames(GetSynth());
    return NameCount(&PickerLists::deviceNames);
}

std::vector<CString>* CInstAudioDevices::R2L_GetStringArray(uint32_t, int outIndex)
{
    return ShownNames(outIndex, &PickerLists::deviceNames, m_shown);
}

void CInstAudioDevices::ReLinkStreamInputs()
{
    FireBoth();
}

void CInstAudioDevices::OnAudioDeviceListChanged()
{
    RefreshDeviceNames(GetSynth());
    ReLinkStreamInputs();
}

// ---- channel names ----

CInstAudioInOuts::CInstAudioInOuts(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, true)
{
    std::lock_guard lock(Lists().mutex);
    if (Lists().inputChannels.empty() || Lists().outputChannels.empty())
        RefreshChannelNames(engine);
}

void CInstAudioInOuts::RefreshChannelNames(CSynth* engine)
{
    if (!engine)
        return;
    PickerLists& lists = Lists();
    std::lock_guard lock(lists.mutex);
    lists.inputChannels.clear();
    lists.outputChannels.clear();
    bool listed = false;
    if (IDirectSoundOutputSelector* out = engine->GetDirectSoundOutSelector())
        listed |= AppendStereoPair(false, out->GetSelectedDeviceId(), &lists.outputChannels);
    if (IDirectSoundInputSelector* in = engine->GetDirectSoundInSelector())
        listed |= AppendStereoPair(true, in->GetSelectedDeviceId(), &lists.inputChannels);
    if (listed)
        return;
    IAudioDriverLayer* layer = GetAudioDriverLayer();
    if (!layer)
        return;
    if (SelectedOf(engine->GetAsioOutSelector()) >= 0)
        for (int c = 0; c < layer->GetAsioOutputCount(); ++c)
            lists.outputChannels.emplace_back(layer->GetAsioOutputChannelName(c).c_str());
    if (SelectedOf(engine->GetAsioInSelector()) >= 0)
        for (int c = 0; c < layer->GetAsioInputCount(); ++c)
            lists.inputChannels.emplace_back(layer->GetAsioInputChannelName(c).c_str());
}

std::vector<CString>* CInstAudioInOuts::R2L_GetStringArray(uint32_t, int outIndex)
{
    if (outIndex != 0 && outIndex != 1)
        return nullptr;
    std::lock_guard lock(Lists().mutex);
    m_shown = outIndex == 0 ? Lists().inputChannels : Lists().outputChannels;
    return &m_shown;
}

void CInstAudioInOuts::ReLinkStreamInputs()
{
    FireBoth();
}

void CInstAudioInOuts::OnAudioStateChanged()
{
    RefreshChannelNames(GetSynth());
    ReLinkStreamInputs();
}

// ---- the combined selector ----

CInstAudioSelect::CInstAudioSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, true)
{
}

int CInstAudioSelect::R2L_GetInt(uint32_t, int)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return -1;
    if (IAudioDeviceSelector* out = engine->GetDirectSoundOutSelector())
        if (out->GetSelectedIndex() >= 0)
            return out->GetSelectedIndex();
    IAudioDeviceSelector* asio = engine->GetAsioInSelector();
    if (!asio)
        asio = engine->GetAsioOutSelector();
    if (!asio)
        return -1;
    const int selected = asio->GetSelectedIndex();
    return selected < 0 ? selected : CInstAudioDevices::GetDirectSoundNameCount() + selected;
}

void CInstAudioSelect::L2R_TriggerId(uint32_t stamp, int)
{
    const int index = PullIndex(this, stamp);
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    CInstAudioDevices::RefreshDeviceNames(engine);
    const int count = CInstAudioDevices::GetDirectSoundNameCount();
    if (index < 0)
    {
        for (IAudioDeviceSelector* s :
             {static_cast<IAudioDeviceSelector*>(engine->GetAsioInSelector()),
              static_cast<IAudioDeviceSelector*>(engine->GetAsioOutSelector()),
              static_cast<IAudioDeviceSelector*>(engine->GetDirectSoundOutSelector())})
            if (SelectedOf(s) >= 0)
                Toggle(s, s->GetSelectedIndex());
    }
    else if (index >= count)
    {
        IAudioDeviceSelector* asio = engine->GetAsioInSelector();
        if (!asio)
            asio = engine->GetAsioOutSelector();
        if (asio)
            Toggle(asio, index - count);
    }
    else if (IAudioDeviceSelector* out = engine->GetDirectSoundOutSelector())
        Toggle(out, index);
    RedrawAfterChoice(engine);
}

void CInstAudioSelect::OnAudioStateChanged()
{
    FireFirst();
}

// ---- duplex inputs ----

CInstDSInDevices::CInstDSInDevices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, true)
{
    std::lock_guard lock(Lists().mutex);
    if (Lists().directSoundInNames.empty())
        RefreshDeviceNames(engine);
}

void CInstDSInDevices::RefreshDeviceNames(CSynth* engine)
{
    if (!engine)
        return;
    PickerLists& lists = Lists();
    std::lock_guard lock(lists.mutex);
    const bool present = engine->GetDirectSoundInSelector() != nullptr;
    if (present == lists.hadDirectSoundIn)
        return;
    lists.hadDirectSoundIn = present;
    lists.directSoundInNames.clear();
    if (present)
        AppendDeviceNames(true, &lists.directSoundInNames);
}

int CInstDSInDevices::R2L_GetInt(uint32_t, int)
{
    RefreshDeviceNames(GetSynth());
    return NameCount(&PickerLists::directSoundInNames);
}

std::vector<CString>* CInstDSInDevices::R2L_GetStringArray(uint32_t, int outIndex)
{
    return ShownNames(outIndex, &PickerLists::directSoundInNames, m_shown);
}

void CInstDSInDevices::ReLinkStreamInputs()
{
    FireBoth();
}

void CInstDSInDevices::OnAudioDeviceListChanged()
{
    RefreshDeviceNames(GetSynth());
    ReLinkStreamInputs();
}

// ---- duplex input selector ----

CInstDSInSelect::CInstDSInSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstAudioPickerBase(typeId, engine, parent, x, y, true)
{
}

int CInstDSInSelect::R2L_GetInt(uint32_t, int)
{
    CSynth* engine = GetSynth();
    return engine ? SelectedOf(engine->GetDirectSoundInSelector()) : -1;
}

void CInstDSInSelect::L2R_TriggerId(uint32_t stamp, int)
{
    const int index = PullIndex(this, stamp);
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    CInstDSInDevices::RefreshDeviceNames(engine);
    IAudioDeviceSelector* in = engine->GetDirectSoundInSelector();
    if (index < 0)
    {
        if (SelectedOf(in) >= 0)
            Toggle(in, in->GetSelectedIndex());
    }
    else if (in)
        Toggle(in, index);
    RedrawAfterChoice(engine);
}

void CInstDSInSelect::OnAudioStateChanged()
{
    FireFirst();
}
