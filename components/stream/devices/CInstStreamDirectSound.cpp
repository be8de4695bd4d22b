// The duplex stream's input and output components (see CInstStreamDirectSound.h).
#include "components/stream/devices/CInstStreamDirectSound.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/devices/DeviceParts.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/audio/AsioSamples.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <string>

namespace
{
constexpr unsigned kInName = 32371;
constexpr unsigned kOutName = 30512;

// Per sample: ring[position] to the four lanes of out0, ring[position + 1] to those of out1,
// then the position advances by 2 and wraps at the ring's end.
constexpr const char kTemplateKey[] = "CInstStreamDirectSoundIn";
constexpr const char kTemplateText[] =
    "__const p_counter;__const p_bufferSize;__const p_buffer;mov rax,p_counter;mov eax,[rax];"
    "push rcx;mov rcx,p_buffer;fld [rax*4+rcx]; fst out0[0]; fst out0[1]; fst out0[2]; fstp "
    "out0[3];fld [rax*4+rcx+4]; fst out1[0]; fst out1[1]; fst out1[2]; fstp out1[3];add eax,2;"
    "and eax,16383;"
    "mov rcx,p_counter;mov [rcx],eax;pop rcx;";
static_assert(CInstStreamDirectSoundIn::kRingValues == 16384, "the template masks with 16383");
// The ring has two floats more than the template's mask reaches, so that a read position the
// code did not write itself (an odd one) still reads inside it.
constexpr int kRingSlack = 2;

void ListDevices(bool input, std::vector<CString>* options, std::vector<int>* ids)
{
    std::vector<std::string> names;
    ids->clear();
    if (IAudioDriverLayer* layer = GetAudioDriverLayer())
    {
        if (input)
            layer->ListDirectSoundInputDevices(&names, ids);
        else
            layer->ListDirectSoundOutputDevices(&names, ids);
    }
    *options = devices::ToOptions(names);
}

int DeviceIdOf(const CInstOptionSelector& selector, const std::vector<int>& ids)
{
    const int index = selector.GetSelectedIndex();
    return index >= 0 && index < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(index)]
                                                              : -1;
}
} // namespace

int16_t FloatToInt16Sample(float value)
{
    const uint32_t bits = static_cast<uint32_t>(TruncateToInt32(value * 32767.0f));
    return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFFu));
}

// ---- the input component ----

CInstStreamDirectSoundIn::CInstStreamDirectSoundIn(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstDeviceInput(typeId, engine, parent, x, y, true),
      m_ring(new float[kRingValues + kRingSlack]())
{
    ListDevices(true, &m_options, &m_deviceIds);
    TakeCode();
    if (CSynth* synth = GetSynth())
    {
        {
            EngineLock lock;
            synth->SetDirectSoundInSelector(this);
        }
        synth->NotifyAudioDeviceListChanged();
    }
    RegisterWithParentModule();
}

CInstStreamDirectSoundIn::~CInstStreamDirectSoundIn()
{
    if (CSynth* engine = GetSynth(); engine && engine->GetDirectSoundInSelector() == this)
    {
        EngineLock lock;
        engine->SetDirectSoundInSelector(nullptr);
    }
}

CString CInstStreamDirectSoundIn::GetName()
{
    return LoadResourceString(kInName);
}
CString CInstStreamDirectSoundIn::GetHelp()
{
    return LoadResourceString(kInName);
}

void CInstStreamDirectSoundIn::TakeCode()
{
    if (!TakeTemplate(kTemplateKey, kTemplateText))
        return;
    m_pCode->ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_readPosition));
    m_pCode->ResolveExternal("p_bufferSize", reinterpret_cast<uint64_t>(&m_unusedSize));
    m_pCode->ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_ring.get()));
}

int CInstStreamDirectSoundIn::GetListHeight()
{
    return ListHeightFor(GetOutputCount());
}

int CInstStreamDirectSoundIn::GetSelectedDeviceId()
{
    return DeviceIdOf(*this, m_deviceIds);
}

