// Stream To Float Array (see the header).
#include "components/stream/primitives/CInstStreamToFloatArray.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
// Inputs: the n streams, the length, the trigger.
int ChannelsOf(const CInst& c)
{
    return std::clamp(c.GetInputCount() - 2, 1, CInstStreamToFloatArray::kMaxChannels);
}

size_t RingFloats(int channels)
{
    return static_cast<size_t>(channels) * CInstStreamToFloatArray::kMaxLength;
}

// Holds the engine lock while it lives, when there is an engine.
class LockWhenEngine
{
  public:
    explicit LockWhenEngine(CSynth* engine)
    {
        if (engine)
            m_lock.emplace();
    }

  private:
    std::optional<EngineLock> m_lock;
};
} // namespace

CInstStreamToFloatArray::CInstStreamToFloatArray(int16_t typeId, CSynth* engine,
                                                 CInstCustom* parent, int x, int y)
    : CInstStreamMonoEndPoint(typeId, engine, parent, x, y, {23513, 23512}),
      m_channels(ChannelsOf(*this)), m_ring(new float[RingFloats(m_channels)]()),
      m_snapshot(new float[RingFloats(m_channels)]())
{
    for (int i = 0; i < m_channels; ++i)
        m_arrays[static_cast<size_t>(i)].resize(kInitialLength);
    TakeCode();
    RegisterEndPoint();
    // A component with stream inputs is queued for the after-load relink at construction
    // (CInst), which reads the length.
}

CInstStreamToFloatArray::~CInstStreamToFloatArray()
{
    // The ring goes with this object: the end point leaves the engine's list first.
    IStreamEndPoint::Unregister();
}

CString CInstStreamToFloatArray::TemplateKey() const
{
    CString key;
    key.Format("CInstStreamToFloatArray%d", m_channels);
    return key;
}

CString CInstStreamToFloatArray::TemplateText() const
{
    CString text("__const p_buffer;__const p_counter;__const p_nSamples;push rbx;push rcx;"
                 "push rdx;mov rbx,p_counter;mov rcx,p_buffer;mov rdx,p_nSamples;mov eax,[rbx];"
                 "push rax;");
    for (int i = 0; i < m_channels; ++i)
        text.AppendFormat("fld in%d[0];fstp [rcx+eax*4];add eax,[rdx];", i);
    text += "pop rax;inc eax;cmp eax,[rdx];jnz skipReset;xor eax,eax;skipReset:mov [rbx],eax;"
            "pop rdx;pop rcx;pop rbx;";
    return text;
}

void CInstStreamToFloatArray::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_buffer", reinterpret_cast<uint64_t>(m_ring.get()));
    code.ResolveExternal("p_counter", reinterpret_cast<uint64_t>(&m_writePosition));
    code.ResolveExternal("p_nSamples", reinterpret_cast<uint64_t>(&m_length));
}

CString CInstStreamToFloatArray::GetHelp()
{
    if (m_channels < 2)
        return CInstStreamMonoEndPoint::GetHelp();
    CString help;
    help.Format(LoadResourceString(23511), m_channels);
    return help;
}

void CInstStreamToFloatArray::ReLinkStreamInputs()
{
    CInstStreamMonoEndPoint::ReLinkStreamInputs();
    ReadLength(NewStamp());
}

void CInstStreamToFloatArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RenewStamp(&stamp);
    if (inIndex == m_channels + 1)
        SendArrays(stamp);
    else if (inIndex == m_channels)
        ReadLength(stamp);
}

std::vector<float>* CInstStreamToFloatArray::R2L_GetFloatArray(uint32_t, int outIndex)
{
    if (outIndex < 0 || outIndex >= m_channels)
        return nullptr;
    return &m_arrays[static_cast<size_t>(outIndex)];
}

void CInstStreamToFloatArray::ReadLength(uint32_t stamp)
{
    const size_t input = static_cast<size_t>(m_channels);
    const int32_t asked = input < m_inputs.size() ? m_inputs[input]->R2L_GetInt(stamp) : 0;
    const int32_t length = std::clamp(asked, 1, kMaxLength);
    for (int i = 0; i < m_channels; ++i)
        m_arrays[static_cast<size_t>(i)].resize(static_cast<size_t>(length));
    LockWhenEngine lock(GetSynth());
    m_writePosition = 0;
    m_length = length;
}

void CInstStreamToFloatArray::SendArrays(uint32_t stamp)
{
    int32_t length = 0, position = 0;
    {
        LockWhenEngine lock(GetSynth());
        length = m_length;
        position = m_writePosition;
        std::memcpy(m_snapshot.get(), m_ring.get(),
                    sizeof(float) * static_cast<size_t>(length) * static_cast<size_t>(m_channels));
    }
    for (int i = 0; i < m_channels; ++i)
    {
        // The write position is the oldest sample: from there to the end, then the start.
        const float* channel = m_snapshot.get() + static_cast<size_t>(i) * length;
        std::vector<float>& out = m_arrays[static_cast<size_t>(i)];
        out.assign(channel + position, channel + length);
        out.insert(out.end(), channel, channel + position);
    }
    for (int i = 0; i < m_channels && static_cast<size_t>(i) < m_outputs.size(); ++i)
        m_outputs[static_cast<size_t>(i)]->L2R_TriggerId(stamp);
}
