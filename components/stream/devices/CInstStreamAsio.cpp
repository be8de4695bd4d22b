// The driver's input and output components (see CInstStreamAsio.h).
#include "components/stream/devices/CInstStreamAsio.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/devices/DeviceParts.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr unsigned kInName = 30469;
constexpr unsigned kOutName = 30470;

// Per sample, for each channel c while 16c is below the byte size: the float at the read
// position of slot c into the four lanes of element c of "outs"; then the read position
// advances and restarts at the block length. eax indexes the slots: it moves on by one slot
// (32768 floats, 131072 bytes) per channel and is taken back afterwards, so the 64-bit slot
// address in rcx is never cut to 32 bits. In outs[rbx+k] the register is a byte offset and k
// counts lanes, so the four stores are k = 0..3: k = 4, 8, 12 would fill lane 0 of the next
// three elements and write past "outs" from the last channel.
constexpr const char kTemplateKey[] = "CInstStreamAsioIn";
// With p_outputsByteSize 32 and a read position of 5, the loop runs twice: float 5 fills outs
// lanes 0 to 3 and float 32773 fills lanes 4 to 7. The position then becomes 6, or 0 if the block
// length is 6. The outs array has 32 floats, which is eight channels of four lanes, so the byte
// size must not exceed 128.
constexpr const char kTemplateText[] =
    "__const p_counter;__const p_bufferSize;__const p_buffer;__const p_outputsByteSize;"
    "float outs[32];"
    "mov rax,p_counter;mov eax,[rax];push rbx;push rcx;push rdx;push rax;"
    "mov rdx,p_outputsByteSize;mov edx,[rdx];mov rcx,p_buffer;mov ebx,0;"
    "processChannel:cmp ebx,edx;jnl doneChannels;"
    "fld [rax*4+rcx];fst outs[rbx]; fst outs[rbx+1]; fst outs[rbx+2]; fstp outs[rbx+3];"
    "add eax,32768;"
    "add ebx,16;jmp processChannel;doneChannels:pop rax;inc eax;mov rcx,p_bufferSize;"
    "cmp eax,[rcx];jl writeCounter;mov eax,0;writeCounter:mov rcx,p_counter;mov [rcx],eax;"
    "pop rdx;pop rcx;pop rbx;";
static_assert(CInstStreamAsioIn::kSlotFrames == 32768, "the template steps by 32768 floats");

std::string InputName(int i)
{
    IAudioDriverLayer* layer = GetAudioDriverLayer();
    return layer ? layer->GetAsioInputChannelName(i) : std::string();
}
std::string OutputName(int i)
{
    IAudioDriverLayer* layer = GetAudioDriverLayer();
    return layer ? layer->GetAsioOutputChannelName(i) : std::string();
}
// Gives 0 without a driver layer and clamps what the layer reports, so the result can size the
// connectors and index the channel arrays directly.
int InputCount()
{
    IAudioDriverLayer* layer = GetAudioDriverLayer();
    return layer ? std::clamp(layer->GetAsioInputCount(), 0, CInstStreamAsioIn::kMaxChannels) : 0;
}
int OutputCount()
{
    IAudioDriverLayer* layer = GetAudioDriverLayer();
    return layer ? std::clamp(layer->GetAsioOutputCount(), 0, CInstStreamAsioOut::kMaxChannels) : 0;
}
} // namespace

// ---- the input component ----

CInstStreamAsioIn::CInstStreamAsioIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstDeviceInput(typeId, engine, parent, x, y, true),
      m_slots(new float[static_cast<size_t>(kMaxChannels) * kSlotFrames]())
{
    m_showsPanelButton = true;
    m_options = devices::DriverOptions();
    // The slots already exist here, made in the initialiser list, so their address can be bound
    // into the code.
    TakeCode();
    if (CSynth* synth = GetSynth())
    {
        {
            EngineLock lock;
            synth->SetAsioInSelector(this);
            // A device that is already open is taken over by its index, without starting the
            // driver again.
            if (synth->HasAsioDevice())
                SelectDeviceAndUpdate(synth->GetAsioDeviceIndex());
        }
        synth->NotifyAudioDeviceListChanged();
    }
    QueueForAfterLoad();
    RegisterWithParentModule();
}