void CInstStreamDirectSoundIn::RegisterWithSynth()
{
    CInstOptionSelector::RegisterWithSynth();
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    engine->SetDirectSoundInSelector(this);
    if (engine->HasDirectSoundDevice())
        engine->StartDirectSound();
    engine->NotifyAudioDeviceListChanged();
    engine->SyncSampleRateToDevice(false);
}

void CInstStreamDirectSoundIn::UnregisterFromSynth()
{
    CSynth* engine = GetSynth();
    if (engine && engine->GetDirectSoundInSelector() == this)
    {
        if (engine->GetDirectSoundOutDevice() < 0)
            engine->StopDirectSound(false);
        {
            EngineLock lock;
            engine->SetDirectSoundInSelector(nullptr);
        }
        engine->GetLoadMeter().Reset();
        engine->SyncSampleRateToDevice(false);
        engine->NotifyAudioDeviceListChanged();
    }
    CInstOptionSelector::UnregisterFromSynth();
}

void CInstStreamDirectSoundIn::SetSelection(int pos, bool notify)
{
    CSynth* engine = GetSynth();
    if (!engine || pos < 0 || pos >= static_cast<int>(m_options.size()))
        return;
    CInstOptionSelector::SetSelection(pos, notify);
    engine->StartDirectSound();
    engine->RebuildStreams(true);
    engine->SyncSampleRateToDevice(false);
}

void CInstStreamDirectSoundIn::ResetSelection(int pos)
{
    if (pos < 0 || pos >= static_cast<int>(m_options.size()))
        return;
    CInstOptionSelector::ResetSelection(pos);
    if (CSynth* engine = GetSynth())
    {
        engine->StopDirectSound(false); // starts again with what is still chosen
        engine->SyncSampleRateToDevice(false);
    }
}

void CInstStreamDirectSoundIn::ReceiveInput(int count, const int16_t* samples)
{
    m_readPosition = 0;
    if (!samples)
        return;
    const int n = std::clamp(count, 0, kRingValues);
    for (int i = 0; i < n; ++i)
        m_ring[static_cast<size_t>(i)] = static_cast<float>(samples[i]) / 32767.0f;
}

void CInstStreamDirectSoundIn::ClearSelectionAndBuffer()
{
    if (GetSelectedIndex() < 0)
        return;
    std::fill_n(m_ring.get(), kRingValues + kRingSlack, 0.0f);
    ClearSelection();
}

void CInstStreamDirectSoundIn::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp) || !next)
        return;
    m_outOffsets.assign(static_cast<size_t>(GetOutputCount()), 0);
    for (int i = 0; i < GetOutputCount(); ++i)
    {
        if (m_pCode)
            m_pCode->SetVariableOffset("out" + std::to_string(i), *next);
        m_outOffsets[static_cast<size_t>(i)] = *next;
        *next += 16;
    }
    if (!m_pCode)
        return;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        const CString& name = var->GetName();
        const std::string_view view(name.GetString(), static_cast<size_t>(name.GetLength()));
        if (view.starts_with("out"))
            continue;
        m_pCode->SetVariableOffset(view, *next);
        *next += var->GetDataSize();
    }
}

int CInstStreamDirectSoundIn::R2L_GetOffset(int outIndex)
{
    return outIndex >= 0 && outIndex < static_cast<int>(m_outOffsets.size())
               ? m_outOffsets[static_cast<size_t>(outIndex)]
               : 0;
}

// ---- the output component ----

CInstStreamDirectSoundOut::CInstStreamDirectSoundOut(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y)
    : CInstDeviceOutput(typeId, engine, parent, x, y, false), m_pairs(new float[2 * kPairs]())
{
    ListDevices(false, &m_options, &m_deviceIds);
    if (CSynth* synth = GetSynth())
    {
        {
            EngineLock lock;
            CreateCodeBuffers();
            NewSoundProcess(120000);
            synth->SetDirectSoundOutSelector(this);
        }
        synth->NotifyAudioDeviceListChanged();
    }
    QueueForAfterLoad();
    RegisterWithParentModule();
}

CInstStreamDirectSoundOut::~CInstStreamDirectSoundOut()
{
    LeaveEngine(false);
    ReleaseProcess();
}

