// The MIDI stream sources (see the header). The cell is written on the thread that delivers
// the message (the plugin shell cuts each block at its events' offsets, so the stream reads
// the new value from the event's sample on); each lane is one aligned 32-bit store.
#include "components/stream/sources/CInstStreamMidiSources.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstInput.h"
#include "platform/midi/MidiMessage.h"

namespace
{
constexpr const char kText[] =
    "__const p_address;mov rax,p_address;movaps xmm0,[rax];movaps out0,xmm0;";
constexpr int kNibble = 0xF0;
} // namespace

CInstStreamMidiValue::CInstStreamMidiValue(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                           int x, int y, PrimitiveTexts texts)
    : CInstStreamPrimitive(typeId, engine, parent, x, y, texts)
{
}

CString CInstStreamMidiValue::TemplateText() const
{
    return CString(kText);
}

void CInstStreamMidiValue::ResolveExternals(CompiledCode& code)
{
    code.ResolveExternal("p_address", reinterpret_cast<uint64_t>(m_cell));
}

void CInstStreamMidiValue::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    float value = 0.0f;
    if (!message || !ValueOf(*message, &value))
        return;
    for (float& lane : m_cell)
        lane = value;
}

CInstStreamMidiAftertouch::CInstStreamMidiAftertouch(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y)
    : CInstStreamMidiValue(typeId, engine, parent, x, y, {23392, 23393})
{
    TakeCode();
}

bool CInstStreamMidiAftertouch::ValueOf(const MidiMessage& m, float* value) const
{
    if ((m.m_status & kNibble) != 0xD0)
        return false;
    *value = static_cast<float>(m.m_data1) / 127.0f;
    return true;
}

CInstStreamMidiPitchBend::CInstStreamMidiPitchBend(int16_t typeId, CSynth* engine,
                                                   CInstCustom* parent, int x, int y)
    : CInstStreamMidiValue(typeId, engine, parent, x, y, {23402, 23403})
{
    TakeCode();
}

bool CInstStreamMidiPitchBend::ValueOf(const MidiMessage& m, float* value) const
{
    if ((m.m_status & kNibble) != 0xE0)
        return false;
    *value = static_cast<float>(m.m_data2 * 128 + m.m_data1) * 0.0001220703125f - 1.0f;
    return true;
}

CInstStreamMidiCC::CInstStreamMidiCC(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstStreamMidiValue(typeId, engine, parent, x, y, {23380, 23381})
{
    TakeCode();
    QueueForAfterLoad();
}

bool CInstStreamMidiCC::ValueOf(const MidiMessage& m, float* value) const
{
    if ((m.m_status & kNibble) != 0xB0 || m.m_data1 != m_controller)
        return false;
    *value = static_cast<float>(m.m_data2) / 127.0f;
    return true;
}

void CInstStreamMidiCC::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 1 && m_inputs.size() > 1)
        m_controller = m_inputs[1]->R2L_GetInt(stamp);
}

void CInstStreamMidiCC::ReLinkStreamInputs()
{
    if (m_inputs.size() > 1 && !m_inputs[1]->m_links.empty())
        L2R_TriggerId(NewStamp(), 1);
}