// The slot is cleared only if it still names this component, since another input component may
// have taken it since.
CInstStreamAsioIn::~CInstStreamAsioIn()
{
    if (CSynth* engine = GetSynth(); engine && engine->GetAsioInSelector() == this)
        engine->SetAsioInSelector(nullptr);
    devices::DeleteSpares(m_spareOutputs);
}

CString CInstStreamAsioIn::GetName()
{
    return LoadResourceString(kInName);
}
CString CInstStreamAsioIn::GetHelp()
{
    return LoadResourceString(kInName);
}

// Binds the addresses of members, not their values. The code thus sees a new block length or
// channel count without a compile, but m_slots must not be reallocated and the component must
// outlive the code.
void CInstStreamAsioIn::TakeCode()
{
    if (!TakeTemplate(kTemplateKey, kTemplateText))
        return;
    m_pCode->ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_readPosition));
    m_pCode->ResolveExternal("p_bufferSize", reinterpret_cast<uint64_t>(&m_blockLength));
    m_pCode->ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_slots.get()));
    m_pCode->ResolveExternal("p_outputsByteSize", reinterpret_cast<uint64_t>(&m_byteSize));
}

// Connector i sits at row 2i + 3, so four outputs need 2 * 4 + 3 = 11 rows, two below the last one
// at 9. The other bound keeps two rows beyond the option list, whose bottom row carries the
// button.
int CInstStreamAsioIn::GetListHeight()
{
    return std::max(2 * GetOutputCount() + 3, CInstOptionSelector::GetListHeight() + 2);
}

// The connector count follows the selector's own data. LoadBinData reads in the same order, so
// both have to change together.
void CInstStreamAsioIn::SaveBinData(CArchive& ar)
{
    CInstOptionSelector::SaveBinData(ar);
    ar << static_cast<int32_t>(GetOutputCount());
}

void CInstStreamAsioIn::LoadBinData(CArchive& ar, int16_t version)
{
    CInstOptionSelector::LoadBinData(ar, version);
    int32_t count = 0;
    ar >> count;
    // The saved connectors come back before any driver opens, so their links can be restored.
    const int n = std::clamp(count, 0, kMaxChannels);
    // Each append raises the output count, which ends the loop and also gives the next row: 3,
    // then 5, then 7. Connectors that exist already are kept.
    while (GetOutputCount() < n)
        AppendOutput(kConnectorTypeMono, SaturateToInt16(m_width),
                     static_cast<int16_t>(2 * GetOutputCount() + 3));
    m_byteSize = 16 * std::min(GetOutputCount(), kMaxChannels);
}

// The component enters the engine's slot before the driver starts, so the start already finds it.
// The driver is started only if the engine has a device.
void CInstStreamAsioIn::RegisterWithSynth()
{
    CInstDeviceInput::RegisterWithSynth();
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    engine->SetAsioInSelector(this);
    if (engine->HasAsioDevice())
        engine->StartAsio(false);
    engine->NotifyAudioDeviceListChanged();
    engine->SyncSampleRateToDevice(false);
}

// Does nothing to the driver or the slot if another component holds the slot. The driver is shared
// with the output component, so it keeps running while that one has a selection.
void CInstStreamAsioIn::UnregisterFromSynth()
{
    CSynth* engine = GetSynth();
    if (engine && engine->GetAsioInSelector() == this)
    {
        IAsioOutputSelector* out = engine->GetAsioOutSelector();
        if (!out || out->GetSelectedIndex() < 0)
            engine->StopAsio(false);
        engine->SetAsioInSelector(nullptr);
        engine->SyncSampleRateToDevice(false);
        engine->NotifyAudioDeviceListChanged();
    }
    CInstOptionSelector::UnregisterFromSynth();
}

