// The frame-processing library component (see CInstFrameDll.h).
#include "components/host/CInstFrameDll.h"

#include "components/ruby/CInstRubyEdit.h"
#include "components/values/ComponentTexts.h"
#include "engine/CEngineState.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "ruby/RubyHost.h"

#include <cstring>

KESTRUNE_COMPONENT_TEXTS(CInstFrameDll, 22127, 22126)

namespace
{
using WindowsFunction = void(__attribute__((ms_abi)) *)(int32_t, float*, int32_t, float*);
using NativeFunction = void (*)(int32_t, float*, int32_t, float*);

void CopySamples(float* samples, int32_t count, void* from)
{
    std::memcpy(samples, from, static_cast<size_t>(count) * sizeof(float));
}
} // namespace

void CInstFrameDll::FrameCellRelease::operator()(RubyFrameCell* cell) const
{
    ReleaseRubyFrameCell(cell);
}

CInstFrameDll::CInstFrameDll(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstFrameDll::~CInstFrameDll() = default;

void CInstFrameDll::LoadBinData(CArchive& ar, int16_t)
{
    CString dll, function;
    ar >> dll >> function;
    const int32_t count = ar.ReadValue<int32_t>();
    if (count < 0)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(static_cast<uint64_t>(count) * sizeof(float));
    std::vector<float> parameters(static_cast<size_t>(count));
    if (count > 0)
        ar.ReadExact(parameters.data(), parameters.size() * sizeof(float));
    std::lock_guard lock(m_mutex);
    m_dllName = dll;
    m_functionName = function;
    m_parameters = std::move(parameters);
    m_lookedUp = false;
}

void CInstFrameDll::SaveBinData(CArchive& ar)
{
    std::lock_guard lock(m_mutex);
    ar << m_dllName << m_functionName << static_cast<int32_t>(m_parameters.size());
    for (float v : m_parameters)
        ar << v;
}

void CInstFrameDll::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    if (!in || inIndex < 1 || inIndex > 3)
        return;
    if (inIndex == 3)
    {
        const std::vector<float>* values = in->R2L_GetFloatArray(stamp);
        std::lock_guard lock(m_mutex);
        m_parameters = values ? *values : std::vector<float>();
        return;
    }
    const CString text = in->R2L_GetString(stamp);
    std::lock_guard lock(m_mutex);
    CString& name = inIndex == 1 ? m_dllName : m_functionName;
    if (!(name == text))
        m_lookedUp = false;
    name = text;
}

void* CInstFrameDll::Function(bool* windowsCalls)
{
    CSynth* engine = GetSynth();
    if (!m_lookedUp && engine)
    {
        m_lookedUp = true;
        m_function = nullptr;
        m_windowsCalls = false;
        if (!m_dllName.IsEmpty() && !m_functionName.IsEmpty())
        {
            bool loaded = false;
            m_function = engine->GetEngineState()->GetDllProc(m_dllName, m_functionName, &loaded,
                                                              &m_windowsCalls);
        }
    }
    *windowsCalls = m_windowsCalls;
    return m_function;
}

void CInstFrameDll::T_Event(CTimedEventBase* event, int16_t inIndex)
{
    CSynth* engine = GetSynth();
    auto* value = dynamic_cast<CTimedEventValue*>(event);
    if (inIndex != 0 || !engine || !value || event->GetEventType() != 21 || !value->m_value ||
        value->m_value == kRubyNil || value->m_value == kRubyFalse || GetOutputCount() < 1)
        return;
    std::vector<float>& samples = m_samples;
    bool isFrame = false;
    auto read = [&] { isFrame = ReadRubyFrame(value->m_value, &samples); };
    if (!GetRubyHost()->RunWhileIdle(read) || !isFrame)
        return;
    if (!m_frame)
        m_frame.reset(CreateRubyFrameCell());
    RubyFrameRecord* record = m_frame->record.load(std::memory_order_acquire);
    if (!record)
        return; // the Ruby host could not make our Frame
    const int32_t count = static_cast<int32_t>(samples.size());
    {
        std::lock_guard lock(m_mutex);
        bool windowsCalls = false;
        if (void* function = Function(&windowsCalls))
        {
            float* parameters = m_parameters.empty() ? nullptr : m_parameters.data();
            const int32_t n = static_cast<int32_t>(m_parameters.size());
            if (windowsCalls)
                reinterpret_cast<WindowsFunction>(function)(count, samples.data(), n, parameters);
            else
                reinterpret_cast<NativeFunction>(function)(count, samples.data(), n, parameters);
        }
    }
    if (RefillRubyFrame(record, count, &CopySamples, samples.data()))
        engine->PostTimedEvent(CTimedEventValue::Carrying(m_frame->value, m_outputs[0], this,
                                                          engine->GetSchedulerTime()));
}
