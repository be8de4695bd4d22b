// The MIDI voice sources (see CInstMidiToVoices.h).
#include "components/midi/CInstMidiToVoices.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "platform/midi/MidiMessage.h"

#include <algorithm>

namespace
{
// One counter per class: ids are unique in the process and never reused.
std::atomic<int32_t> g_midiToVoicesIds{1};
std::atomic<int32_t> g_midiToMultiVoiceIds{1};
// The layered source's ranges are inputs 2-5.
constexpr int kFirstRangeInput = 2;
} // namespace

CInstMidiVoiceSource::CInstMidiVoiceSource(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, std::atomic<int32_t>* idCounter)
    : CInstMidiBase(typeId, engine, parent, x, y), IPreCompileListener(engine),
      m_allocator(this, idCounter)
{
    if (engine)
    {
        IPreCompileListener::Register();
        m_listening = true;
    }
}

CInstMidiVoiceSource::~CInstMidiVoiceSource()
{
    if (m_listening && !IPreCompileListener::m_pSynth->IsShuttingDown())
    {
        EngineLock lock;
        m_allocator.Reset();
        IPreCompileListener::Unregister();
    }
}

void CInstMidiVoiceSource::RefreshStatus()
{
    const CString text(m_allocator.StatusText().c_str());
    if (text == m_statusText)
        return;
    m_statusText = text;
    Fire(0);
}

void CInstMidiVoiceSource::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (!message || inIndex != 0)
        return;
    const int status = message->m_status;
    const bool note = status == 0x80 || status == 0x90;
    const bool handled =
        note || (status == 0xB0 && (message->m_data1 == 64 || message->m_data1 == 123));
    if (!handled)
        return;
    EngineLock lock;
    if (status == 0x90 && message->m_data2 > 0)
    {
        BeforeNote();
        if (CSynth* engine = GetSynth())
            engine->ClearSilencedFlag();
    }
    const VoiceRules rules = ReadRules();
    m_allocator.HandleMessage(*message, rules,
                              [this](int n, int v, std::vector<int>* layers)
                              { LayersOf(n, v, layers); });
    RefreshStatus();
}

void CInstMidiVoiceSource::L2R_MidiAllNotesOff(uint32_t, int)
{
    EngineLock lock;
    m_allocator.AllNotesOff(ReadRules());
    RefreshStatus();
}

void CInstMidiVoiceSource::InvalidateVoice(int32_t voiceId)
{
    EngineLock lock;
    m_allocator.VoiceFinished(voiceId);
    RefreshStatus();
}

CString CInstMidiVoiceSource::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_statusText : CString();
}

void CInstMidiVoiceSource::OnPreCompile()
{
    EngineLock lock;
    m_allocator.Reset();
    RefreshStatus();
}

void CInstMidiVoiceSource::RegisterWithSynth()
{
    if (!m_listening && IPreCompileListener::m_pSynth)
    {
        IPreCompileListener::Register();
        m_listening = true;
    }
}

void CInstMidiVoiceSource::UnregisterFromSynth()
{
    {
        EngineLock lock;
        m_allocator.Reset();
    }
    if (m_listening)
        IPreCompileListener::Unregister();
    m_listening = false;
}

void CInstMidiVoiceSource::Detach()
{
    CInstMidiBase::Detach();
    UnregisterFromSynth();
}

void CInstMidiVoiceSource::Reattach()
{
    CInstMidiBase::Reattach();
    RegisterWithSynth();
}

void CInstMidiVoiceSource::VoiceNew(int32_t voiceId, int note, int velocity, int layer)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceNew(NewStamp(), voiceId, note, velocity, layer, this);
}

void CInstMidiVoiceSource::VoiceAttack(int32_t voiceId, int note, int velocity, int layer)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceAttack(NewStamp(), voiceId, note, velocity, layer);
}

void CInstMidiVoiceSource::VoiceUpdate(int32_t voiceId, int note, int velocity, int layer)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceUpdate(NewStamp(), voiceId, note, velocity, layer);
}

void CInstMidiVoiceSource::VoiceRelease(int32_t voiceId, int note, int velocity, int layer)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceRelease(NewStamp(), voiceId, note, velocity, layer);
}

// ---- one voice per note ----

CInstMidiToVoices::CInstMidiToVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstMidiVoiceSource(typeId, engine, parent, x, y, &g_midiToVoicesIds)
{
}

VoiceRules CInstMidiToVoices::ReadRules()
{
    VoiceRules rules;
    rules.limit = IsInputLinked(1) ? PullInt(1) : kUnlinkedLimit;
    rules.keepStolen = PullBoolean(2);
    rules.retriggerTaken = PullBoolean(3);
    rules.retriggerResumed = PullBoolean(4);
    rules.repeatOwnVoices = PullBoolean(5);
    rules.sustainRestrike = PullBoolean(6);
    return rules;
}

void CInstMidiToVoices::LayersOf(int, int, std::vector<int>* layers)
{
    layers->push_back(0);
}

// ---- one voice per layer ----

CInstMidiToMultiVoice::CInstMidiToMultiVoice(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstMidiVoiceSource(typeId, engine, parent, x, y, &g_midiToMultiVoiceIds)
{
    // Where only queued components relink after a load (a plugin's), the ranges are read then.
    QueueForAfterLoad();
}

VoiceRules CInstMidiToMultiVoice::ReadRules()
{
    VoiceRules rules;
    rules.layered = true;
    rules.limit = IsInputLinked(1) ? PullInt(1) : kUnlinkedLimit;
    rules.keepStolen = PullBoolean(6);
    rules.retriggerTaken = PullBoolean(7);
    rules.retriggerResumed = PullBoolean(8);
    rules.repeatOwnVoices = PullBoolean(9);
    rules.sustainRestrike = PullBoolean(10);
    return rules;
}

void CInstMidiToMultiVoice::CopyRange(int inIndex)
{
    const int range = inIndex - kFirstRangeInput;
    if (range < 0 || range >= VoiceLayerRanges::kRangeCount)
        return;
    m_ranges.Set(range, m_inputs[static_cast<size_t>(inIndex)]->R2L_GetIntArray(NewStamp()));
}

void CInstMidiToMultiVoice::L2R_TriggerId(uint32_t, int inIndex)
{
    CopyRange(inIndex);
}

void CInstMidiToMultiVoice::ReLinkStreamInputs()
{
    for (int r = 0; r < VoiceLayerRanges::kRangeCount; ++r)
        CopyRange(kFirstRangeInput + r);
}

void CInstMidiToMultiVoice::BeforeNote()
{
    for (int r = 0; r < VoiceLayerRanges::kRangeCount; ++r)
        if (!IsInputLinked(kFirstRangeInput + r))
            m_ranges.Clear(r);
}

void CInstMidiToMultiVoice::LayersOf(int note, int velocity, std::vector<int>* layers)
{
    m_ranges.Select(note, velocity, layers);
}

void CInstMidiToMultiVoice::SaveBinData(CArchive& ar)
{
    ar << kPayload;
}

void CInstMidiToMultiVoice::LoadBinData(CArchive& ar, int16_t version)
{
    if (version > 110)
    {
        int32_t ignored = 0;
        ar >> ignored;
    }
}