// Without a selection the connectors stay as loaded; fitting them to a driver that is not open
// would aim for a count of 0 and endanger the saved links.
void CInstStreamAsioIn::ReLinkStreamInputs()
{
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstStreamAsioIn::OutputUnlinked(int outIndex)
{
    CInstOptionSelector::OutputUnlinked(outIndex);
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstStreamAsioIn::UpdateChannels()
{
    devices::FitChannels(
        m_outputs, m_spareOutputs, InputCount(),
        [this](int i) { AppendOutput(kConnectorTypeMono, SaturateToInt16(m_width), 2 * i + 3); },
        InputName);
    // The template's loop bound has to follow the number of outputs: two outputs give 32 bytes and
    // so two passes per sample.
    m_byteSize = 16 * std::min(GetOutputCount(), kMaxChannels);
}

// The slots are zeroed because the template restarts at the block length: with no new input it
// would repeat the last block endlessly.
void CInstStreamAsioIn::ClearSelectionAndBuffer()
{
    if (GetSelectedIndex() < 0)
        return;
    std::fill_n(m_slots.get(), static_cast<size_t>(kMaxChannels) * kSlotFrames, 0.0f);
    ClearSelection();
}

// Replaces the block that the template reads and restarts its read position. Null inputs, or a
// null pointer for one channel, leave the old samples in place, while the new length still
// applies.
void CInstStreamAsioIn::ReceiveInput(float** inputs, int inputCount, int frames)
{
    // A block longer than a slot is cut to the slot: nothing is written past it.
    frames = std::clamp(frames, 0, kSlotFrames);
    m_readPosition = 0;
    m_blockLength = frames;
    if (!inputs)
        return;
    const int n = std::min(inputCount, kMaxChannels);
    for (int c = 0; c < n; ++c)
        if (inputs[c])
            std::memcpy(m_slots.get() + static_cast<size_t>(c) * kSlotFrames, inputs[c],
                        sizeof(float) * static_cast<size_t>(frames));
}

// The order matters: the driver starts first because the channel count comes from it, then the
// connectors are fitted, and the streams are rebuilt last over the new connectors.
void CInstStreamAsioIn::SetSelection(int pos, bool notify)
{
    CSynth* engine = GetSynth();
    if (!engine || pos < 0 || pos >= static_cast<int>(m_options.size()))
        return;
    CInstOptionSelector::SetSelection(pos, notify);
    engine->StartAsio(true);
    UpdateChannels();
    engine->RebuildStreams(true);
    engine->SyncSampleRateToDevice(false);
}

void CInstStreamAsioIn::ResetSelection(int pos)
{
    if (pos < 0 || pos >= static_cast<int>(m_options.size()))
        return;
    // Only clearing the current selection stops the driver; any other valid position just goes to
    // the selector.
    if (CSynth* engine = GetSynth(); engine && pos == GetSelectedIndex())
    {
        engine->StopAsio(true);
        engine->SyncSampleRateToDevice(false);
    }
    CInstOptionSelector::ResetSelection(pos);
}

void CInstStreamAsioIn::OnPanelButton()
{
    ShowAsioControlPanel();
    if (CSynth* engine = GetSynth())
        engine->SyncSampleRateToDevice(false);
}

// ---- the stream pass: a stream source ----

void CInstStreamAsioIn::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // Once per stamp, however many outputs ask. A second allocation would move the variables to
    // new offsets after consumers had read the first ones.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp) || !m_pCode || !next)
        return;
    for (const std::unique_ptr<CVar>& var : m_pCode->Variables())
    {
        const CString& name = var->GetName();
        // Noted before *next moves past the variable, so it is the start of "outs" from which
        // R2L_GetOffset counts.
        if (name == "outs")
            m_outsOffset = *next;
        m_pCode->SetVariableOffset(std::string_view(name.GetString(), name.GetLength()), *next);
        *next += var->GetDataSize();
    }
}

// Each output is one element of four floats, 16 bytes: with "outs" at 64, output 2 is at 64 + 32 =
// 96. An index out of range gives 0.
int CInstStreamAsioIn::R2L_GetOffset(int outIndex)
{
    return outIndex >= 0 && outIndex < kMaxChannels ? m_outsOffset + 16 * outIndex : 0;
}

// ---- the output component ----

CInstStreamAsioOut::CInstStreamAsioOut(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstDeviceOutput(typeId, engine, parent, x, y, false),
      m_channelBuffers(new float[static_cast<size_t>(kMaxChannels) * kChannelFrames]())
{
    m_showsPanelButton = true;
    m_options = devices::DriverOptions();
    UpdateChannels();
    if (CSynth* synth = GetSynth())
    {
        {
            // The code buffers are made before the engine learns of this component, both under one
            // lock, so the engine does not reach it half prepared.
            EngineLock lock;
            CreateCodeBuffers();
            synth->SetAsioOutSelector(this);
        }
        synth->NotifyAudioDeviceListChanged();
    }
    QueueForAfterLoad();
    RegisterWithParentModule();
}

// The driver is stopped before the process and the code are freed, because its rendering uses
// both. ReleaseProcess runs even without an engine.
CInstStreamAsioOut::~CInstStreamAsioOut()
{
    if (CSynth* engine = GetSynth())
    {
        EngineLock lock;
        if (GetActiveAsioOutput() == this)
            engine->StopAsio(false);
        if (engine->GetAsioOutSelector() == this)
            engine->SetAsioOutSelector(nullptr);
    }
    ReleaseProcess();
    devices::DeleteSpares(m_spareInputs);
}

CString CInstStreamAsioOut::GetName()
{
    return LoadResourceString(kOutName);
}
CString CInstStreamAsioOut::GetHelp()
{
    return LoadResourceString(kOutName);
}

int CInstStreamAsioOut::GetListHeight()
{
    return std::max(2 * GetInputCount() + 3, CInstOptionSelector::GetListHeight() + 2);
}

void CInstStreamAsioOut::SaveBinData(CArchive& ar)
{
    CInstOptionSelector::SaveBinData(ar);
    ar << static_cast<int32_t>(GetInputCount());
}

// Brings back the saved connectors without a driver, so that links to them can be restored. A
// negative count adds none and a large one is cut to kMaxChannels.
void CInstStreamAsioOut::LoadBinData(CArchive& ar, int16_t version)
{
    CInstOptionSelector::LoadBinData(ar, version);
    int32_t count = 0;
    ar >> count;
    const int n = std::clamp(count, 0, kMaxChannels);
    while (GetInputCount() < n)
        AppendInput(kConnectorTypeMono, 0, static_cast<int16_t>(2 * GetInputCount() + 3));
}

// Unlike the input component, this one also asks for a rebuild, after the driver had its chance to
// start, since it owns the process that runs the stream code.
void CInstStreamAsioOut::RegisterWithSynth()
{
    CInstOptionSelector::RegisterWithSynth();
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    engine->SetAsioOutSelector(this);
    if (engine->HasAsioDevice())
    {
        engine->StartAsio(false);
        engine->SyncSampleRateToDevice(false);
    }
    engine->NotifyAudioDeviceListChanged();
    engine->RebuildAfterEdit(true, false, false);
}

// The driver stops if no input component has a selection, and in any case if this component is the
// active output, as it must not go on rendering through a component that leaves.
void CInstStreamAsioOut::UnregisterFromSynth()
{
    CSynth* engine = GetSynth();
    if (engine && engine->GetAsioOutSelector() == this)
    {
        IAsioInputSelector* in = engine->GetAsioInSelector();
        if (!in || in->GetSelectedIndex() < 0 || GetActiveAsioOutput() == this)
            engine->StopAsio(false);
        engine->SetAsioOutSelector(nullptr);
        engine->GetLoadMeter().Reset();
        engine->SyncSampleRateToDevice(false);
        engine->NotifyAudioDeviceListChanged();
    }
    CInstOptionSelector::UnregisterFromSynth();
}

void CInstStreamAsioOut::ReLinkStreamInputs()
{
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
    // The connectors may have changed, so the mono type is sent to the inputs again. A new stamp
    // is needed to pass the once-per-stamp test in L2R_UpdateStreamType.
    if (GetSynth())
        L2R_UpdateStreamType(NewStamp(), 0);
}

void CInstStreamAsioOut::InputUnlinked(int inIndex)
{
    CInstOptionSelector::InputUnlinked(inIndex);
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstStreamAsioOut::UpdateChannels()
{
    devices::FitChannels(
        m_inputs, m_spareInputs, OutputCount(),
        [this](int i) { AppendInput(kConnectorTypeMono, 0, static_cast<int16_t>(2 * i + 3)); },
        OutputName);
}

// A refused choice changes nothing and does not trigger the listing. A position out of range is
// not selected, but the listing output is still triggered.
void CInstStreamAsioOut::SetSelection(int pos, bool notify)
{
    CSynth* engine = GetSynth();
    if (devices::OutputSelectionRefused(engine))
        return;
    if (pos >= 0 && pos < static_cast<int>(m_options.size()))
    {
        CInstOptionSelector::SetSelection(pos, notify);
        if (engine)
        {
            engine->StartAsio(false);
            // Has to come after the start, which makes the driver's channel count available, and
            // before the rebuild, which compiles through these inputs.
            UpdateChannels();
            engine->RebuildStreams(true);
            engine->SyncSampleRateToDevice(false);
        }
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(NewStamp());
}

// Any valid position stops the driver, whether or not it is the current one; the input component
// compares it with its selection first.
void CInstStreamAsioOut::ResetSelection(int pos)
{
    if (pos >= 0 && pos < static_cast<int>(m_options.size()))
    {
        if (CSynth* engine = GetSynth())
        {
            engine->StopAsio(true);
            engine->GetLoadMeter().Reset();
            engine->SyncSampleRateToDevice(false);
        }
        CInstOptionSelector::ResetSelection(pos);
    }
    if (CInstOutput* listing = GetOutput(0))
        listing->L2R_TriggerId(NewStamp());
}

// The driver is stopped and started again so that it runs with what was set in the panel.
void CInstStreamAsioOut::OnPanelButton()
{
    ShowAsioControlPanel();
    if (CSynth* engine = GetSynth())
    {
        engine->SyncSampleRateToDevice(false);
        engine->StopAsio(false);
        engine->StartAsio(false);
    }
}

// ---- rendering ----

void CInstStreamAsioOut::ClearChannelBuffers()
{
    std::fill_n(m_channelBuffers.get(), static_cast<size_t>(kMaxChannels) * kChannelFrames, 0.0f);
}

// Fills every entry, so no address into an earlier process's memory survives a compile. Inputs
// that do not exist and a null data pointer give null, which StoreChannels skips.
void CInstStreamAsioOut::UpdateChannelSources(uint8_t* data)
{
    for (int i = 0; i < kMaxChannels; ++i)
    {
        m_sources[i] = nullptr;
        if (i >= GetInputCount() || !data)
            continue;
        CInstInput* input = m_inputs[static_cast<size_t>(i)];
        const int offset = input->GetStreamOffset();
        // The offset must leave room for one 4-byte float: with 128 bytes of data, 124 is the last
        // offset accepted.
        const int size = m_pProcess ? m_pProcess->GetDataSize() : 0;
        // A source outside the data memory would be read past it: such a channel takes nothing.
        if (input->GetType() != kConnectorTypeTemplate && offset >= 0 && offset + 4 <= size)
            m_sources[i] = reinterpret_cast<const float*>(data + offset);
    }
}

// Each channel has its own run of kChannelFrames floats, so sample j of channel k is at k *
// kChannelFrames + j. A channel without a source keeps what its buffer holds, which is zero after
// a rebuild.
void CInstStreamAsioOut::StoreChannels(int j)
{
    if (j < 0 || j >= kChannelFrames)
        return;
    for (int k = 0; k < m_renderChannels; ++k)
        if (m_sources[k])
            m_channelBuffers[static_cast<size_t>(k) * kChannelFrames + static_cast<size_t>(j)] =
                *m_sources[k];
}

// Renders one sample of a block. The channel count is set on each call because StoreChannels has
// no parameter for it.
void CInstStreamAsioOut::StepSample(int sampleIndex, int channels)
{
    m_renderChannels = std::clamp(channels, 0, kMaxChannels);
    RenderSample(sampleIndex);
}

// Renders what StepSample has left of the block. The second argument is the end of the block, not
// a count: after ten single steps, fromSample 10 with frames 64 renders samples 10 to 63, and
// fromSample 64 renders nothing.
void CInstStreamAsioOut::FinishBlock(int fromSample, int frames, int channels)
{
    m_renderChannels = std::clamp(channels, 0, kMaxChannels);
    RenderBlock(fromSample, frames);
}

// Copies samples already rendered and runs no code. Null channel pointers are skipped, and frames
// past kChannelFrames are not written, so the rest of such a target buffer keeps its contents.
void CInstStreamAsioOut::CopyOut(void** channelBuffers, int channels, int frames)
{
    if (!channelBuffers)
        return;
    const int n = std::min(channels, kMaxChannels);
    const int count = std::clamp(frames, 0, kChannelFrames);
    for (int i = 0; i < n; ++i)
        if (channelBuffers[i])
            std::memcpy(channelBuffers[i], ChannelBuffer(i),
                        sizeof(float) * static_cast<size_t>(count));
}
