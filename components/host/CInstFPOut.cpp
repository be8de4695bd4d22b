// FL Studio's device-less output (see CInstFPOut.h).
#include "components/host/CInstFPOut.h"

#include "code/asm/CompiledCode.h"
#include "code/asm/MachineCodeListing.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/exec/ExecutableBuffer.h"
#include "resources/StringResources.h"

namespace
{
constexpr int kInitialCodeSize = 16;
constexpr int kPerSampleSections[] = {2, 1, 3};
constexpr int kInitSections[] = {0};
constexpr int kListingLines = 400;
// The texts shown when a compile does not fit its buffer (the per-sample and the init code).
constexpr const char kPerSampleTooLarge[] = "The device-less output's stream code is larger than "
                                            "the code buffer (\"Last max code size\"): it is not "
                                            "run.";
constexpr const char kInitTooLarge[] = "The device-less output's initialisation code is larger "
                                       "than the code buffer (\"Last max code size\"): it is not "
                                       "run.";
} // namespace

CInstFPOut::CInstFPOut(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    if (CSynth* synth = GetSynth())
    {
        EngineLock lock;
        for (auto [buffer, size] :
             {std::pair{&m_pCode, &m_codeSize}, std::pair{&m_pInitCode, &m_initCodeSize}})
            if (GrowCodeBuffer(buffer, size, kInitialCodeSize))
            {
                // An empty buffer returns at once.
                (*buffer)->WritableData()[0] = 0xC3;
                (void)(*buffer)->MakeExecutable();
            }
        m_pProcess = new CSoundProcess(synth, kInitialProcessSize);
        synth->SetDevicelessOutput(this, this);
    }
    RegisterWithParentModule();
    QueueForAfterLoad();
}

CInstFPOut::~CInstFPOut()
{
    CSynth* engine = GetSynth();
    if (engine)
        LockEngine();
    if (engine && !engine->IsShuttingDown())
    {
        engine->ClearDevicelessOutput(this, this);
        UnregisterFromParentModule();
    }
    // While the engine goes, the process does not leave it (its lists go with it): it is only
    // freed.
    if (m_pProcess && engine && engine->IsShuttingDown())
        delete m_pProcess;
    else if (m_pProcess)
        m_pProcess->DetachAndDelete(nullptr);
    m_pProcess = nullptr;
    delete m_pCode;
    delete m_pInitCode;
    if (engine)
        UnlockEngine();
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstFPOut::GetName()
{
    return LoadResourceString(32074);
}
CString CInstFPOut::GetHelp()
{
    return LoadResourceString(32074);
}

void CInstFPOut::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->ClearDevicelessOutput(this, this);
    CInst::UnregisterFromSynth();
}

void CInstFPOut::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (CSynth* engine = GetSynth())
        engine->SetDevicelessOutput(this, this);
}

void CInstFPOut::ReLinkStreamInputs()
{
    if (GetSynth())
        CInst::ReLinkStreamInputs();
}

const float* CInstFPOut::GetInputData(int i) const
{
    return i >= 0 && i < static_cast<int>(m_inputData.size()) ? m_inputData[static_cast<size_t>(i)]
                                                              : nullptr;
}

void CInstFPOut::CompileCode(uint32_t stamp)
{
    CSynth* engine = GetSynth();
    uint8_t* data = m_pProcess ? m_pProcess->GetDataMemory() : nullptr;
    StreamCodeRoots roots{CompileComponentInputs, static_cast<CInst*>(this), data,
                          kPerSampleTooLarge};
    const bool fitted =
        CompileStreamCode(*engine, &m_pCode, &m_codeSize, kPerSampleSections, stamp, false, roots);
    roots.overflowMessage = kInitTooLarge;
    CompileStreamCode(*engine, &m_pInitCode, &m_initCodeSize, kInitSections, stamp, !fitted, roots);
    // Each input's value, where the host side reads it; an offset outside the data reads none.
    m_inputData.clear();
    const int size = m_pProcess ? m_pProcess->GetDataSize() : 0;
    for (CInstInput* input : m_inputs)
    {
        const int offset = input->GetStreamOffset();
        const bool inside = data && offset >= 0 && offset <= size - 16;
        m_inputData.push_back(inside ? reinterpret_cast<const float*>(data + offset) : nullptr);
    }
}

void CInstFPOut::Recompile()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    const uint32_t stamp = engine->GetStampCounter();
    {
        EngineLock lock;
        m_dataSize = AllocateComponentInputOffsets(*engine, *this, stamp);
        if (m_pProcess)
            m_pProcess->DetachAndDelete(nullptr);
        m_pProcess = new CSoundProcess(engine, m_dataSize);
        engine->NotifyMainSoundProcessChanged();
        EnableAllLanes(m_pProcess);
        CompileCode(stamp);
        InitComponentInputData(*engine, *this, stamp, m_pProcess);
        m_compiled = true;
        RunInitCode();
    }
    if (CInstOutput* report = GetOutput(0))
        report->L2R_TriggerId(stamp);
}

void CInstFPOut::L2R_ReLink(uint32_t stamp, int)
{
    CSynth* engine = GetSynth();
    if (!engine || engine->IsRebuildHeld() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    {
        EngineLock lock;
        CompileCode(stamp);
        m_compiled = true;
        RunInitCode();
    }
    if (CInstOutput* report = GetOutput(0))
        report->L2R_TriggerId(engine->GetStampCounter());
}

void CInstFPOut::RunInitCode()
{
    CSynth* engine = GetSynth();
    if (!engine || !m_pProcess || !m_pInitCode || !m_pInitCode->IsExecutable() ||
        !StreamCodeMayRun(*engine))
        return;
    EngineLock lock;
    if (uint8_t* data = m_pProcess->GetDataMemory())
        RunCodeOnceGuarded(*engine, m_pInitCode, m_initCodeSize, m_counter, data);
}

CString CInstFPOut::R2L_GetString(uint32_t, int)
{
    CString text;
    text.Format("Data Size=%d\r\n", m_dataSize);
    for (int i = 0; i < GetInputCount(); ++i)
    {
        CString line;
        line.Format("in%d=%d\r\n", i, m_inputs[static_cast<size_t>(i)]->GetStreamOffset());
        text += line;
    }
    text += "\r\n";
    text += "***** Init ***** \r\n";
    if (m_pInitCode)
        text += ListMachineCode(m_pInitCode->Data(), m_initCodeSize, 0, kListingLines);
    text += "\r\n***** Sample Rate ***** \r\n";
    if (m_pCode)
        text += ListMachineCode(m_pCode->Data(), m_codeSize, 0, kListingLines);
    return text;
}