// The stream renders through this component: it leaves the engine's slot first, then the
// stream stops and starts again with what is still chosen (the input alone, or nothing).
void CInstStreamDirectSoundOut::LeaveEngine(bool tell)
{
    CSynth* engine = GetSynth();
    if (!engine || engine->GetDirectSoundOutSelector() != this)
        return;
    {
        EngineLock lock;
        engine->SetDirectSoundOutSelector(nullptr);
    }
    engine->StopDirectSound(false);
    if (!tell)
        return;
    engine->GetLoadMeter().Reset();
    engine->SyncSampleRateToDevice(false);
    engine->NotifyAudioDeviceListChanged();
}

CString CInstStreamDirectSoundOut::GetName()
{
    return LoadResourceString(kOutName);
}
CString CInstStreamDirectSoundOut::GetHelp()
{
    return LoadResourceString(kOutName);
}

int CInstStreamDirectSoundOut::GetListHeight()
{
    return ListHeightFor(GetInputCount());
}

int CInstStreamDirectSoundOut::GetSelectedDeviceId()
{
    return DeviceIdOf(*this, m_deviceIds);
}

void CInstStreamDirectSoundOut::RegisterWithSynth()
{
    CInstOptionSelector::RegisterWithSynth();
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    engine->SetDirectSoundOutSelector(this);
    if (engine->HasDirectSoundDevice())
        engine->StartDirectSound();
    engine->NotifyAudioDeviceListChanged();
    engine->RebuildAfterEdit(true, false, false);
    engine->SyncSampleRateToDevice(false);
}

void CInstStreamDirectSoundOut::UnregisterFromSynth()
{
    LeaveEngine(true);
    CInstOptionSelector::UnregisterFromSynth();
}

void CInstStreamDirectSoundOut::ReLinkStreamInputs()
{
    if (GetSynth())
        L2R_UpdateStreamType(NewStamp(), 0);
}

void CInstStreamDirectSoundOut::SetSelection(int pos, bool notify)
{
    CSynth* engine = GetSynth();
    if (devices::OutputSelectionRefused(engine))
        return;
    if (pos >= 0 && pos < static_cast<int>(m_options.size()))
    {
        CInstOptionSelector::SetSelection(pos, notify);
        if (engine)
        {
            engine->StartDirectSound();
            engine->RebuildStreams(true);
            engine->SyncSampleRateToDevice(false);
        }
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(NewStamp());
}

void CInstStreamDirectSoundOut::ResetSelection(int pos)
{
    if (pos >= 0 && pos < static_cast<int>(m_options.size()))
    {
        CInstOptionSelector::ResetSelection(pos);
        if (CSynth* engine = GetSynth())
        {
            engine->StopDirectSound(false);
            engine->GetLoadMeter().Reset();
            engine->SyncSampleRateToDevice(false);
        }
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(NewStamp());
}

void CInstStreamDirectSoundOut::UpdateChannelSources(uint8_t* data)
{
    const int size = m_pProcess ? m_pProcess->GetDataSize() : 0;
    for (int i = 0; i < 2; ++i)
    {
        m_sources[i] = nullptr;
        if (!data || i >= GetInputCount())
            continue;
        const int offset = m_inputs[static_cast<size_t>(i)]->GetStreamOffset();
        if (offset >= 0 && offset + 4 <= size)
            m_sources[i] = reinterpret_cast<const float*>(data + offset);
    }
}

void CInstStreamDirectSoundOut::StoreChannels(int j)
{
    if (j < 0 || j >= kPairs)
        return;
    m_pairs[2 * static_cast<size_t>(j)] = m_sources[0] ? *m_sources[0] : 0.0f;
    m_pairs[2 * static_cast<size_t>(j) + 1] = m_sources[1] ? *m_sources[1] : 0.0f;
}

void CInstStreamDirectSoundOut::CopyOut(int count, int16_t* samples)
{
    if (!samples)
        return;
    const int n = std::clamp(count, 0, 2 * kPairs);
    for (int i = 0; i < n; ++i)
        samples[i] = FloatToInt16Sample(m_pairs[static_cast<size_t>(i)]);
}
